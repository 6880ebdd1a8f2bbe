/*
 * Gives a non-blocking TCP descriptor the behaviour of a blocking one: each operation tries its
 * system call first and, when that would block, sleeps in Wait and tries again. Wait polls the
 * socket together with an eventfd, which is how Cancel in one thread ends a wait in another.
 * Connect comes first and walks through the host's addresses under one deadline; after it WriteAll
 * and ReadSome may run. The atomic flags for connected and cancelled decide whether a failure
 * counts as the owner's doing or the network's.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

TSocketErrorKind KindOfErrno(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return TSocketErrorKind::Refused;
    case ETIMEDOUT:
        return TSocketErrorKind::TimedOut;
    default:
        return TSocketErrorKind::Other;
    }
}

} // namespace

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    // The cast cuts off fractions: 1500 microseconds left give 1, and 900 give 0, which makes poll
    // look once without sleeping.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

TTcpSocket::TTcpSocket()
{
    // The counter starts at 0 and is never read back, so after the single write in Cancel it stays
    // readable and each later poll returns at once.
    cancelFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TTcpSocket::~TTcpSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (cancelFd_ >= 0)
        ::close(cancelFd_);
}

void TTcpSocket::Cancel()
{
    // Only the first call goes on. The flag is set before the wake-up, so a thread that wakes
    // finds it set and reports ClosedLocally.
    if (cancelled_.exchange(true))
        return;
    const std::uint64_t one = 1;
    if (cancelFd_ >= 0)
        (void)!::write(cancelFd_, &one, sizeof one);
    // One copy serves both the test and the call. Shutdown ends the connection but keeps the
    // descriptor number taken while another thread may still be using it.
    const int fd = fd_;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

bool TTcpSocket::Wait(short events, int timeoutMs)
{
    // Fixed before the loop, so that a signal interrupting poll does not start the time-out
    // afresh. With a negative time-out the value goes unused.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (cancelled_.load())
            throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
        pollfd fds[2] = {{fd_, events, 0}, {cancelFd_, POLLIN, 0}};
        const int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw ESocketError(TSocketErrorKind::Other, ErrnoText(errno));
        }
        // Tested before time-out and readiness, because the shutdown in Cancel also makes the
        // socket look ready, and the caller would take that for data or a network error.
        if (cancelled_.load() || (fds[1].revents & POLLIN))
            throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
        if (ready == 0)
            return false;
        if (fds[0].revents != 0)
            return true; // readiness, hang-up or error: the next call tells which
    }
}

bool TTcpSocket::WaitReadable(int timeoutMs)
{
    return Wait(POLLIN, timeoutMs);
}

bool TTcpSocket::WaitWritable(int timeoutMs)
{
    return Wait(POLLOUT, timeoutMs);
}

void TTcpSocket::ConnectAddress(const void* address, unsigned length, int family, int timeoutMs)
{
    // Connect calls this once per address, so the descriptor of the attempt before is closed here.
    // That of the last failed attempt stays until the next Connect or the destructor.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd_ < 0)
        throw ESocketError(TSocketErrorKind::Other, ErrnoText(errno));
    if (::connect(fd_, static_cast<const sockaddr*>(address), length) == 0)
        return;
    if (errno != EINPROGRESS)
        throw ESocketError(KindOfErrno(errno), ErrnoText(errno));
    if (!Wait(POLLOUT, timeoutMs))
        throw ESocketError(TSocketErrorKind::TimedOut, u"Connection timed out"_s);
    // Writable means just that the attempt has ended, well or badly; SO_ERROR holds its outcome, 0
    // for an established connection.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0)
        throw ESocketError(KindOfErrno(error), ErrnoText(error));
}

void TTcpSocket::Connect(const QString& host, int port, int timeoutMs)
{
    if (cancelled_.load())
        throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
    if (port <= 0 || port > 65535)
        throw ESocketError(TSocketErrorKind::Other, u"Invalid port %1"_s.arg(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = ::getaddrinfo(name.constData(), service.constData(), &hints, &found);
    if (rc != 0 || !found) {
        throw ESocketError(TSocketErrorKind::NotResolved,
            u"Host %1 not found: %2"_s.arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    // The clock starts after the name lookup and is shared by all addresses: with 5000 ms, a first
    // address that refuses after 3000 ms leaves 2000 ms for the second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ESocketError last(TSocketErrorKind::Other, u"No address for %1"_s.arg(host));
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        try {
            ConnectAddress(entry->ai_addr, entry->ai_addrlen, entry->ai_family,
                timeoutMs < 0 ? -1 : RemainingMs(deadline));
            connected_.store(true);
            // A Cancel that raced with the connect has seen no descriptor to shut down.
            if (cancelled_.load())
                ::shutdown(fd_, SHUT_RDWR);
            return;
        } catch (const ESocketError& error) {
            // A cancel ends the whole search; after another failure the next address gets its
            // turn, and the error of the last one tried is what the caller sees.
            if (error.Kind() == TSocketErrorKind::ClosedLocally)
                throw;
            last = error;
        }
    }
    throw last;
}

void TTcpSocket::WriteAll(const QByteArray& bytes)
{
    if (!IsConnected())
        throw ESocketError(TSocketErrorKind::ClosedLocally, u"Not connected"_s);
    qsizetype done = 0;
    while (done < bytes.size()) {
        // The kernel may take part of the bytes, hence the running offset. MSG_NOSIGNAL turns a
        // write to a closed connection into an error code instead of SIGPIPE, which would end the
        // process.
        const ssize_t sent = ::send(fd_, bytes.constData() + done,
            static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (sent > 0) {
            done += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The limit holds for each wait, not for the whole write: a slow peer that keeps
            // taking bytes can stretch a large write well beyond it.
            if (!Wait(POLLOUT, writeTimeoutMs_))
                throw ESocketError(TSocketErrorKind::TimedOut, u"Write timed out"_s);
            continue;
        }
        if (cancelled_.load())
            throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
        throw ESocketError(TSocketErrorKind::Other, ErrnoText(errno));
    }
}

QByteArray TTcpSocket::ReadSome(qsizetype maxBytes)
{
    if (fd_ < 0)
        throw ESocketError(TSocketErrorKind::ClosedLocally, u"Not connected"_s);
    // maxBytes must be positive: recv with a length of 0 returns 0, which the code below takes for
    // the end of the connection.
    QByteArray buffer(maxBytes, Qt::Uninitialized);
    for (;;) {
        if (cancelled_.load())
            throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
        const ssize_t got = ::recv(fd_, buffer.data(), static_cast<size_t>(maxBytes), 0);
        if (got > 0) {
            buffer.truncate(got);
            return buffer;
        }
        if (got == 0) {
            // The shutdown in Cancel makes recv return 0 too, so the flag tells the owner's cancel
            // from the peer's orderly close.
            if (cancelled_.load())
                throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
            connected_.store(false);
            return QByteArray();
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Wait(POLLIN, -1);
            continue;
        }
        if (cancelled_.load())
            throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
        connected_.store(false);
        throw ESocketError(TSocketErrorKind::Other, ErrnoText(errno));
    }
}

// The choice is not remembered: without a descriptor the call does nothing, so it belongs after
// Connect.
void TTcpSocket::SetNoDelay(bool on)
{
    const int flag = on ? 1 : 0;
    if (fd_ >= 0)
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
}

QString TTcpSocket::LocalAddress() const
{
    if (fd_ < 0)
        return QString();
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return QString();
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text,
            sizeof text);
    }
    return QString::fromLatin1(text);
}

QByteArray ResolveIPv4(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        throw ESocketError(TSocketErrorKind::NotResolved,
            u"Host %1 not found: %2"_s.arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    QByteArray bytes(reinterpret_cast<const char*>(&address->sin_addr), 4);
    ::freeaddrinfo(found);
    return bytes;
}

} // namespace rilo
