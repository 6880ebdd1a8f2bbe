#include "telephony/udp_ping.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

TUDPPing::TUDPPing() = default;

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
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        return;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

bool TUDPPing::Ping()
{
    bool waitFirst = true;
    bool waitSecond = true;
    QElapsedTimer elapsed;
    elapsed.start();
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
    // Only the answering port counts, not what it says or which address it came from.
    while (waitFirst || waitSecond) {
        const qint64 left = timeoutMs_ - elapsed.elapsed();
        if (left <= 0)
            return true;
        if (socket_ < 0) {
            ::poll(nullptr, 0, static_cast<int>(left));
            continue;
        }
        pollfd wait { socket_, POLLIN, 0 };
        if (::poll(&wait, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[2048];
        sockaddr_in from {};
        socklen_t size = sizeof from;
        if (::recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size) < 0)
            continue;
        const std::uint16_t source = ntohs(from.sin_port);
        if (source == port_)
            waitFirst = false;
        if (source == kSecondPort)
            waitSecond = false;
    }
    return false;
}

} // namespace rilo
