// The standard authenticator against a real XMPP server. Built into the folder's peer-test
// program (label "peer"), which defines RILO_PEER_TESTS; in the unit-test program this file
// is empty.

#ifdef RILO_PEER_TESTS

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"

#include "prosody_server.h"

#include "support/prosody_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Each test starts its own Prosody server, prepares accounts or options, then drives a client and
// judges the login by the events it gathered.
class JabberAuthPeerTest : public test::ProsodyClientTest {
protected:
    // A new client of the account, with the code of the last session event's error kept.
    test::ProsodyClient& UseServer(const peers::ProsodyServer& server, const QString& user, const QString& password)
    {
        // Cleared for each client, so that a code left by an earlier case cannot satisfy the next
        // check.
        lastError.clear();
        test::ProsodyClient& client = AddClient(server, user, password);
        // Listening on "/session" also hears the events below it. A tag without an error child
        // resets the code to empty, while an event without a tag leaves it as it was.
        client.session->RegisterCallback(u"/session"_s, [this](const QString&, TXMLTag* tag) {
            if (tag)
                lastError = tag->FirstChild(u"error"_s) ? tag->FirstChild(u"error"_s)->GetAttr(u"code"_s) : QString();
        });
        return client;
    }

    QString lastError;
};

TEST_F(JabberAuthPeerTest, LogsInWithTheDigestOfTheStreamIdAndPassword)
{
    peers::ProsodyServer server;
    server.AddAccount("alice", "Calli0pe");
    test::ProsodyClient& alice = UseServer(server, u"alice"_s, u"Calli0pe"_s);

    ASSERT_TRUE(alice.LogIn()) << alice.Events() << server.Log();
    // Ask is also what a session holds before any policy answer has arrived.
    EXPECT_EQ(alice.session->FriendPolicy(), TFriendPolicy::Ask);
}

TEST_F(JabberAuthPeerTest, RefusesAWrongPasswordAndAnUnknownAccount)
{
    struct Case {
        QString user;
        QString password;
    };
    peers::ProsodyServer server;
    server.AddAccount("alice", "Calli0pe");
    // A wrong password and an unknown name must look the same to the client: both end in code 401.
    const Case cases[] = {
        {u"alice"_s, u"calliope"_s},
        {u"nobody"_s, u"Calli0pe"_s},
    };
    for (const Case& c : cases) {
        test::ProsodyClient& client = UseServer(server, c.user, c.password);
        EXPECT_FALSE(client.LogIn()) << c.user.toStdString() << ' ' << client.Events();
        // A false LogIn could also mean that no answer came in time, so this makes sure the
        // attempt really ended.
        ASSERT_TRUE(client.LoginEnded()) << client.Events() << server.Log();
        EXPECT_TRUE(client.Has(EventSessionAuthError)) << c.user.toStdString() << ' ' << client.Events();
        EXPECT_FALSE(client.Has(EventSessionAuthenticated));
        EXPECT_EQ(lastError, u"401"_s);
        EXPECT_FALSE(client.session->Authenticated());
    }
}

TEST_F(JabberAuthPeerTest, RegistersANewAccountAndLogsIntoIt)
{
    peers::ProsodyOptions options;
    // Prosody takes in-band registrations only when they are allowed, and the zero interval keeps
    // its rate limit out of the test.
    options.extraModules = {"register"};
    options.extraConfig = "allow_registration = true\nmin_seconds_between_registrations = 0\n";
    peers::ProsodyServer server(options);
    test::ProsodyClient& client = UseServer(server, u"newcomer"_s, u"Fresh-pass1"_s);

    client.Connect();
    // The digest login of an account that does not exist yet is refused first.
    ASSERT_TRUE(client.WaitForAny({EventSessionAuthError, EventSessionAuthenticated}))
        << client.Events() << server.Log();
    ASSERT_FALSE(client.session->Authenticated());
    // Without this the refusal just received would satisfy the next wait before the registration
    // had been answered.
    client.events.clear();

    client.session->RegisterAccount();
    // The failure events are awaited as well, so a refused registration ends the wait at once and
    // is reported with the server's log.
    ASSERT_TRUE(client.WaitForAny({EventSessionAuthenticated, EventSessionAuthError, EventSessionRegError,
        EventSessionNoAccount, EventSessionDisconnected}))
        << client.Events() << server.Log();
    EXPECT_TRUE(client.Has(EventSessionAuthenticated)) << client.Events() << server.Log();
    EXPECT_TRUE(client.session->Authenticated());
}

} // namespace
} // namespace rilo

#endif
