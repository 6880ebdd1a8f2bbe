// What follows a login against a real XMPP server that speaks the service's extensions:
// pushed settings, the friend policy and a second login of the same account. Built into the
// folder's peer-test program (label "peer"), which defines RILO_PEER_TESTS; in the unit-test
// program this file is empty.

#ifdef RILO_PEER_TESTS

#include "core/dynamic_config.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"

#include "prosody_server.h"

#include "support/event_loop.h"
#include "support/prosody_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

// A client that also keeps the condition of a stream error and counts the answers about
// the friend policy and the pushed settings.
struct LoginClient : test::ProsodyClient {
    // The callbacks are registered on construction, before a test calls LogIn, so the counters and
    // the condition also cover what arrives during the login itself. They capture this, so the
    // client must stay where it is for as long as the session can fire events.
    LoginClient(const QString& folder, const peers::ProsodyServer& server, const QString& user,
        const QString& password)
        : ProsodyClient(folder, server, user, password)
    {
        // Only the name of the first child of the error tag is kept, such as conflict. A missing
        // tag or one without children leaves the string as it was, and a later stream error
        // overwrites an earlier one.
        session->RegisterCallback(u"/session"_s, [this](const QString& event, TXMLTag* tag) {
            if (event == EventSessionStreamError && tag && tag->ChildTags().Count() > 0)
                streamErrorCondition = tag->ChildTags().GetTag(0)->GetName();
        });
        // The path matches the namespace of the query and not the id or type of the iq, so the
        // tests wait for a count above zero and never for an exact number.
        session->RegisterCallback(u"/packet/iq/query[@xmlns=\"jabber:iq:friendpolicy\"]"_s,
            [this](const QString&, TXMLTag*) { ++friendPolicyAnswers; });
        session->RegisterCallback(u"/packet/iq/query[@xmlns=\"rilo:x:data\"]"_s,
            [this](const QString&, TXMLTag*) { ++configAnswers; });
    }

    QString streamErrorCondition;
    int friendPolicyAnswers = 0;
    int configAnswers = 0;
};

class JabberLoginPeerTest : public test::ProsodyClientTest {
protected:
    // This name hides the base class template, so the call below has to name the base class. Tests
    // then get a LoginClient, with its counters, without spelling out the type.
    LoginClient& AddClient(const peers::ProsodyServer& server, const QString& user, const QString& password)
    {
        return ProsodyClientTest::AddClient<LoginClient>(server, user, password);
    }
};

TEST_F(JabberLoginPeerTest, PushedSettingsReachTheDynamicConfigAfterTheRequest)
{
    peers::ProsodyOptions options;
    // These values differ from the defaults the next test expects: 12 against 7, no against true,
    // 300 against 0, 5 against 20, 90 against 60. A setting that was ignored would therefore fail
    // its check.
    options.extraConfig = "rilo_dynamic_config = { effectivenessforperiod = \"12\", reportenabled = \"no\", "
                          "rosternummax = \"300\", presencedelay = \"5\", autopatchinterval = \"90\" }\n";
    peers::ProsodyServer server(options);
    server.AddAccount("alice", "Calli0pe");
    LoginClient& client = AddClient(server, u"alice"_s, u"Calli0pe"_s);
    ASSERT_TRUE(client.LogIn()) << client.Events() << server.Log();

    TDynamicConfig& config = client.session->DynamicConfig();
    // Nothing arrives unasked.
    EXPECT_EQ(config.EffectivenessForPeriod, 7);
    config.RequestConfig();
    // The answer comes in through the event loop, so the new values can be read only once
    // PumpUntil has seen the counter rise.
    ASSERT_TRUE(PumpUntil([&] { return client.configAnswers > 0; })) << client.Events() << server.Log();
    EXPECT_EQ(config.EffectivenessForPeriod, 12);
    EXPECT_FALSE(config.ReportEnabled);
    EXPECT_EQ(config.RosterNumMax, 300);
    EXPECT_EQ(config.PresenceDelay, 5);
    EXPECT_EQ(config.AutoPatchInterval, 90);
}

TEST_F(JabberLoginPeerTest, AnAnswerWithoutSettingsKeepsTheDefaults)
{
    peers::ProsodyServer server;
    server.AddAccount("alice", "Calli0pe");
    LoginClient& client = AddClient(server, u"alice"_s, u"Calli0pe"_s);
    ASSERT_TRUE(client.LogIn()) << client.Events() << server.Log();

    TDynamicConfig& config = client.session->DynamicConfig();
    config.RequestConfig();
    // The server answers even with no settings configured. Waiting for that answer gives the
    // checks their meaning, since defaults read before it would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return client.configAnswers > 0; })) << client.Events() << server.Log();
    EXPECT_EQ(config.EffectivenessForPeriod, 7);
    EXPECT_TRUE(config.ReportEnabled);
    EXPECT_EQ(config.RosterNumMax, 0);
    EXPECT_EQ(config.PresenceDelay, 20);
    EXPECT_EQ(config.AutoPatchInterval, 60);
}

TEST_F(JabberLoginPeerTest, TheStoredFriendPolicyArrivesAfterLogin)
{
    struct Case {
        std::string user;
        int policy;
    };
    // The server's allow arrives as 1 and its refuse as 2. Carol has no entry in
    // rilo_friend_policy and must end at 0.
    const Case cases[] = {{"alice", 1}, {"bob", 2}, {"carol", 0}};
    peers::ProsodyOptions options;
    options.extraConfig = "rilo_friend_policy = { alice = \"allow\", bob = \"refuse\" }\n";
    peers::ProsodyServer server(options);
    for (const Case& c : cases) {
        server.AddAccount(c.user, "Calli0pe");
        LoginClient& client = AddClient(server, QString::fromStdString(c.user), u"Calli0pe"_s);
        // A value the login must overwrite, so that "ask" is seen to arrive as well.
        client.session->SetFriendPolicy(static_cast<TFriendPolicy>(3));
        ASSERT_TRUE(client.LogIn()) << c.user << ' ' << client.Events() << server.Log();
        // No request is made here: the login alone must bring the policy. Each account has its own
        // client whose counter starts at 0, so an answer to an earlier user cannot end this wait.
        ASSERT_TRUE(PumpUntil([&] { return client.friendPolicyAnswers > 0; })) << c.user << server.Log();
        EXPECT_EQ(static_cast<int>(client.session->FriendPolicy()), c.policy) << c.user;
    }
}

TEST_F(JabberLoginPeerTest, ASecondLoginOfTheAccountEndsTheOlderSessionWithAConflict)
{
    peers::ProsodyServer server;
    server.AddAccount("alice", "Calli0pe");
    LoginClient& older = AddClient(server, u"alice"_s, u"Calli0pe"_s);
    // The older login must be complete before the newer one starts, or it would not be settled
    // which session gets replaced.
    ASSERT_TRUE(older.LogIn()) << older.Events() << server.Log();
    LoginClient& newer = AddClient(server, u"alice"_s, u"Calli0pe"_s);
    ASSERT_TRUE(newer.LogIn()) << newer.Events() << server.Log();

    // The disconnect is the later of the two events, so once it is seen the stream error and its
    // condition are already recorded.
    ASSERT_TRUE(PumpUntil([&] { return older.events.contains(EventSessionDisconnected); }))
        << older.Events() << server.Log();
    EXPECT_TRUE(older.events.contains(EventSessionStreamError)) << older.Events();
    // indexOf gives -1 for a missing event, which would pass this comparison too. The contains
    // check above rules that out.
    EXPECT_LT(older.events.indexOf(EventSessionStreamError), older.events.indexOf(EventSessionDisconnected));
    EXPECT_EQ(older.streamErrorCondition, u"conflict"_s);
    EXPECT_FALSE(older.session->Active());

    // The newer session carries on.
    EXPECT_TRUE(newer.session->Active());
    EXPECT_TRUE(newer.session->Authenticated());
    // These negative checks carry weight because they follow the wait above: by then the server
    // has already replaced the older session.
    EXPECT_FALSE(newer.events.contains(EventSessionStreamError)) << newer.Events();
    EXPECT_FALSE(newer.events.contains(EventSessionDisconnected)) << newer.Events();
}

} // namespace
} // namespace rilo

#endif
