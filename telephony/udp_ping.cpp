#include "telephony/udp_ping.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace rilo {

namespace {

constexpr char kProbe[] = "QUVO GET UDP INFO";
constexpr int kProbesPerPort = 3;

bool Resolve(const QString& host, std::uint16_t port, sockaddr_in& address)
{
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const QByteArray name = host.toUtf8();
    if (inet_pton(AF_INET, name.constData(), &address.sin_addr) == 1)
        return true;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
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
    sockaddr_in target {};
    if (socket_ >= 0) {
        for (const std::uint16_t port : { port_, kSecondPort }) {
            if (!Resolve(host_, port, target))
                continue;
            for (int i = 0; i < kProbesPerPort; ++i)
                ::sendto(socket_, kProbe, sizeof kProbe - 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                    sizeof target);
        }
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
    return timedOut || waitFirst_ || waitSecond_;
}

} // namespace rilo
