/*
 * Tests the client side of three proxy handshakes, HTTP CONNECT, SOCKS 4 and SOCKS 5, against a
 * scripted server on the loopback address. The pure helpers that build the request and parse the
 * reply are checked on plain byte strings first. For the handshakes, a script reads the bytes it
 * expects, sends a canned reply and keeps what it saw, while the test connects a TTcpSocket and
 * runs the handshake over it. A success must leave the bytes after the reply unread in the socket,
 * and a refusal must raise ESocketError.
 */
#include "platform/proxy_handshake.h"

#include "support/tcp_socket_test_server.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::TestServer;

// Use has to be set as well as the two texts; tests that want no login pass default credentials
// instead.
TProxyCredentials Credentials(const QByteArray& user, const QByteArray& password)
{
    TProxyCredentials credentials;
    credentials.Use = true;
    credentials.UserName = user;
    credentials.Password = password;
    return credentials;
}

TEST(HttpConnect, BuildsTheTunnelRequest)
{
    EXPECT_EQ(BuildHttpConnectRequest(u"xmpp.example"_s, 80, {}),
        "CONNECT xmpp.example:80 HTTP/1.1\r\nHost: xmpp.example:80\r\n\r\n");
    // Basic login joins user name and password with a colon before the base64 step, so the colon
    // inside the password needs no escape. The same value goes out under both header names.
    EXPECT_EQ(BuildHttpConnectRequest(u"127.0.0.5"_s, 80, Credentials("user", "pa:ss")),
        "CONNECT 127.0.0.5:80 HTTP/1.1\r\nHost: 127.0.0.5:80\r\n"
        "Authorization: Basic dXNlcjpwYTpzcw==\r\n"
        "Proxy-Authorization: Basic dXNlcjpwYTpzcw==\r\n\r\n");
    // An IPv6 literal needs brackets, or its last colon could not be told from the one before the
    // port.
    EXPECT_EQ(BuildHttpConnectRequest(u"::1"_s, 80, {}),
        "CONNECT [::1]:80 HTTP/1.1\r\nHost: [::1]:80\r\n\r\n");
}

TEST(HttpConnect, FindsTheEndOfTheReplyHeader)
{
    struct Case {
        QByteArray bytes;
        qsizetype length;
    };
    // The length counts the blank line and stops before the body. The status line has 15
    // characters, so two CRLF pairs give 19, two bare line feeds 17 and the mixed forms 18. A
    // result of 0 means the header is not complete yet and more must be read.
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\n\r\nrest", 19},
        {"HTTP/1.0 200 OK\n\nrest", 17},
        {"HTTP/1.0 200 OK\r\n\nrest", 18},
        {"HTTP/1.0 200 OK\n\r\nrest", 18},
        {"HTTP/1.1 200 OK\r\nVia: x\r\n\r\n", 27},
        {"HTTP/1.1 200 OK\r\n", 0},
        {"HTTP/1.1 200 OK\r\n\r", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpHeaderLength(c.bytes), c.length) << c.bytes.toStdString();
}

TEST(HttpConnect, ReadsTheStatusCode)
{
    struct Case {
        QByteArray header;
        int status;
    };
    // The code must be three digits after an HTTP version, so 2000 gives -1 and is not cut to 200.
    // A missing reason phrase is fine, as with 204.
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", 200},
        {"HTTP/1.0 204\r\n\r\n", 204},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n", 407},
        {"HTTP/1.1 2000 OK\r\n", -1},
        {"SSH-2.0-x\r\n\r\n", -1},
        {"HTTP/1.1 abc\r\n", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpStatusCode(c.header), c.status) << c.header.toStdString();
}

TEST(HttpConnect, OpensTheTunnelOnASuccessStatusAndLeavesWhatFollows)
{
    // Declared before the server because the script writes to it by reference.
    QByteArray request;
    TestServer server([&](int fd) {
        request = test::ReadUntil(fd, "\r\n\r\n");
        // The stream's first bytes go out in the same send as the header. A handshake that read
        // ahead and dropped the surplus would lose them, and the ReadSome below would show it.
        test::SendBytes(fd, "HTTP/1.1 200 Connection established\r\nVia: p\r\n\r\n<stream:stream>");
    });
    TTcpSocket socket;
    socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
    HttpConnect(socket, u"127.0.0.7"_s, 80, Credentials("u", "p"));
    EXPECT_EQ(socket.ReadSome(100), "<stream:stream>");
    // The script fills request before it replies, so it is complete once the reply has been read.
    EXPECT_EQ(request, BuildHttpConnectRequest(u"127.0.0.7"_s, 80, Credentials("u", "p")));
}

TEST(HttpConnect, RefusesEveryReplyButASuccess)
{
    // The 502 reply ends with bare line feeds, so it must be refused for its status and not for
    // its line ends.
    const std::vector<QByteArray> replies = {
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
        "HTTP/1.1 403 Forbidden\r\n\r\n",
        "HTTP/1.1 502 Bad Gateway\n\n",
        "garbage\r\n\r\n",
        "HTTP/1.1 200 OK\r\n", // closed before the header ends
    };
    for (const QByteArray& reply : replies) {
        TestServer server([&](int fd) {
            test::ReadUntil(fd, "\r\n\r\n");
            test::SendBytes(fd, reply);
        });
        TTcpSocket socket;
        socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
        // Caught by hand because the kind matters too: even a garbled or cut-off reply must count
        // as a proxy error.
        try {
            HttpConnect(socket, u"host"_s, 80, {});
            ADD_FAILURE() << "tunnel opened on " << reply.toStdString();
        } catch (const ESocketError& error) {
            EXPECT_EQ(error.Kind(), TSocketErrorKind::Proxy) << reply.toStdString();
        }
    }
}

TEST(Socks4, SendsAddressPortAndUserIdAndAcceptsGrant)
{
    struct Case {
        bool socks4a;
        bool auth;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {false, false, QByteArray("\x04\x01\x00\x50\x7f\x00\x00\x05\x00", 9)},
        {false, true, QByteArray("\x04\x01\x00\x50\x7f\x00\x00\x05" "alice\x00", 14)},
        {true, false, QByteArray("\x04\x01\x00\x50\x00\x00\x00\x01\x00" "127.0.0.5\x00", 19)},
    };
    for (const Case& c : cases) {
        QByteArray request;
        TestServer server([&](int fd) {
            request = test::ReadBytes(fd, c.expected.size());
            test::SendBytes(fd, QByteArray("\x00\x5a\x00\x00\x00\x00\x00\x00", 8));
        });
        TTcpSocket socket;
        socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
        // SOCKS 4 has no field for a password, so the one given here must not show up in the
        // request.
        TProxyCredentials credentials = c.auth ? Credentials("alice", "ignored") : TProxyCredentials{};
        EXPECT_NO_THROW(Socks4Connect(socket, u"127.0.0.5"_s, 80, credentials, c.socks4a));
        EXPECT_EQ(request.toHex(), c.expected.toHex());
    }
}

TEST(Socks4, RejectionFailsTheHandshake)
{
    TestServer server([](int fd) {
        test::ReadBytes(fd, 9);
        // The second byte holds the verdict: 5a grants the request and 5b rejects it.
        test::SendBytes(fd, QByteArray("\x00\x5b\x00\x00\x00\x00\x00\x00", 8));
    });
    TTcpSocket socket;
    socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
    EXPECT_THROW(Socks4Connect(socket, u"127.0.0.5"_s, 80, {}, false), ESocketError);
}

// A SOCKS 5 server script: checks the greeting, optionally the login, then the request, and
// answers with the given reply codes.
struct Socks5Exchange {
    QByteArray greeting;
    // Stays empty when the server picks the method without login, which matches the empty
    // expectedLogin of those cases.
    QByteArray login;
    QByteArray request;
};

TEST(Socks5, NegotiatesWithAndWithoutUserName)
{
    struct Case {
        const char* name;
        TProxyCredentials credentials;
        QString host;
        QByteArray expectedGreeting;
        QByteArray expectedLogin;
        QByteArray expectedRequest;
        char method;
    };
    // The greeting lists the methods on offer: 00 alone without credentials, 00 and 02 with them.
    // The login is 1 + 1 + 3 + 1 + 6 = 12 bytes, with a length before each text. A literal IPv4
    // host goes out as address type 01 in a 10-byte request, while a name goes out as type 03 with
    // its length, here 4 + 1 + 9 + 2 = 16, and is left to the proxy to resolve.
    const std::vector<Case> cases = {
        {"no auth, IPv4 literal", {}, u"127.0.0.5"_s, QByteArray("\x05\x01\x00", 3), QByteArray(),
            QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x05\x00\x50", 10), '\x00'},
        {"user name, domain", Credentials("bob", "secret"), u"xmpp.test"_s, QByteArray("\x05\x02\x00\x02", 4),
            QByteArray("\x01\x03" "bob" "\x06" "secret", 12),
            QByteArray("\x05\x01\x00\x03\x09" "xmpp.test" "\x00\x50", 16), '\x02'},
        {"credentials offered, none needed", Credentials("bob", "secret"), u"127.0.0.5"_s,
            QByteArray("\x05\x02\x00\x02", 4), QByteArray(),
            QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x05\x00\x50", 10), '\x00'},
    };
    for (const Case& c : cases) {
        Socks5Exchange seen;
        TestServer server([&](int fd) {
            seen.greeting = test::ReadBytes(fd, c.expectedGreeting.size());
            test::SendBytes(fd, QByteArray("\x05", 1) + c.method);
            // The server's choice decides whether a login follows, not the fact that credentials
            // were offered.
            if (c.method == '\x02') {
                seen.login = test::ReadBytes(fd, c.expectedLogin.size());
                test::SendBytes(fd, QByteArray("\x01\x00", 2));
            }
            seen.request = test::ReadBytes(fd, c.expectedRequest.size());
            // A reply with a domain as bound address: its bytes must all be consumed.
            test::SendBytes(fd, QByteArray("\x05\x00\x00\x03\x04" "host" "\x12\x34", 11) + "after");
        });
        TTcpSocket socket;
        socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
        EXPECT_NO_THROW(Socks5Connect(socket, c.host, 80, c.credentials)) << c.name;
        EXPECT_EQ(seen.greeting.toHex(), c.expectedGreeting.toHex()) << c.name;
        EXPECT_EQ(seen.login.toHex(), c.expectedLogin.toHex()) << c.name;
        EXPECT_EQ(seen.request.toHex(), c.expectedRequest.toHex()) << c.name;
        // The reply takes 4 + 1 + 4 + 2 = 11 bytes. Code that assumed the 10 bytes of an IPv4
        // reply would leave one stray byte in front of this text.
        EXPECT_EQ(socket.ReadSome(100), "after") << c.name;
    }
}

TEST(Socks5, RefusalsFailTheHandshake)
{
    struct Case {
        const char* name;
        TProxyCredentials credentials;
        QByteArray methodReply;
        QByteArray loginReply;
        QByteArray connectReply;
    };
    // An empty reply means the script does not get to that step, so the handshake must fail on the
    // replies before it. The last case sends one byte of a two-byte reply.
    const std::vector<Case> cases = {
        {"no acceptable method", {}, QByteArray("\x05\xff", 2), {}, {}},
        {"user name asked but none offered", {}, QByteArray("\x05\x02", 2), {}, {}},
        {"wrong password", Credentials("bob", "bad"), QByteArray("\x05\x02", 2), QByteArray("\x01\x01", 2), {}},
        {"connection refused by target", {}, QByteArray("\x05\x00", 2), {},
            QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)},
        {"closed mid-handshake", {}, QByteArray("\x05", 1), {}, {}},
    };
    for (const Case& c : cases) {
        TestServer server([&](int fd) {
            // The greeting has 4 bytes with credentials and 3 without, as it lists one method
            // more.
            test::ReadBytes(fd, c.credentials.Use ? 4 : 3);
            test::SendBytes(fd, c.methodReply);
            if (!c.loginReply.isEmpty()) {
                // Version and name length, the name, the password length and the password: 2 + 3 +
                // 1 + 3 = 9 for bob and bad.
                test::ReadBytes(fd, 2 + c.credentials.UserName.size() + 1 + c.credentials.Password.size());
                test::SendBytes(fd, c.loginReply);
            }
            if (!c.connectReply.isEmpty()) {
                test::ReadBytes(fd, 10);
                test::SendBytes(fd, c.connectReply);
            }
        });
        TTcpSocket socket;
        socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
        try {
            Socks5Connect(socket, u"127.0.0.5"_s, 80, c.credentials);
            ADD_FAILURE() << c.name;
        } catch (const ESocketError& error) {
            EXPECT_EQ(error.Kind(), TSocketErrorKind::Proxy) << c.name;
        }
    }
}

} // namespace
} // namespace rilo
