// The socket stream against real peers: Prosody directly and with TLS, and through the SOCKS
// and HTTP proxies of the rig. Built into its own test program (label "peer"), which defines
// RILO_SOCKET_STREAM_PEER_TESTS; in the folder's unit-test program this file is empty.

#ifdef RILO_SOCKET_STREAM_PEER_TESTS

#include "core/jabber_profile.h"
#include "core/xml_socket_stream.h"

#include "prosody_server.h"
#include "proxy_servers.h"

#include "support/event_loop.h"
#include "support/socket_stream_fixture.h"
#include "support/prosody_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::Q;

using test::PumpUntil;

// The profile, the stream, the timer and the lists of events and received text come from the
// fixture; this class adds the steps for a Prosody server.
class SocketStreamPeerTest : public test::SocketStreamFixture {
protected:
    // Sets the server's address and leaves the proxy and SSL fields of the profile alone, so a
    // test has to fill those in before calling this.
    void Open(const peers::ProsodyServer& server, TSocketStreamSettings settings = {})
    {
        profile.Server = Q(server.Host());
        profile.Host = Q(server.Host());
        profile.Port = server.Port();
        Connect(std::move(settings));
    }

    // Connects, opens the XMPP stream and waits for the server's features.
    void ExpectStreamOpens(const peers::ProsodyServer& server, TSocketStreamSettings settings = {})
    {
        Open(server, std::move(settings));
        // A failed ASSERT leaves this helper, not the test that called it, so the caller goes on
        // with its next line.
        ASSERT_TRUE(WaitEvent(u"connected"_s)) << Trace();
        // The element stays open, because an XMPP stream is one long document that lasts as long
        // as the connection.
        stream->Send(u"<stream:stream to='"_s + Q(server.Host())
            + u"' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"_s);
        ASSERT_TRUE(WaitEventStarting(u"xml:<stream:features"_s)) << Trace();
        // The server sends its stream header before the features, so once those have arrived the
        // header must already be in the list and needs no wait.
        EXPECT_TRUE(HasEventStarting(u"xml:<stream:stream"_s)) << Trace();
        EXPECT_TRUE(stream->Active());
    }
};

TEST_F(SocketStreamPeerTest, OpensAStreamDirectly)
{
    peers::ProsodyServer server;
    ExpectStreamOpens(server);
    stream->Disconnect();
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    // Closing from this side must end in a plain disconnect, without the error event that failures
    // report.
    EXPECT_FALSE(events.contains(u"commerror"_s));
}

TEST_F(SocketStreamPeerTest, OpensAStreamWithTlsVerifiedAgainstTheTestCa)
{
    peers::ProsodyOptions options;
    options.directTls = true;
    peers::ProsodyServer server(options);
    profile.Ssl = true;
    TSocketStreamSettings settings;
    settings.CaFile = Q(server.CaFile());
    ExpectStreamOpens(server, settings);
    // first() must not be called on an empty list, so this has to be an ASSERT. The status line
    // being first shows that TLS was up before any XML came in.
    ASSERT_FALSE(received.isEmpty());
    EXPECT_TRUE(received.first().startsWith(u"SSL status: "_s)) << Trace();
}

TEST_F(SocketStreamPeerTest, RefusesTlsWithoutTheTestCa)
{
    peers::ProsodyOptions options;
    options.directTls = true;
    peers::ProsodyServer server(options);
    profile.Ssl = true;
    Open(server); // the system's store does not know the test CA
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    // Comparing the whole list also proves that "connected" was not reported: the certificate is
    // refused before the stream counts as open.
    EXPECT_EQ(events, (QStringList{u"commerror"_s, u"disconnected"_s}));
}

TEST_F(SocketStreamPeerTest, OpensAStreamThroughSocksProxies)
{
    struct Case {
        const char* name;
        int type;
        bool auth;
    };
    // The numbers are cast to TJabberProxyType below, so they have to follow that enum.
    const std::vector<Case> cases = {
        {"SOCKS 4", 1, false},
        {"SOCKS 4A", 2, false},
        {"SOCKS 5", 3, false},
        {"SOCKS 5 with user name", 3, true},
    };
    peers::ProsodyServer server;
    for (const Case& c : cases) {
        // The rounds share one fixture, so events left by the last round would mix with those of
        // this one.
        events.clear();
        // Declared inside the loop so that the proxy lives until the end of the round, after
        // TearDown has closed the connection running through it.
        std::unique_ptr<peers::DanteProxy> dante;
        std::unique_ptr<peers::Socks4Proxy> socks4;
        if (c.type == 3) {
            peers::DanteOptions options;
            options.requireUser = c.auth;
            dante = std::make_unique<peers::DanteProxy>(options);
            profile.SocksHost = Q(dante->Host());
            profile.SocksPort = dante->Port();
            profile.SocksUsername = Q(dante->User());
            profile.SocksPassword = Q(dante->Password());
        } else {
            socks4 = std::make_unique<peers::Socks4Proxy>();
            profile.SocksHost = Q(socks4->Host());
            profile.SocksPort = socks4->Port();
        }
        profile.SocksType = TJabberProxyType(c.type);
        // The Dante user name and password are filled in for both SOCKS 5 rounds; this flag is
        // what differs between them.
        profile.SocksAuth = c.auth;
        ExpectStreamOpens(server);
        if (socks4) {
            const peers::Socks4Request request = socks4->WaitForRequest(1);
            EXPECT_EQ(request.port, 80) << c.name;
            // SOCKS 4A passes the host name on for the proxy to resolve, while SOCKS 4 can carry
            // just an IPv4 address. Both are compared with Host(), which therefore has to be an
            // address in text form.
            if (c.type == 2) {
                EXPECT_EQ(request.hostName, server.Host()) << c.name;
            } else {
                EXPECT_EQ(request.address, server.Host()) << c.name;
            }
        }
        // Called by hand to end the round. GoogleTest calls it again after the test body, so
        // TearDown has to stand being repeated, and Connect has to work after it.
        TearDown();
    }
}

TEST_F(SocketStreamPeerTest, OpensAStreamThroughMicroSocksAndTheHttpTunnel)
{
    peers::ProsodyServer server;
    {
        peers::MicroSocksProxy socks;
        profile.SocksType = ProxySocks5;
        profile.SocksHost = Q(socks.Host());
        profile.SocksPort = socks.Port();
        profile.SocksAuth = true;
        profile.SocksUsername = Q(socks.User());
        profile.SocksPassword = Q(socks.Password());
        ExpectStreamOpens(server);
        // The connection has to go before the block ends and takes the proxy with it, or the
        // stream would see its peer vanish.
        TearDown();
    }
    events.clear();
    peers::TinyProxy http;
    // SocksAuth is still true from the SOCKS part, so the user name and password below are used
    // for the tunnel as well.
    profile.SocksType = ProxyHttpConnect;
    profile.SocksHost = Q(http.Host());
    profile.SocksPort = http.Port();
    profile.SocksUsername = Q(http.User());
    profile.SocksPassword = Q(http.Password());
    ExpectStreamOpens(server);
}

TEST_F(SocketStreamPeerTest, ProxyRefusalsFailTheConnection)
{
    peers::ProsodyServer server;
    struct Case {
        const char* name;
        int type;
    };
    // The user names are the proxies' real ones and just the password is wrong, so a refusal comes
    // from the login and not from an unknown user.
    for (const Case& c : std::vector<Case>{{"HTTP tunnel with a wrong password", 4}, {"SOCKS 5 with a wrong password", 3}}) {
        events.clear();
        std::unique_ptr<peers::TinyProxy> http;
        std::unique_ptr<peers::MicroSocksProxy> socks;
        if (c.type == 4) {
            http = std::make_unique<peers::TinyProxy>();
            profile.SocksHost = Q(http->Host());
            profile.SocksPort = http->Port();
            profile.SocksUsername = Q(http->User());
        } else {
            socks = std::make_unique<peers::MicroSocksProxy>();
            profile.SocksHost = Q(socks->Host());
            profile.SocksPort = socks->Port();
            profile.SocksUsername = Q(socks->User());
        }
        profile.SocksType = TJabberProxyType(c.type);
        profile.SocksAuth = true;
        profile.SocksPassword = u"wrong"_s;
        Open(server);
        ASSERT_TRUE(WaitEvent(u"disconnected"_s)) << c.name;
        // An exact list: the error comes first, then the disconnect, and no "connected", although
        // the proxy itself was reachable.
        EXPECT_EQ(events, (QStringList{u"commerror"_s, u"disconnected"_s})) << c.name;
        TearDown();
    }
}

TEST_F(SocketStreamPeerTest, ServerClosingTheStreamEndsIt)
{
    peers::ProsodyServer server;
    ExpectStreamOpens(server);
    // Here the other side ends the connection. The test waits for the disconnect and leaves open
    // whether an error event comes before it.
    server.Stop();
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    EXPECT_FALSE(stream->Active());
}

TEST_F(SocketStreamPeerTest, KeepAliveBothWays)
{
    peers::ProsodyOptions options;
    options.aliveEcho = true;
    peers::ProsodyServer server(options);
    ExpectStreamOpens(server);
    // In mode 1 the next timer tick sends the <alive/> tag; a stream starts out this way, before
    // it knows whether the server answers.
    EXPECT_EQ(stream->AliveMode(), 1);
    timer->Fire(); // "<alive/>": the server answers in kind
    // The mode drops to 0 when the server's answer arrives, which takes a round trip, so the event
    // loop has to run meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return stream->AliveMode() == 0; }));
    // The answer is used up by the stream itself and must not reach the receiver as an XML event.
    EXPECT_FALSE(HasEventStarting(u"xml:<alive"_s)) << Trace();
    timer->Fire(); // four blanks now; the stream stays open and still answers
    stream->Send(u"<alive/>"_s);
    // Blanks get no visible answer, so a tag sent by hand shows that the server still replies: the
    // first answer plus this one make two. The pieces are joined before counting because a tag may
    // arrive split over two reads.
    ASSERT_TRUE(PumpUntil([&] { return received.join(QString()).count(u"<alive/>"_s) >= 2; })) << Trace();
    EXPECT_TRUE(stream->Active());
    EXPECT_FALSE(events.contains(u"disconnected"_s));
}

} // namespace
} // namespace rilo

#endif // RILO_SOCKET_STREAM_PEER_TESTS
