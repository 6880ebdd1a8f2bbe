#pragma once

#include "platform/tcp_socket.h"

#include <QByteArray>
#include <QString>

namespace rilo {

// Proxy credentials as bytes of the system code page.
struct TProxyCredentials {
    bool Use = false;
    QByteArray UserName;
    QByteArray Password;
};

// SOCKS 4 (the proxy is given the target's IPv4 address, resolved here) or SOCKS 4A (the
// proxy resolves the name). The user name, when used, is sent as the user id. Throws
// ESocketError Proxy when the proxy refuses.
void Socks4Connect(TByteChannel& channel, const QString& host, int port,
    const TProxyCredentials& credentials, bool socks4a);

// SOCKS 5, with user name and password when the credentials are used. IP literals are sent as
// addresses, other names for the proxy to resolve. Throws ESocketError Proxy when the proxy
// refuses or asks for a method not offered.
void Socks5Connect(TByteChannel& channel, const QString& host, int port,
    const TProxyCredentials& credentials);

// "host:port" with an IPv6 literal in brackets.
QString HostPortText(const QString& host, int port);

// The tunnel request: the CONNECT line, Host, and with credentials the Basic value as both
// "Authorization" and "Proxy-Authorization"; an empty line ends it.
QByteArray BuildHttpConnectRequest(const QString& host, int port, const TProxyCredentials& credentials);

// Length of the reply header in the bytes read so far (through the blank line that ends it,
// where a line ends with CR LF or a lone LF), or 0 while it is incomplete.
qsizetype HttpHeaderLength(const QByteArray& bytes);

// The status code of the reply's first line ("HTTP/1.1 200 ..."), or -1 when it is no status
// line.
int HttpStatusCode(const QByteArray& header);

// Opens the tunnel: sends the request and reads the reply header one byte at a time, so that
// nothing after it is taken from the channel. Only a 2xx status opens the tunnel; any other
// reply throws ESocketError Proxy.
void HttpConnect(TByteChannel& channel, const QString& host, int port,
    const TProxyCredentials& credentials);

} // namespace rilo
