/*
 * Gives TCP sockets time limits, buffered reading and connections through SOCKS proxies. Sockets
 * are non-blocking, and WaitFor does the waiting with poll against a deadline. ProxyConnect
 * reaches the target or the proxy through SockConnectTo, then sends requests built by
 * ProxyRequestBytes and reads the replies through the caller's SockReader. That same reader must
 * serve the connection afterwards, because it may already hold bytes that followed the last reply.
 * Failures leave their code in a per-thread last error, and a failed connect leaves the socket
 * open for the caller to close.
 */
#include "updater/socket_layer.h"

#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace rilo::updater {

namespace {

// Success does not reset this, so the value means something only right after a failure. A SOCKS 5
// connect can succeed and still leave "host not found" here from its own lookup.
thread_local int lastError = 0;

// The -1 serves both as a failed result and as an invalid socket, so callers can record the code
// and return in one statement.
int Fail(int code)
{
    lastError = code;
    return -1;
}

using TClock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative timeout as "wait forever"; with 0 it still looks once
// at the socket.
int RemainingMs(TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return static_cast<int>(std::max<int64_t>(0, left));
}

// Waits for the events until the deadline: 1 ready, 0 timed out (last error set), -1 failed.
int WaitFor(TSock sock, short events, TClock::time_point deadline)
{
    for (;;) {
        pollfd one { sock, events, 0 };
        // The remaining time is worked out anew on each round, so a wait interrupted by signals
        // does not stretch past the deadline.
        const int rc = ::poll(&one, 1, RemainingMs(deadline));
        // poll also reports errors and hang-ups here, so "ready" means that the next call will not
        // block, not that it will succeed.
        if (rc > 0)
            return 1;
        if (rc == 0) {
            lastError = kSockErrTimedOut;
            return 0;
        }
        if (errno != EINTR)
            return Fail(errno);
    }
}

TClock::time_point DeadlineIn(int timeoutMs)
{
    return TClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
}

void PutPort(QByteArray& bytes, uint16_t port)
{
    // Network order, high byte first: port 1080 is 0x0438 and goes out as 04 38.
    bytes.append(static_cast<char>(port >> 8));
    bytes.append(static_cast<char>(port & 0xFF));
}

void PutAddress(QByteArray& bytes, in_addr_t address)
{
    // An in_addr_t is already in network order, so its bytes are copied as they lie in memory.
    bytes.append(reinterpret_cast<const char*>(&address), 4);
}

// A length byte and the field; false when the field is too long for the byte.
bool PutCounted(QByteArray& bytes, const QByteArray& field)
{
    if (field.size() > 255)
        return false;
    bytes.append(static_cast<char>(field.size()));
    bytes.append(field);
    return true;
}

// Reads count bytes into out; false when reading ended first.
bool ReadBytes(SockReader& reader, int count, QByteArray& out, int timeoutMs)
{
    // The time limit applies to each wait for more data, not to the whole field. After a failure,
    // out may hold the bytes that did arrive.
    for (int i = 0; i < count; ++i) {
        const int byte = SockReadByte(reader, timeoutMs);
        if (byte == kSockReadEnd)
            return false;
        out.append(static_cast<char>(byte));
    }
    return true;
}

// One round of the handshake: send, read, judge. A reply that was read but says no sets the proxy
// error; when sending or reading fails, the lower functions' last error stands.
bool Exchange(TSock sock, SockReader& reader, TProxyRequestKind request, const TProxyRequest& fields,
    TProxyReplyKind replyKind, TProxyReply& reply, const TConnectTimeouts& timeouts)
{
    if (ProxySend(sock, request, fields, timeouts.SendMs) != 0)
        return false;
    if (ProxyReadReply(reader, replyKind, reply, timeouts.ReceiveMs) != 0)
        return false;
    if (!ProxyReplyOk(reply, replyKind)) {
        lastError = kSockErrProxy;
        return false;
    }
    return true;
}

TConnectResult Socks4(TSock sock, SockReader& reader, const TProxySettings& proxy, in_addr_t address,
    const QByteArray& host, uint16_t port, const TConnectTimeouts& timeouts)
{
    if (SockConnectTo(sock, proxy.Host, proxy.Port, timeouts.ConnectMs, true) != 0)
        return TConnectResult::NetworkError;
    TProxyRequest request;
    request.Port = port;
    request.Address = address;
    request.UserId = proxy.User;
    request.HostName = host;
    // INADDR_NONE means that the name did not resolve here, so the request carries the host name
    // and leaves the lookup to the proxy.
    const auto kind
        = address == INADDR_NONE ? TProxyRequestKind::Socks4aConnect : TProxyRequestKind::Socks4Connect;
    TProxyReply reply;
    return Exchange(sock, reader, kind, request, TProxyReplyKind::Socks4, reply, timeouts)
        ? TConnectResult::Connected
        : TConnectResult::NetworkError;
}

TConnectResult Socks5(TSock sock, SockReader& reader, const TProxySettings& proxy, const QByteArray& host,
    uint16_t port, const TConnectTimeouts& timeouts)
{
    if (SockConnectTo(sock, proxy.Host, proxy.Port, timeouts.ConnectMs, true) != 0)
        return TConnectResult::NetworkError;
    TProxyRequest request;
    // The greeting lists one method or two: user and password are offered only when the settings
    // ask for them, so a proxy is not invited to demand a login that is not there.
    request.Methods.append(static_cast<char>(kSocks5NoAuth));
    if (proxy.Auth)
        request.Methods.append(static_cast<char>(kSocks5UserPassword));
    TProxyReply reply;
    if (ProxySend(sock, TProxyRequestKind::Socks5Greeting, request, timeouts.SendMs) != 0
        || ProxyReadReply(reader, TProxyReplyKind::Socks5Method, reply, timeouts.ReceiveMs) != 0)
        return TConnectResult::NetworkError;
    // The proxy picks one of the methods offered, or refuses them all (0xFF): asking again
    // would get the same answer.
    if (reply.Code == kSocks5UserPassword && proxy.Auth) {
        request.User = proxy.User;
        request.Password = proxy.Password;
        if (!Exchange(sock, reader, TProxyRequestKind::Socks5UserPassword, request,
                TProxyReplyKind::Socks5UserPassword, reply, timeouts))
            return TConnectResult::NetworkError;
    } else if (reply.Code != kSocks5NoAuth) {
        lastError = kSockErrProxy;
        return TConnectResult::Failure;
    }
    request.Port = port;
    // A name that resolves here goes as an IPv4 address. One that does not is no failure yet: it
    // goes as text for the proxy to resolve.
    request.Address = SockResolve(host, true);
    if (request.Address != INADDR_NONE) {
        request.AddressType = kSocks5IPv4;
    } else {
        request.AddressType = kSocks5HostName;
        request.HostName = host;
        if (host.size() > 255) {
            // The name does not fit its length byte: no proxy can ever take it.
            lastError = kSockErrTooLong;
            return TConnectResult::Failure;
        }
    }
    return Exchange(sock, reader, TProxyRequestKind::Socks5Connect, request, TProxyReplyKind::Socks5Connect,
               reply, timeouts)
        ? TConnectResult::Connected
        : TConnectResult::NetworkError;
}

} // namespace

int SockStartup()
{
    return 0;
}

int SockGetLastError()
{
    return lastError;
}

void SockSetLastError(int code)
{
    lastError = code;
}

TSock SockCreate(int family, int type, int protocol)
{
    // Non-blocking mode leaves every wait to WaitFor, which is what makes the timeouts hold. The
    // close-on-exec flag keeps programs started later from inheriting the socket.
    const TSock sock = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (sock < 0)
        return Fail(errno);
    const int on = 1;
    if (::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        // close may overwrite errno, so the code is saved first.
        const int code = errno;
        ::close(sock);
        return Fail(code);
    }
    return sock;
}

// The gentle way ends only the sending side, then reads and drops what the peer still sends until
// it closes, fails or stays silent for waitMs. Closing with unread data could reset the connection
// and lose bytes sent last. The wait starts anew after each piece received.
void SockClose(TSock sock, bool immediate, int waitMs)
{
    if (sock < 0)
        return;
    if (!immediate) {
        ::shutdown(sock, SHUT_WR);
        char rest[256];
        for (;;) {
            // A timeout returns 0 and passes this test; the recv below then finds nothing, returns
            // -1 and ends the loop.
            if (WaitFor(sock, POLLIN, DeadlineIn(waitMs)) < 0)
                break;
            const ssize_t got = ::recv(sock, rest, sizeof rest, MSG_DONTWAIT);
            if (got <= 0)
                break;
        }
        ::shutdown(sock, SHUT_RDWR);
    }
    ::close(sock);
}

int SockConnect(TSock sock, const sockaddr_in& address, int timeoutMs)
{
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    // EINPROGRESS is the normal answer of a non-blocking socket: the attempt goes on and the
    // socket becomes writable when it is over.
    if (errno != EINPROGRESS)
        return Fail(errno);
    const int ready = WaitFor(sock, POLLOUT, DeadlineIn(timeoutMs));
    if (ready <= 0)
        return -1;
    // Writable says only that the attempt ended. SO_ERROR tells how: 0 for connected, else a code
    // such as ECONNREFUSED, which becomes the last error.
    int result = 0;
    socklen_t size = sizeof result;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &result, &size) != 0)
        return Fail(errno);
    return result == 0 ? 0 : Fail(result);
}

in_addr_t SockResolve(const QByteArray& name, bool /*useLookupThread*/)
{
    // The lookup may take long, but only the worker that asked waits for it, so it runs here.
    in_addr address {};
    if (::inet_pton(AF_INET, name.constData(), &address) == 1)
        return address.s_addr;
    try {
        const QByteArray bytes = ResolveIPv4(QString::fromLatin1(name));
        in_addr_t found = 0;
        // Relies on the resolver's result holding at least four bytes, in network order.
        std::memcpy(&found, bytes.constData(), 4);
        return found;
    } catch (const ESocketError&) {
        lastError = kSockErrHostNotFound;
        return INADDR_NONE;
    }
}

int SockConnectTo(TSock sock, const QByteArray& name, uint16_t port, int timeoutMs, bool useLookupThread)
{
    const in_addr_t address = SockResolve(name, useLookupThread);
    if (address == INADDR_NONE)
        return -1;
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    return SockConnect(sock, target, timeoutMs);
}

// Returns the bytes received, 0 when the peer has closed its side, or -1 with the last error set.
// One deadline covers all rounds.
int SockRecv(TSock sock, char* buffer, int length, int timeoutMs)
{
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        if (WaitFor(sock, POLLIN, deadline) <= 0)
            return -1;
        const ssize_t got = ::recv(sock, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<int>(got);
        // Readiness can be gone by the time recv runs; then, as after a signal, the loop waits
        // again for the time that is left.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return Fail(errno);
    }
}

int SockSend(TSock sock, const char* buffer, int length, int timeoutMs)
{
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        // Sending is tried before waiting, since the socket buffer usually has room. MSG_NOSIGNAL
        // turns a closed peer into an EPIPE error instead of a SIGPIPE, which would end the
        // program by default. Fewer bytes than asked may go out.
        const ssize_t sent = ::send(sock, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return Fail(errno);
        if (WaitFor(sock, POLLOUT, deadline) <= 0)
            return -1;
    }
}

// Repeats SockSend until all is sent. The result is the count that went out, so a failure shows as
// a count below length. Each piece gets the full timeout.
int SockSendAll(TSock sock, const char* buffer, int length, int timeoutMs)
{
    int done = 0;
    while (done < length) {
        const int sent = SockSend(sock, buffer + done, length - done, timeoutMs);
        if (sent <= 0)
            break;
        done += sent;
    }
    return done;
}

std::unique_ptr<SockReader> SockReaderCreate(TSock sock, int size)
{
    // The ring positions are taken modulo Size, so a reader without room cannot work.
    if (size <= 0) {
        lastError = EINVAL;
        return nullptr;
    }
    auto reader = std::make_unique<SockReader>();
    reader->Socket = sock;
    reader->Size = size;
    reader->Data.assign(static_cast<size_t>(size), 0);
    return reader;
}

// The reader's memory goes in either case; with closeSocket false the socket stays open and
// remains the caller's.
void SockReaderFree(std::unique_ptr<SockReader> reader, bool closeSocket)
{
    if (reader && closeSocket)
        SockClose(reader->Socket, false);
}

// Adds one receive to the ring. The result 0 means either a full ring or a closed peer;
// SockReadByte and SockReadBlock call this only with an empty ring, so for them it means closed.
int SockReaderFill(SockReader& reader, int timeoutMs)
{
    const int room = reader.Size - reader.Count;
    if (room <= 0)
        return 0;
    std::vector<char> incoming(static_cast<size_t>(room));
    const int got = SockRecv(reader.Socket, incoming.data(), room, timeoutMs);
    if (got <= 0)
        return got;
    // The free space may wrap round the end, hence the copy byte by byte. With Size 8, WritePos 6
    // and 4 bytes received, the slots are 6, 7, 0 and 1, and WritePos becomes 2.
    for (int i = 0; i < got; ++i) {
        reader.Data[static_cast<size_t>(reader.WritePos)] = incoming[static_cast<size_t>(i)];
        reader.WritePos = (reader.WritePos + 1) % reader.Size;
    }
    reader.Count += got;
    return got;
}

int SockReadByte(SockReader& reader, int timeoutMs)
{
    if (reader.Count == 0 && SockReaderFill(reader, timeoutMs) <= 0)
        return kSockReadEnd;
    // The cast keeps byte 0xFF as 255; a signed char would turn it into a negative number.
    const auto byte = static_cast<unsigned char>(reader.Data[static_cast<size_t>(reader.ReadPos)]);
    reader.ReadPos = (reader.ReadPos + 1) % reader.Size;
    --reader.Count;
    return byte;
}

// Reads up to a newline and stores the text without it, ended by a zero. state is 0 for a whole
// line, 1 when the buffer filled first and -1 when reading ended, which is also the only case that
// returns -1. With length 5, "HELLO\n" gives "HELL" with state 1, and the next call gives "O" with
// state 0.
int SockReadLine(SockReader& reader, char* buffer, int length, int& state, int timeoutMs)
{
    state = 0;
    if (length <= 1) {
        if (length == 1)
            buffer[0] = 0;
        return 0;
    }
    int stored = 0;
    while (stored < length - 1) {
        const int byte = SockReadByte(reader, timeoutMs);
        if (byte == kSockReadEnd) {
            buffer[stored] = 0;
            state = -1;
            return -1;
        }
        if (byte == '\n') {
            // A carriage return is dropped only directly before the newline; elsewhere it stays in
            // the text.
            if (stored > 0 && buffer[stored - 1] == '\r')
                --stored;
            buffer[stored] = 0;
            return 0;
        }
        buffer[stored++] = static_cast<char>(byte);
    }
    // The newline has not been looked at yet: a line of exactly length - 1 characters also ends
    // here, and the next call returns an empty line.
    buffer[stored] = 0;
    state = 1;
    return 0;
}

// Hands out what is buffered, at most length bytes, and goes to the socket only when the ring is
// empty. A short count is therefore normal, while 0 with a positive length means that reading
// ended.
int SockReadBlock(SockReader& reader, char* buffer, int length, int timeoutMs)
{
    if (reader.Count == 0 && SockReaderFill(reader, timeoutMs) <= 0)
        return 0;
    const int count = std::min(reader.Count, length);
    for (int i = 0; i < count; ++i) {
        buffer[i] = reader.Data[static_cast<size_t>(reader.ReadPos)];
        reader.ReadPos = (reader.ReadPos + 1) % reader.Size;
    }
    reader.Count -= count;
    return count;
}

// An empty result means that the request cannot be encoded, for example because a field exceeds
// 255 bytes. Each valid request has at least its version byte, so the two cannot be confused.
QByteArray ProxyRequestBytes(TProxyRequestKind kind, const TProxyRequest& request)
{
    QByteArray bytes;
    switch (kind) {
    case TProxyRequestKind::Socks4Connect:
    case TProxyRequestKind::Socks4aConnect:
        bytes.append('\x04').append('\x01');
        PutPort(bytes, request.Port);
        // SOCKS 4a marks a name request with the impossible address 0.0.0.1. For host "a.b", port
        // 80 and an empty user the bytes are 04 01 00 50 00 00 00 01 00 61 2E 62 00.
        if (kind == TProxyRequestKind::Socks4Connect)
            PutAddress(bytes, request.Address);
        else
            bytes.append(QByteArray("\x00\x00\x00\x01", 4));
        // The user id has no length byte, so its closing zero must be sent even when the id is
        // empty.
        bytes.append(request.UserId).append('\0');
        if (kind == TProxyRequestKind::Socks4aConnect)
            bytes.append(request.HostName).append('\0');
        return bytes;
    case TProxyRequestKind::Socks5Greeting:
        bytes.append('\x05');
        return PutCounted(bytes, request.Methods) ? bytes : QByteArray();
    case TProxyRequestKind::Socks5UserPassword:
        // The login exchange has its own version number, 1, not the 5 of the other requests. User
        // "ab" with password "xyz" gives 01 02 61 62 03 78 79 7A.
        bytes.append('\x01');
        return PutCounted(bytes, request.User) && PutCounted(bytes, request.Password) ? bytes : QByteArray();
    case TProxyRequestKind::Socks5Connect:
        bytes.append('\x05').append('\x01').append('\0').append(static_cast<char>(request.AddressType));
        if (request.AddressType == kSocks5IPv4)
            PutAddress(bytes, request.Address);
        else if (request.AddressType == kSocks5HostName && !PutCounted(bytes, request.HostName))
            return {};
        else if (request.AddressType == kSocks5IPv6) {
            if (request.Address6.size() != 16)
                return {};
            bytes.append(request.Address6);
        }
        PutPort(bytes, request.Port);
        return bytes;
    }
    return {};
}

int ProxySend(TSock sock, TProxyRequestKind kind, const TProxyRequest& request, int timeoutMs)
{
    const QByteArray bytes = ProxyRequestBytes(kind, request);
    if (bytes.isEmpty())
        return Fail(kSockErrTooLong);
    const int size = static_cast<int>(bytes.size());
    return SockSendAll(sock, bytes.constData(), size, timeoutMs) == size ? 0 : -1;
}

// Reads exactly one reply, since bytes after it belong to the connection itself. Returning 0 means
// that the reply was read, not that the proxy agreed; ProxyReplyOk decides that.
int ProxyReadReply(SockReader& reader, TProxyReplyKind kind, TProxyReply& reply, int timeoutMs)
{
    reply = TProxyReply {};
    QByteArray head;
    // A SOCKS 5 connect reply starts with version, code, a reserved byte and the address type. The
    // other kinds start with two bytes, and the method and login replies end there.
    const int headSize = kind == TProxyReplyKind::Socks5Connect ? 4 : 2;
    if (!ReadBytes(reader, headSize, head, timeoutMs))
        return -1;
    reply.Version = static_cast<uint8_t>(head[0]);
    reply.Code = static_cast<uint8_t>(head[1]);
    int addressSize = 0;
    if (kind == TProxyReplyKind::Socks4) {
        addressSize = 4;
    } else if (kind == TProxyReplyKind::Socks5Connect) {
        reply.AddressType = static_cast<uint8_t>(head[3]);
        // After a refusal the address is not needed: Exchange sees the code and gives up the
        // connection.
        if (reply.Code != 0)
            return 0;
        if (reply.AddressType == kSocks5IPv4)
            addressSize = 4;
        else if (reply.AddressType == kSocks5IPv6)
            addressSize = 16;
        else if (reply.AddressType == kSocks5HostName) {
            const int count = SockReadByte(reader, timeoutMs);
            if (count == kSockReadEnd)
                return -1;
            addressSize = count;
        }
    } else {
        return 0;
    }
    QByteArray port;
    // SOCKS 4 sends the port before the address and SOCKS 5 after it, so the port is read at one
    // of two places.
    if (kind == TProxyReplyKind::Socks4 && !ReadBytes(reader, 2, port, timeoutMs))
        return -1;
    if (!ReadBytes(reader, addressSize, reply.Address, timeoutMs))
        return -1;
    if (kind == TProxyReplyKind::Socks5Connect && !ReadBytes(reader, 2, port, timeoutMs))
        return -1;
    // Both kinds that get here have read two port bytes. The casts stop sign extension: 01 BB
    // gives 443.
    reply.Port = static_cast<uint16_t>(static_cast<uint8_t>(port[0]) << 8 | static_cast<uint8_t>(port[1]));
    return 0;
}

bool ProxyReplyOk(const TProxyReply& reply, TProxyReplyKind kind)
{
    switch (kind) {
    case TProxyReplyKind::Socks4:
        // 90 is the SOCKS 4 code for a granted request; SOCKS 5 uses 0 instead.
        return reply.Code == 90;
    case TProxyReplyKind::Socks5Method:
        return reply.Code <= 3;
    case TProxyReplyKind::Socks5UserPassword:
    case TProxyReplyKind::Socks5Connect:
        return reply.Code == 0;
    }
    return false;
}

TConnectResult ProxyConnect(TSock sock, SockReader& reader, const TProxySettings& proxy,
    const QByteArray& host, uint16_t port, const TConnectTimeouts& timeouts)
{
    switch (proxy.Type) {
    case static_cast<int>(TProxyType::Direct):
        return SockConnectTo(sock, host, port, timeouts.ConnectMs, true) == 0 ? TConnectResult::Connected
                                                                              : TConnectResult::NetworkError;
    // Connected means here only that the proxy was reached; nothing has been sent to it yet, and
    // host and port are not used.
    case static_cast<int>(TProxyType::Http):
        return SockConnectTo(sock, proxy.Host, proxy.Port, timeouts.ConnectMs, true) == 0
            ? TConnectResult::Connected
            : TConnectResult::NetworkError;
    case static_cast<int>(TProxyType::Socks4): {
        const in_addr_t address = SockResolve(host, true);
        // A plain SOCKS 4 request has no place for a name, so without an address the proxy is not
        // even contacted.
        if (address == INADDR_NONE)
            return TConnectResult::NetworkError;
        return Socks4(sock, reader, proxy, address, host, port, timeouts);
    }
    case static_cast<int>(TProxyType::Socks4a):
        // A name that resolves here goes as plain SOCKS 4; the proxy resolves the others.
        return Socks4(sock, reader, proxy, SockResolve(host, true), host, port, timeouts);
    case static_cast<int>(TProxyType::Socks5):
        return Socks5(sock, reader, proxy, host, port, timeouts);
    default:
        lastError = EINVAL;
        return TConnectResult::Failure;
    }
}

} // namespace rilo::updater
