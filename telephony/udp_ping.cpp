#include "telephony/udp_ping.h"

#include "core/hand_over.h"
#include "platform/tcp_socket.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QtEndian>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

namespace rilo {

namespace {

constexpr char kProbe[] = "QUVO GET UDP INFO";
constexpr int kProbesPerPort = 3;

sockaddr_in Target(const QHostAddress& address, std::uint16_t port)
{
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(address.toIPv4Address());
    return target;
}

} // namespace

TUDPPing::TUDPPing(TTimerSource timers)
    : timers_(std::move(timers))
{
}

TUDPPing::~TUDPPing()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void TUDPPing::SetTarget(const QString& host, std::uint16_t port)
{
    host_ = host;
    port_ = port;
}

void TUDPPing::Activate()
{
    if (socket_ >= 0)
        return;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0)
        return;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

bool TUDPPing::ReadAnswers()
{
    // Only the answering port counts, not what it says or which address it came from.
    char buffer[2048];
    sockaddr_in from {};
    socklen_t size = sizeof from;
    while (::recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size) >= 0) {
        const std::uint16_t source = ntohs(from.sin_port);
        if (source == port_)
            waitFirst_ = false;
        if (source == kSecondPort)
            waitSecond_ = false;
        size = sizeof from;
    }
    return !waitFirst_ && !waitSecond_;
}

bool TUDPPing::Ping()
{
    waitFirst_ = true;
    waitSecond_ = true;
    // Send errors are ignored: a probe that could not go out gets no answer.
    const auto send = [this](const QHostAddress& address) {
        if (socket_ < 0 || address.protocol() != QAbstractSocket::IPv4Protocol)
            return;
        for (const std::uint16_t port : { port_, kSecondPort }) {
            const sockaddr_in target = Target(address, port);
            for (int i = 0; i < kProbesPerPort; ++i)
                ::sendto(socket_, kProbe, sizeof kProbe - 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                    sizeof target);
        }
    };
    // A name is looked up on a thread of its own, within the same wait: the resolver never
    // holds the GUI thread, and an answer after the wait is dropped.
    const THandOver lookup;
    if (const QHostAddress literal(host_); !literal.isNull()) {
        send(literal);
    } else if (!host_.isEmpty()) {
        std::thread([host = host_, lookup, send] {
            try {
                const QByteArray bytes = ResolveIPv4(host);
                if (bytes.size() == 4) {
                    const QHostAddress found(qFromBigEndian<quint32>(bytes.constData()));
                    lookup.Post([send, found] { send(found); });
                }
            } catch (const ESocketError&) {
            }
        }).detach();
    }
    QEventLoop loop;
    bool timedOut = false;
    const std::unique_ptr<TTimer> timer = MakeTimer(timers_);
    timer->SetSingleShot(true);
    timer->SetHandler([&] {
        timedOut = true;
        loop.quit();
    });
    timer->Start(timeoutMs_);
    std::unique_ptr<QSocketNotifier> notifier;
    if (socket_ >= 0) {
        notifier = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] {
            if (ReadAnswers())
                loop.quit();
        });
    }
    // The caller waits as for a blocking call: no clicks or keys are handled meanwhile.
    if (socket_ < 0 || !ReadAnswers())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer->Stop();
    lookup.Close();
    return timedOut || waitFirst_ || waitSecond_;
}

} // namespace rilo
