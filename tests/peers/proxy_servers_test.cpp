/*
 * Runs real client streams through each kind of proxy to a Prosody server and checks what is
 * relayed and what is refused. The parameterized tests hand a kind name to Tunnel, which starts
 * the matching proxy, does its handshake and returns a connected client, on which the test then
 * opens a stream or starts TLS. Tunnel passes the proxy back through a shared pointer, because the
 * connection lasts only as long as the proxy runs. The remaining tests build their proxies
 * directly to try wrong credentials and several servers at once.
 */
#include "prosody_server.h"
#include "proxy_servers.h"
#include "rig_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace rilo::peers {
namespace {

using testing::OpenStream;

// A shared_ptr made for the real type still runs the right destructor after it is turned into
// shared_ptr<void>, which lets Tunnel hand back proxies of unrelated classes.
template<typename Proxy, typename Options>
std::shared_ptr<Proxy> Start(Options options)
{
    return std::make_shared<Proxy>(std::move(options));
}

std::unique_ptr<RawClient> ConnectTo(const std::string& host, uint16_t port)
{
    return std::make_unique<RawClient>(host, port);
}

class ProxyRelayTest : public ::testing::TestWithParam<const char*> {};

// Opens a tunnel through the named proxy to the server; the client's next bytes go to the server.
std::unique_ptr<RawClient> Tunnel(const std::string& kind, const ProsodyServer& server, std::shared_ptr<void>& keep)
{
    // Must be IPv4 text, as the SOCKS handshakes in RawClient turn it into four address bytes and
    // throw on a name.
    const std::string host = server.Host();
    if (kind == "DanteSocks4" || kind == "DanteSocks5" || kind == "DanteSocks5WithUser") {
        DanteOptions options;
        options.requireUser = kind == "DanteSocks5WithUser";
        auto proxy = Start<DanteProxy>(options);
        // Keeps the proxy running after the return. Otherwise the local pointer would be the last
        // one, and the tunnel would end with this function.
        keep = proxy;
        auto client = ConnectTo(proxy->Host(), proxy->Port());
        if (kind == "DanteSocks4")
            EXPECT_EQ(client->Socks4Connect(host, 80, "anyone", false), 90);
        else
            EXPECT_EQ(client->Socks5Connect(host, 80, proxy->User(), proxy->Password()), 0);
        return client;
    }
    if (kind == "MicroSocks5" || kind == "MicroSocks5WithUser") {
        MicroSocksOptions options;
        // The options name a user by default, so the kind without authentication has to clear it.
        if (kind == "MicroSocks5")
            options.user.clear();
        auto proxy = Start<MicroSocksProxy>(options);
        keep = proxy;
        auto client = ConnectTo(proxy->Host(), proxy->Port());
        EXPECT_EQ(client->Socks5Connect(host, 80, proxy->User(), proxy->Password()), 0);
        return client;
    }
    if (kind == "Socks4" || kind == "Socks4A") {
        auto proxy = Start<Socks4Proxy>(Socks4Options {});
        keep = proxy;
        auto client = ConnectTo(proxy->Host(), proxy->Port());
        EXPECT_EQ(client->Socks4Connect(host, 80, "someone", kind == "Socks4A"), 90);
        // The proxy was started just above and has seen a single request, hence number 1.
        const Socks4Request request = proxy->WaitForRequest(1);
        EXPECT_EQ(request.userId, "someone");
        EXPECT_EQ(request.port, 80);
        // A SOCKS 4 request fills address and a 4A request fills hostName. The 4A name sent here
        // is the server's address as text, so both kinds expect the same value, and the check
        // after this one wants the other field empty.
        EXPECT_EQ(kind == "Socks4A" ? request.hostName : request.address, host);
        EXPECT_EQ(kind == "Socks4A" ? request.address : request.hostName, "");
        return client;
    }
    if (kind == "TinyProxyConnect" || kind == "TinyProxyConnectWithUser") {
        TinyProxyOptions options;
        if (kind == "TinyProxyConnect")
            options.user.clear();
        auto proxy = Start<TinyProxy>(options);
        keep = proxy;
        auto client = ConnectTo(proxy->Host(), proxy->Port());
        const std::string status = client->HttpConnect(host, 80, proxy->User(), proxy->Password());
        // The blanks around the number make it match as the status code, as in "HTTP/1.0 200 OK",
        // and not as part of a longer number.
        EXPECT_NE(status.find(" 200 "), std::string::npos) << status;
        return client;
    }
    // Marks the test as failed but does not stop it; the callers' ASSERT_TRUE on the client does
    // that before the null pointer is used.
    ADD_FAILURE() << "unknown proxy kind " << kind;
    return nullptr;
}

TEST_P(ProxyRelayTest, RelaysAClientStreamToTheServer)
{
    // The order of these locals matters: they are destroyed in reverse, so the client closes
    // first, then the proxy stops, then the server.
    ProsodyServer server;
    std::shared_ptr<void> proxy;
    auto client = Tunnel(GetParam(), server, proxy);
    ASSERT_TRUE(client);
    const std::string reply = OpenStream(*client, server.Host());
    EXPECT_NE(reply.find("from='" + server.Host() + "'"), std::string::npos) << reply;
}

// The kind string both picks the branch in Tunnel and ends the test's name, as in
// Kinds/ProxyRelayTest.RelaysAClientStreamToTheServer/Socks4A. GoogleTest wants such names unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, ProxyRelayTest,
                         ::testing::Values("DanteSocks4", "DanteSocks5", "DanteSocks5WithUser", "MicroSocks5",
                                           "MicroSocks5WithUser", "Socks4", "Socks4A", "TinyProxyConnect",
                                           "TinyProxyConnectWithUser"),
                         [](const auto& info) { return std::string(info.param); });

class ProxyTlsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProxyTlsTest, CarriesTlsStartedAfterTheProxyHandshake)
{
    ProsodyOptions options;
    options.directTls = true;
    ProsodyServer server(options);
    std::shared_ptr<void> proxy;
    auto client = Tunnel(GetParam(), server, proxy);
    ASSERT_TRUE(client);
    // TLS starts right behind the proxy's answer, with no stream text before it. StartTls throws
    // if the handshake has left unread bytes, so this also checks that the answer was consumed
    // whole.
    client->StartTls(server.CaFile(), server.Host());
    EXPECT_NE(OpenStream(*client, server.Host()).find("<stream:features>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProxyTlsTest,
                         ::testing::Values("DanteSocks5WithUser", "Socks4A", "TinyProxyConnectWithUser"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ProxyCredentialsTest, SocksServersRefuseAWrongPassword)
{
    ProsodyServer server;
    DanteOptions danteOptions;
    danteOptions.requireUser = true;
    DanteProxy dante(danteOptions);
    MicroSocksProxy micro;
    // An empty user would make Socks5Connect offer no authentication, and the -1 below would then
    // say nothing about the password.
    ASSERT_FALSE(dante.User().empty());
    ASSERT_FALSE(micro.User().empty());

    RawClient toDante(dante.Host(), dante.Port());
    EXPECT_EQ(toDante.Socks5Connect(server.Host(), 80, dante.User(), dante.Password() + "x"), -1);
    RawClient toMicro(micro.Host(), micro.Port());
    EXPECT_EQ(toMicro.Socks5Connect(server.Host(), 80, micro.User(), micro.Password() + "x"), -1);
    // Without any authentication the servers that require a user refuse too.
    RawClient anonymous(micro.Host(), micro.Port());
    EXPECT_EQ(anonymous.Socks5Connect(server.Host(), 80, "", ""), -1);
}

TEST(ProxyCredentialsTest, HttpProxyRefusesATunnelWithoutTheRightCredentials)
{
    ProsodyServer server;
    TinyProxy proxy;
    // The empty password stands for a client that sends no credentials at all: the user is left
    // empty too, so HttpConnect adds no authorization headers. The second round sends the right
    // user with a password that is one character too long.
    for (const std::string& password : {std::string(), proxy.Password() + "x"}) {
        RawClient client(proxy.Host(), proxy.Port());
        const std::string status =
            client.HttpConnect(server.Host(), 80, password.empty() ? "" : proxy.User(), password);
        EXPECT_EQ(status.find(" 200 "), std::string::npos) << status;
        EXPECT_TRUE(status.find(" 401 ") != std::string::npos || status.find(" 407 ") != std::string::npos) << status;
    }
}

TEST(ProxyCredentialsTest, Socks4ServerGrantsOnlyItsUserIdWhenOneIsSet)
{
    ProsodyServer server;
    Socks4Options options;
    options.userId = "alice";
    Socks4Proxy proxy(options);
    RawClient wrong(proxy.Host(), proxy.Port());
    EXPECT_EQ(wrong.Socks4Connect(server.Host(), 80, "bob", false), 91);
    // Refused requests are numbered as well, and the count runs on over separate connections:
    // bob's is 1 and alice's is 2.
    EXPECT_FALSE(proxy.WaitForRequest(1).granted);
    RawClient right(proxy.Host(), proxy.Port());
    EXPECT_EQ(right.Socks4Connect(server.Host(), 80, "alice", true), 90);
    EXPECT_TRUE(proxy.WaitForRequest(2).granted);
}

TEST(ProxyServersTest, TwoProxiesOfEachKindRunSideBySide)
{
    // All four proxies are alive at the same time, so a port or a working folder used twice would
    // show up here.
    ProsodyServer server;
    DanteProxy dante1;
    DanteProxy dante2;
    TinyProxy tiny1;
    TinyProxy tiny2;
    EXPECT_NE(dante1.Port(), dante2.Port());
    EXPECT_NE(tiny1.Port(), tiny2.Port());

    for (const DanteProxy* dante : {&dante1, &dante2}) {
        RawClient client(dante->Host(), dante->Port());
        ASSERT_EQ(client.Socks5Connect(server.Host(), 80, "", ""), 0);
        EXPECT_NE(OpenStream(client, server.Host()).find("<stream:features>"), std::string::npos);
    }
    for (const TinyProxy* tiny : {&tiny1, &tiny2}) {
        // Each tinyproxy made its own random password, so the login has to come from the same
        // object as the port.
        RawClient client(tiny->Host(), tiny->Port());
        ASSERT_NE(client.HttpConnect(server.Host(), 80, tiny->User(), tiny->Password()).find(" 200 "),
                  std::string::npos);
        EXPECT_NE(OpenStream(client, server.Host()).find("<stream:features>"), std::string::npos);
    }
}

} // namespace
} // namespace rilo::peers
