/*
 * Checks the Prosody fixture from a client's side: the tests start servers of their own, connect
 * to port 80 and search the raw replies for the attributes that matter. A login always needs an
 * opened stream first, and its outcome is read from the type of the answer, result or error. As no
 * server is shared between cases, accounts and options set in one cannot influence another. The
 * later tests turn to direct TLS, servers running in parallel, and what is left after shutdown.
 */
#include "prosody_server.h"
#include "rig_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rilo::peers {
namespace {

using testing::LegacyLogin;
using testing::OpenStream;
using testing::ReadStartTagWith;

TEST(ProsodyServerTest, AnswersStreamHeaderWithFeaturesOnItsOwnAddressPort80)
{
    ProsodyServer server;
    // rfind limited to position 0 is a test for the beginning of the string.
    ASSERT_EQ(server.Host().rfind("127.0.0.", 0), 0u);
    EXPECT_NE(server.Host(), "127.0.0.1");

    RawClient client(server.Host(), 80);
    const std::string reply = OpenStream(client, server.Host());
    EXPECT_NE(reply.find("from='" + server.Host() + "'"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<stream:features>"), std::string::npos) << reply;
    // The service's login is the legacy one, and it must be offered on a plain stream.
    EXPECT_NE(reply.find("http://jabber.org/features/iq-auth"), std::string::npos) << reply;
    // No encryption is offered on the plain port: the client does not negotiate it.
    EXPECT_EQ(reply.find("starttls"), std::string::npos) << reply;
}

struct LoginCase {
    const char* name;
    const char* user;
    // Goes into the login stanza as XML text, so special characters are already escaped here,
    // whereas AddAccount receives the plain password.
    const char* password;
    // The type of the answer to the login: result when it is accepted, error when it is refused.
    const char* expectedType;
};

class ProsodyLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(ProsodyLoginTest, AccountsAreCheckedByTheServer)
{
    ProsodyServer server;
    // The special characters exercise the Lua quoting: the file holds pass word\0381\062 with \060
    // between \038 and the 1, so a digit directly follows an escape.
    server.AddAccount("123456789", "pass word&<1>");      // before the first login...
    RawClient client(server.Host(), 80);
    OpenStream(client, server.Host());
    server.AddAccount("987654321", "second");             // ...and while the server runs

    // The stream was opened before the second account existed, so that account works only if the
    // server looks it up at login and not at start or connection.
    const std::string answer = LegacyLogin(client, GetParam().user, GetParam().password);
    EXPECT_NE(answer.find(std::string("type='") + GetParam().expectedType + "'"), std::string::npos) << answer;
}

// The wrong password is the beginning of the right one, which would expose a value cut off at its
// first special character. The unknown user comes with a password that is valid for another
// account.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProsodyLoginTest,
    ::testing::Values(LoginCase {"FirstAccount", "123456789", "pass word&amp;&lt;1&gt;", "result"},
                      LoginCase {"AccountAddedWhileRunning", "987654321", "second", "result"},
                      LoginCase {"WrongPassword", "123456789", "pass word", "error"},
                      LoginCase {"UnknownAccount", "555", "second", "error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProsodyServerTest, ReplacingAnAccountChangesItsPassword)
{
    ProsodyServer server;
    server.AddAccount("42", "old");
    server.AddAccount("42", "new");
    RawClient oldClient(server.Host(), 80);
    OpenStream(oldClient, server.Host());
    EXPECT_NE(LegacyLogin(oldClient, "42", "old").find("type='error'"), std::string::npos);
    // A new connection, so that the refused login on the first one cannot affect this result.
    RawClient newClient(server.Host(), 80);
    OpenStream(newClient, server.Host());
    EXPECT_NE(LegacyLogin(newClient, "42", "new").find("type='result'"), std::string::npos);
}

TEST(ProsodyServerTest, ExtraModulesAndConfigurationReachTheServer)
{
    // One option names a module to load, the other adds a global setting that concerns
    // registration; creating an account over the stream exercises both.
    ProsodyOptions options;
    options.extraModules = {"register"};
    options.extraConfig = "allow_registration = true";
    ProsodyServer server(options);

    RawClient registering(server.Host(), 80);
    OpenStream(registering, server.Host());
    registering.Send("<iq type='set' id='reg'><query xmlns='jabber:iq:register'><username>777</username>"
                     "<password>fresh</password></query></iq>");
    EXPECT_NE(ReadStartTagWith(registering, "id='reg'").find("type='result'"), std::string::npos);

    // Logging in on a second connection shows that the registration was really stored, not merely
    // acknowledged.
    RawClient client(server.Host(), 80);
    OpenStream(client, server.Host());
    EXPECT_NE(LegacyLogin(client, "777", "fresh").find("type='result'"), std::string::npos);
}

TEST(ProsodyServerTest, RefusesUserNamesTheServerWouldNotStoreAsGiven)
{
    ProsodyServer server;
    // Each name breaks the rule in its own way: empty, an upper-case letter, and three characters
    // outside the permitted set. The check comes before any file is written, so a refusal leaves
    // nothing behind.
    for (const char* user : {"", "Upper", "a@b", "a/b", "a b"})
        EXPECT_THROW(server.AddAccount(user, "x"), PeerError) << user;
}

// The two flags are combined in all four ways, since a server may treat an unknown element
// differently before and after login.
struct AliveCase {
    const char* name;
    bool loggedIn;
    bool echo;
};

class ProsodyAliveTest : public ::testing::TestWithParam<AliveCase> {};

TEST_P(ProsodyAliveTest, AliveElementLeavesTheStreamOpen)
{
    ProsodyOptions options;
    options.aliveEcho = GetParam().echo;
    ProsodyServer server(options);
    server.AddAccount("100200300", "pw");
    RawClient client(server.Host(), 80);
    OpenStream(client, server.Host());
    if (GetParam().loggedIn) {
        ASSERT_NE(LegacyLogin(client, "100200300", "pw").find("type='result'"), std::string::npos);
    }

    // Sent twice, so that the count below can tell one echo per element from a single echo for the
    // stream.
    client.Send("<alive/>");
    client.Send("<alive/>");
    // The stream still carries stanzas after the keep-alives.
    client.Send("<iq type='get' id='after' to='" + server.Host() + "'><query xmlns='jabber:iq:version'/></iq>");
    // Stanzas on a stream are handled in order, so any echo or stream error caused by the
    // keep-alives shows up ahead of the answer to the later request.
    std::string before;
    const std::string answer = ReadStartTagWith(client, "id='after'", &before);
    EXPECT_EQ(before.find("stream:error"), std::string::npos) << before;
    EXPECT_EQ(answer.find("stream:error"), std::string::npos) << answer;

    size_t echoes = 0;
    // The element is 8 characters long, so two echoes back to back are found at 0 and 8 and give a
    // count of 2.
    for (size_t at = before.find("<alive/>"); at != std::string::npos; at = before.find("<alive/>", at + 1))
        ++echoes;
    EXPECT_EQ(echoes, GetParam().echo ? 2u : 0u) << before;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProsodyAliveTest,
                         ::testing::Values(AliveCase {"BeforeLogin", false, false},
                                           AliveCase {"AfterLogin", true, false},
                                           AliveCase {"BeforeLoginWithEcho", false, true},
                                           AliveCase {"AfterLoginWithEcho", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProsodyServerTest, DirectTlsPortPresentsACertificateThatVerifiesAgainstItsAuthority)
{
    ProsodyOptions options;
    options.directTls = true;
    ProsodyServer server(options);
    // Without directTls this path is empty, and the handshake below would have no authority to
    // check against.
    ASSERT_FALSE(server.CaFile().empty());

    RawClient client(server.Host(), 80);
    // TLS has to begin right after connecting, before the stream header, because this port speaks
    // nothing else.
    client.StartTls(server.CaFile(), server.Host());
    const std::string reply = OpenStream(client, server.Host());
    EXPECT_NE(reply.find("from='" + server.Host() + "'"), std::string::npos) << reply;
}

TEST(ProsodyServerTest, DirectTlsCertificateFailsForAnotherAuthorityOrAddress)
{
    ProsodyOptions options;
    // With the same options, each server still gets an address and an authority of its own, which
    // the checks below depend on.
    options.directTls = true;
    ProsodyServer first(options);
    ProsodyServer second(options);
    ASSERT_NE(first.Host(), second.Host());
    ASSERT_NE(first.CaFile(), second.CaFile());

    {
        // Right address, wrong authority: only the signature check can make this fail.
        RawClient client(first.Host(), 80);
        EXPECT_THROW(client.StartTls(second.CaFile(), first.Host()), PeerError);
    }
    {
        // Right authority, wrong address: the chain verifies, so the failure must come from
        // comparing the name.
        RawClient client(first.Host(), 80);
        EXPECT_THROW(client.StartTls(first.CaFile(), second.Host()), PeerError);
    }
    // The matching pair succeeds, which shows that the two failures above come from the mismatch
    // and not from a second server that is broken.
    RawClient client(second.Host(), 80);
    EXPECT_NO_THROW(client.StartTls(second.CaFile(), second.Host()));
}

TEST(ProsodyServerTest, TwoServersRunSideBySideWithTheirOwnDomainsAndAccounts)
{
    ProsodyServer first;
    ProsodyServer second;
    ASSERT_NE(first.Host(), second.Host());
    // Only the first server gets the account, so the same login must succeed there and fail on the
    // second.
    first.AddAccount("111", "one");

    RawClient toFirst(first.Host(), 80);
    RawClient toSecond(second.Host(), 80);
    EXPECT_NE(OpenStream(toFirst, first.Host()).find("from='" + first.Host() + "'"), std::string::npos);
    EXPECT_NE(OpenStream(toSecond, second.Host()).find("from='" + second.Host() + "'"), std::string::npos);
    EXPECT_NE(LegacyLogin(toFirst, "111", "one").find("type='result'"), std::string::npos);
    EXPECT_NE(LegacyLogin(toSecond, "111", "one").find("type='error'"), std::string::npos);
    EXPECT_EQ(first.Jid("111"), "111@" + first.Host());
}

TEST(ProsodyServerTest, StoppingEndsTheServerAndRemovesItsFiles)
{
    // Copied out of the inner block because both are needed when the server object may be gone.
    std::string host;
    std::string folder;
    {
        ProsodyServer server;
        host = server.Host();
        // The configuration file lies directly in the temporary folder, so its parent is the
        // folder that the destructor removes.
        folder = std::filesystem::path(server.ConfigFile()).parent_path();
        ASSERT_TRUE(std::filesystem::exists(folder));
        server.Stop();
        // Stop returns only after the process has ended, so a connection can be expected to fail
        // at once, without polling.
        EXPECT_THROW(RawClient(host, 80), PeerError);
    }
    // Checked after the block, as Stop alone keeps the files for a later Start; they go with the
    // object.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
} // namespace rilo::peers
