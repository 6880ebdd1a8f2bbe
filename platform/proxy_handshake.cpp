/*
 * Asks a proxy, over an already connected channel, to open a connection to a target host, in the
 * SOCKS 4, SOCKS 4A, SOCKS 5 or HTTP CONNECT protocol. Each handshake writes its request and reads
 * just the reply, so that the channel can then carry the target's own data. A refusal or a
 * malformed reply ends in ProxyError. Faults raised by the channel itself pass through the SOCKS
 * functions unchanged, while HttpConnect turns them into proxy errors unless the channel was
 * closed locally.
 */
#include "platform/proxy_handshake.h"

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Longest reply header taken from an HTTP proxy.
constexpr qsizetype kMaxHttpHeader = 64 * 1024;

// Being noreturn, it can end a branch, such as the default case in Socks5Connect, without a break
// or return after it.
[[noreturn]] void ProxyError(const QString& message)
{
    throw ESocketError(TSocketErrorKind::Proxy, message);
}

// Asks only for the bytes still missing, so that data following the reply is left in the channel.
// An empty read means the other side closed.
QByteArray ReadExactly(TByteChannel& channel, qsizetype count, const QString& what)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        const QByteArray got = channel.ReadSome(count - bytes.size());
        if (got.isEmpty())
            ProxyError(u"%1: the proxy closed the connection"_s.arg(what));
        bytes += got;
    }
    return bytes;
}

// High byte first, as SOCKS wants it: port 443 is 0x01BB and gives 01 BB. The port must lie in 0
// to 65535.
QByteArray PortBytes(int port)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>((port >> 8) & 0xFF);
    bytes[1] = static_cast<char>(port & 0xFF);
    return bytes;
}

QString Socks4Reason(unsigned char code)
{
    switch (code) {
    case 0x5B:
        return u"request rejected or failed"_s;
    case 0x5C:
        return u"the proxy cannot reach the client's identd"_s;
    case 0x5D:
        return u"user id not accepted"_s;
    default:
        return u"reply code %1"_s.arg(code);
    }
}

QString Socks5Reason(unsigned char code)
{
    switch (code) {
    case 1:
        return u"general failure"_s;
    case 2:
        return u"connection not allowed by rule set"_s;
    case 3:
        return u"network unreachable"_s;
    case 4:
        return u"host unreachable"_s;
    case 5:
        return u"connection refused"_s;
    case 6:
        return u"TTL expired"_s;
    case 7:
        return u"command not supported"_s;
    case 8:
        return u"address type not supported"_s;
    default:
        return u"reply code %1"_s.arg(code);
    }
}

} // namespace

void Socks4Connect(TByteChannel& channel, const QString& host, int port,
    const TProxyCredentials& credentials, bool socks4a)
{
    QByteArray request;
    request += '\x04';
    request += '\x01';
    request += PortBytes(port);
    if (socks4a)
        request += QByteArray("\0\0\0\x01", 4); // the name follows the user id
    else
        request += ResolveIPv4(host);
    if (credentials.Use)
        request += credentials.UserName;
    // The zero byte ends the user id and is needed even when no user id is sent.
    request += '\0';
    if (socks4a) {
        request += host.toUtf8();
        request += '\0';
    }
    channel.WriteAll(request);
    // All 8 bytes are taken though only the status at index 1 matters; the unused port and address
    // would otherwise be read as the target's first data.
    const QByteArray reply = ReadExactly(channel, 8, u"SOCKS 4"_s);
    const auto status = static_cast<unsigned char>(reply.at(1));
    if (status != 0x5A)
        ProxyError(u"SOCKS 4 proxy refused the connection: %1"_s.arg(Socks4Reason(status)));
}

void Socks5Connect(TByteChannel& channel, const QString& host, int port,
    const TProxyCredentials& credentials)
{
    // Each length travels in one byte, so 255 is the limit. The check comes before anything is
    // sent.
    if (credentials.Use && (credentials.UserName.size() > 255 || credentials.Password.size() > 255))
        ProxyError(u"SOCKS 5 user name or password too long"_s);
    // Version 5, the number of methods, then the methods: 0 is no login, 2 is user name and
    // password. With credentials both are offered and the proxy picks.
    const QByteArray greeting = credentials.Use ? QByteArray("\x05\x02\x00\x02", 4)
                                                : QByteArray("\x05\x01\x00", 3);
    channel.WriteAll(greeting);
    const QByteArray choice = ReadExactly(channel, 2, u"SOCKS 5"_s);
    if (choice.at(0) != 5)
        ProxyError(u"SOCKS 5 proxy sent a reply of another version"_s);
    const auto method = static_cast<unsigned char>(choice.at(1));
    // Method 2 counts only when it was offered. Without credentials it falls to the branch below
    // and is refused as a method not offered.
    if (method == 0x02 && credentials.Use) {
        QByteArray login;
        login += '\x01';
        login += static_cast<char>(credentials.UserName.size());
        login += credentials.UserName;
        login += static_cast<char>(credentials.Password.size());
        login += credentials.Password;
        channel.WriteAll(login);
        const QByteArray answer = ReadExactly(channel, 2, u"SOCKS 5"_s);
        if (answer.at(1) != 0)
            ProxyError(u"SOCKS 5 proxy refused the user name or password"_s);
    } else if (method != 0x00) {
        // 0xFF is the protocol's answer for no acceptable method.
        ProxyError(method == 0xFF ? u"SOCKS 5 proxy accepts none of the offered methods"_s
                                  : u"SOCKS 5 proxy chose a method that was not offered"_s);
    }

    // Version 5, command 1 (connect) and a reserved zero; the address type, address and port
    // follow.
    QByteArray request("\x05\x01\x00", 3);
    const QByteArray hostBytes = host.toUtf8();
    unsigned char ip[16] = {};
    // inet_pton accepts only a numeric address, so names fail both tests. An IPv6 literal must
    // come without brackets to be recognised.
    if (inet_pton(AF_INET, hostBytes.constData(), ip) == 1) {
        request += '\x01';
        request += QByteArray(reinterpret_cast<const char*>(ip), 4);
    } else if (inet_pton(AF_INET6, hostBytes.constData(), ip) == 1) {
        request += '\x04';
        request += QByteArray(reinterpret_cast<const char*>(ip), 16);
    } else {
        const QByteArray name = host.toUtf8();
        // The name is sent behind a one-byte length, and the limit applies to its UTF-8 bytes, not
        // its characters.
        if (name.isEmpty() || name.size() > 255)
            ProxyError(u"SOCKS 5: host name unusable"_s);
        request += '\x03';
        request += static_cast<char>(name.size());
        request += name;
    }
    request += PortBytes(port);
    channel.WriteAll(request);

    // Version, status, reserved byte and address type. The status is judged first, so a refusal is
    // reported without waiting for the address part.
    const QByteArray head = ReadExactly(channel, 4, u"SOCKS 5"_s);
    const auto status = static_cast<unsigned char>(head.at(1));
    if (status != 0)
        ProxyError(u"SOCKS 5 proxy refused the connection: %1"_s.arg(Socks5Reason(status)));
    // The bound address and port follow; they are of no use here but must be consumed.
    qsizetype rest = 0;
    switch (head.at(3)) {
    case 1:
        rest = 4 + 2;
        break;
    case 4:
        rest = 16 + 2;
        break;
    case 3:
        // A name address starts with its own length byte. The cast keeps it positive: a byte of
        // 200 gives 202 bytes to read, port included, where a signed char would give a negative
        // count.
        rest = static_cast<unsigned char>(ReadExactly(channel, 1, u"SOCKS 5"_s).at(0)) + 2;
        break;
    default:
        ProxyError(u"SOCKS 5 proxy sent an unknown address type"_s);
    }
    ReadExactly(channel, rest, u"SOCKS 5"_s);
}

QString HostPortText(const QString& host, int port)
{
    // A colon can only come from an IPv6 literal, as in "::1", which with port 443 becomes
    // "[::1]:443". The host must not have brackets already.
    if (host.contains(u':'))
        return u"[%1]:%2"_s.arg(host).arg(port);
    return u"%1:%2"_s.arg(host).arg(port);
}

QByteArray BuildHttpConnectRequest(const QString& host, int port, const TProxyCredentials& credentials)
{
    const QByteArray target = HostPortText(host, port).toUtf8();
    QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (credentials.Use) {
        // User name "a" and password "b" give the Base64 of "a:b", which is "YTpi".
        const QByteArray value = (credentials.UserName + ':' + credentials.Password).toBase64();
        request += "Authorization: Basic " + value + "\r\n";
        request += "Proxy-Authorization: Basic " + value + "\r\n";
    }
    request += "\r\n";
    return request;
}

qsizetype HttpHeaderLength(const QByteArray& bytes)
{
    // Two line ends in a row; a line end is CR LF or a lone LF.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '\n')
            continue;
        // After a line feed, an optional CR and another line feed form the blank line. "HTTP/1.1
        // 200 OK" with two CR LF pairs has its line feeds at 16 and 18, so the result is 19.
        qsizetype next = i + 1;
        if (next < bytes.size() && bytes.at(next) == '\r')
            ++next;
        if (next < bytes.size() && bytes.at(next) == '\n')
            return next + 1;
    }
    return 0;
}

int HttpStatusCode(const QByteArray& header)
{
    if (!header.startsWith("HTTP/"))
        return -1;
    const qsizetype space = header.indexOf(' ');
    const qsizetype lineEnd = header.indexOf('\n');
    // The space must lie on the first line and have three more characters after it. In "HTTP/1.1
    // 200 OK" it is at 8 and the code takes 9 to 11.
    if (space < 0 || (lineEnd >= 0 && space > lineEnd) || space + 4 > header.size())
        return -1;
    const QByteArray digits = header.mid(space + 1, 3);
    bool ok = false;
    const int code = digits.toInt(&ok);
    // toInt also takes signs and blanks, so "+20" would parse as 20; the lower bound of 100
    // rejects such text.
    if (!ok || digits.size() != 3 || code < 100)
        return -1;
    const qsizetype after = space + 4;
    // A fourth digit right after the code, as in "2000", makes the line invalid.
    if (after < header.size() && header.at(after) != ' ' && header.at(after) != '\r'
        && header.at(after) != '\n')
        return -1;
    return code;
}

void HttpConnect(TByteChannel& channel, const QString& host, int port,
    const TProxyCredentials& credentials)
{
    try {
        channel.WriteAll(BuildHttpConnectRequest(host, port, credentials));
    } catch (const ESocketError& error) {
        // A close from our own side is no fault of the proxy, so it keeps its kind for the caller.
        if (error.Kind() == TSocketErrorKind::ClosedLocally)
            throw;
        ProxyError(u"HTTP proxy send error"_s);
    }
    QByteArray header;
    while (HttpHeaderLength(header) == 0) {
        // Stops a proxy that never sends a blank line from growing the buffer without end.
        if (header.size() >= kMaxHttpHeader)
            ProxyError(u"HTTP proxy reply header too long"_s);
        QByteArray got;
        try {
            got = channel.ReadSome(1);
        } catch (const ESocketError& error) {
            if (error.Kind() == TSocketErrorKind::ClosedLocally)
                throw;
            ProxyError(u"HTTP proxy recv error"_s);
        }
        if (got.isEmpty())
            ProxyError(u"HTTP proxy recv error"_s);
        header += got;
    }
    const int status = HttpStatusCode(header);
    // Also catches -1, the result for a first line that is no status line.
    if (status < 200 || status > 299) {
        // The header is complete here, so it surely holds a line feed to cut at.
        const QByteArray line = header.left(header.indexOf('\n')).trimmed();
        ProxyError(u"HTTP proxy refused the tunnel: %1"_s.arg(QString::fromLatin1(line)));
    }
}

} // namespace rilo
