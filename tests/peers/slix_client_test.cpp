// The slixmpp test client against the test server alone, and the server module's roster,
// privacy and invisibility extensions as an independent client sees them.

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

namespace rilo::peers {
namespace {

// The type tells a push from the answer to FetchRoster, which also carries the roster namespace
// but is a "result".
bool IsPush(const SlixStanza& stanza)
{
    return stanza.name == "iq" && stanza.type == "set" && stanza.Contains("jabber:iq:roster");
}

// Two accounts that are each other's contacts, both ways.
class SlixPairTest : public ::testing::Test {
protected:
    // Accounts and rosters are in place before a test logs anyone in. Alice's item carries a group
    // and a mobile number because the roster test reads both back.
    void SetUp() override
    {
        server.AddAccount("alice", "Al1ce");
        server.AddAccount("bob", "B0b");
        server.SetRoster("alice", {{.jid = server.Jid("bob"), .name = "Bob", .groups = {"Friends"}, .mobile = "13800000000"}});
        server.SetRoster("bob", {{.jid = server.Jid("alice"), .name = "Alice"}});
    }

    // A new server for each test. As a fixture member it outlives the clients, which are locals of
    // the test body.
    ProsodyServer server;
};

TEST_F(SlixPairTest, LogsInWithItsOwnResourceAndExchangesStanzas)
{
    SlixClient alice(server, "alice", "Al1ce", {.resource = "desk"});
    SlixClient bob(server, "bob", "B0b");
    EXPECT_EQ(alice.FullJid(), server.Jid("alice") + "/desk");
    EXPECT_EQ(bob.BareJid(), server.Jid("bob"));

    // Taken before the send, so the wait below considers only stanzas that arrive after this
    // point.
    const size_t mark = bob.Mark();
    alice.SendMessage(bob.FullJid(), "chat", "hello <bob> & co", "m1");
    const SlixStanza message = bob.WaitFor([](const SlixStanza& s) { return s.name == "message"; }, "the chat", mark);
    EXPECT_EQ(message.type, "chat");
    EXPECT_EQ(message.id, "m1");
    EXPECT_EQ(message.from, alice.FullJid());
    // The body was given as plain text, so its angle brackets and ampersand must come back as
    // entities and not as markup.
    EXPECT_TRUE(message.Contains("hello &lt;bob&gt; &amp; co")) << message.xml;

    // A raw stanza goes out as written; an iq comes back with its answer.
    const SlixStanza version = alice.Iq("get", server.Host(), "<query xmlns='jabber:iq:version'/>");
    EXPECT_EQ(version.type, "result");
    EXPECT_TRUE(version.Contains("<name>Prosody</name>")) << version.xml;
    // A namespace nobody handles: the error comes back as an ordinary stanza, and Iq does not
    // throw.
    const SlixStanza unknown = alice.Iq("get", server.Host(), "<query xmlns='rilo:unknown'/>");
    EXPECT_EQ(unknown.type, "error");
}

TEST_F(SlixPairTest, PresenceReachesSubscribedContactsWithPriorityShowAndStatus)
{
    SlixClient bob(server, "bob", "B0b");
    // Bob must be available before alice announces herself, since a server delivers contact
    // presence only to available sessions.
    bob.SendPresence({});
    SlixClient alice(server, "alice", "Al1ce");
    const size_t mark = bob.Mark();
    alice.SendPresence({.show = "away", .status = "out", .priority = 7});
    // Matching on the full JID keeps bob's own presence, which the server may send back to him,
    // from being taken for alice's.
    const SlixStanza presence = bob.WaitFor(
        [&](const SlixStanza& s) { return s.name == "presence" && s.from == alice.FullJid(); }, "alice's presence", mark);
    EXPECT_TRUE(presence.Contains("<show>away</show>")) << presence.xml;
    EXPECT_TRUE(presence.Contains("<status>out</status>")) << presence.xml;
    EXPECT_TRUE(presence.Contains("<priority>7</priority>")) << presence.xml;
}

TEST_F(SlixPairTest, AnswersDeliveryRequestsAndSubscriptionsOnlyWhenTold)
{
    SlixClient alice(server, "alice", "Al1ce");
    SlixClient bob(server, "bob", "B0b");
    // The sender is part of the match because the requests alice sends carry an event element too;
    // only bob's messages count as answers.
    auto isEventFromBob = [&](const SlixStanza& s) {
        return s.name == "message" && s.from == bob.FullJid() && s.Contains("jabber:x:event");
    };

    alice.SendMessage(bob.FullJid(), "chat", "first", "d1", true);
    // The first message has to reach bob while answering is still off. Without this wait the
    // switch could come first and d1 would be answered as well.
    bob.WaitFor([](const SlixStanza& s) { return s.id == "d1"; }, "the first message");
    bob.AnswerDeliveries(true);
    alice.SendMessage(bob.FullJid(), "chat", "second", "d2", true);
    bob.WaitForReports("delivered-sent", 1);
    // No mark is given, so alice's whole history is searched. Had bob answered d1, that earlier
    // answer would be found here and fail the d2 check.
    const SlixStanza answer = alice.WaitFor(isEventFromBob, "the delivery answer");
    EXPECT_TRUE(answer.Contains("<id>d2</id>")) << answer.xml;
    EXPECT_TRUE(answer.Contains("<delivered")) << answer.xml;
    // The first request went unanswered.
    for (const auto& stanza : alice.Stanzas())
        EXPECT_FALSE(isEventFromBob(stanza) && stanza.Contains("<id>d1</id>")) << stanza.xml;
    ASSERT_EQ(bob.Reports("delivered-sent").size(), 1u);

    server.AddAccount("carol", "C4rol");
    SlixClient carol(server, "carol", "C4rol");
    carol.FetchRoster(); // the server tells only sessions that fetched the roster
    carol.SendPresence({});
    // Switched on before carol asks, so her request already finds the script accepting.
    bob.AcceptSubscriptions(true);
    bob.SendPresence({});
    carol.SendPresence({.to = bob.BareJid(), .type = "subscribe"});
    bob.WaitForReports("subscription-accepted", 1);
    carol.WaitFor([&](const SlixStanza& s) { return s.name == "presence" && s.type == "subscribed"; },
                  "bob's acceptance");
    // Subscription requests go out under the bare JID, so the report names carol without her
    // resource.
    EXPECT_EQ(bob.Reports("subscription-accepted").front().at("from"), carol.BareJid());
}

TEST(SlixClientTest, AWrongPasswordFailsTheFixtureWithTheReason)
{
    ProsodyServer server;
    server.AddAccount("dave", "right");
    try {
        // The constructor itself must throw; FAIL is reached only when the login unexpectedly
        // succeeds.
        SlixClient dave(server, "dave", "wrong");
        FAIL() << "logged in with a wrong password";
    } catch (const PeerError& error) {
        // The reason comes from the script's "error" report, which the constructor puts into its
        // exception.
        EXPECT_NE(std::string(error.what()).find("login refused"), std::string::npos) << error.what();
    }
}

TEST(SlixClientTest, AMissingInterpreterFailsWithAMessageNamingTheInstallScript)
{
    ProsodyServer server;
    server.AddAccount("dave", "right");
    try {
        SlixClient dave(server, "dave", "right", {.program = "/nonexistent/python3"});
        FAIL() << "started without its interpreter";
    } catch (const PeerError& error) {
        // The hint about the install script is added only when the wait for the login itself
        // fails. A refused login, as in the test above, reports its reason instead.
        EXPECT_NE(std::string(error.what()).find("tools/install-deps.sh"), std::string::npos) << error.what();
    }
}

// Follows one contact, erin, through adding, changing, reading back from a second session and
// removal. Each change is checked in the push the server sends, not just in the answer to the set.
TEST_F(SlixPairTest, TheRosterKeepsTheServicesItemAttributes)
{
    SlixClient alice(server, "alice", "Al1ce");
    const SlixStanza stored = alice.FetchRoster();
    EXPECT_TRUE(stored.Contains("mobile=\"13800000000\"")) << stored.xml;
    EXPECT_TRUE(stored.Contains("<group>Friends</group>")) << stored.xml;

    // A set with the extras is pushed with them, and a later set without mobile drops it
    // while the action stays.
    size_t mark = alice.Mark();
    // An empty addressee leaves out the "to" attribute, which makes the request one for alice's
    // own account.
    const SlixStanza set = alice.Iq("set", {},
        "<query xmlns='jabber:iq:roster'><item jid='" + server.Jid("erin")
            + "' name='Erin' mobile='139' alias='E' action='deny'><group>Work</group></item></query>");
    ASSERT_EQ(set.type, "result") << set.xml;
    SlixStanza push = alice.WaitFor(IsPush, "the push of erin", mark);
    EXPECT_TRUE(push.Contains("mobile=\"139\"") && push.Contains("alias=\"E\"") && push.Contains("action=\"deny\""))
        << push.xml;
    // Adding an item does not subscribe to anyone's presence, so the new contact starts with
    // "none".
    EXPECT_TRUE(push.Contains("subscription=\"none\"")) << push.xml;

    // The mark moves forward before each change; otherwise WaitFor would return the first push of
    // erin again.
    mark = alice.Mark();
    ASSERT_EQ(alice.Iq("set", {}, "<query xmlns='jabber:iq:roster'><item jid='" + server.Jid("erin")
                                      + "' name='Erin B'/></query>").type,
              "result");
    push = alice.WaitFor(IsPush, "the second push of erin", mark);
    EXPECT_TRUE(push.Contains("name=\"Erin B\"")) << push.xml;
    // A set replaces the name and mobile, so leaving mobile out removes it. The action is kept
    // although this item does not mention it either.
    EXPECT_FALSE(push.Contains("mobile=")) << push.xml;
    EXPECT_TRUE(push.Contains("action=\"deny\"")) << push.xml;

    // A second session of the account reads the same back.
    SlixClient again(server, "alice", "Al1ce", {.resource = "other"});
    const SlixStanza roster = again.FetchRoster();
    EXPECT_TRUE(roster.Contains("jid=\"" + server.Jid("erin") + "\"")) << roster.xml;
    EXPECT_TRUE(roster.Contains("action=\"deny\"")) << roster.xml;

    // Removal still goes through the stock handler.
    mark = alice.Mark();
    ASSERT_EQ(alice.Iq("set", {}, "<query xmlns='jabber:iq:roster'><item jid='" + server.Jid("erin")
                                      + "' subscription='remove'/></query>").type,
              "result");
    push = alice.WaitFor(IsPush, "the removal push", mark);
    EXPECT_TRUE(push.Contains("subscription=\"remove\"")) << push.xml;
}

// One request and the state it leaves on both rosters. "deny" marks a contact the owner has
// denied, "block" one who has denied the owner, "stop" stands for both at once and "allow" for
// neither.
struct PrivacyStep {
    const char* who;          // "alice" or "bob" asks
    const char* action;       // what is asked
    const char* ownAction;    // the asker's item of the other afterwards
    const char* otherAction;  // the other's item of the asker afterwards
};

TEST_F(SlixPairTest, PrivacyActionsAreTakenByTheServerAndMarkBothSides)
{
    SlixClient alice(server, "alice", "Al1ce");
    SlixClient bob(server, "bob", "B0b");
    // Both sessions fetch their rosters first, because pushes go only to sessions that have done
    // so.
    alice.FetchRoster();
    bob.FetchRoster();
    // The rows build on each other and must stay in this order. After both have denied, alice's
    // allow lifts only her own half: bob's denial remains, so her item reads "block" and his
    // "deny". Bob's allow then clears the rest.
    const PrivacyStep steps[] = {
        {"alice", "deny", "deny", "block"},
        {"bob", "deny", "stop", "stop"},
        {"alice", "allow", "block", "deny"},
        {"bob", "allow", "allow", "allow"},
    };
    for (const auto& step : steps) {
        SlixClient& asker = std::string(step.who) == "alice" ? alice : bob;
        // Compares addresses, so the other client is always the one that is not asking.
        SlixClient& other = &asker == &alice ? bob : alice;
        const std::string context = std::string(step.who) + " " + step.action;
        // Both marks are taken before the request, so pushes from earlier steps count neither as
        // the expected push nor as an unwanted one.
        const size_t otherMark = other.Mark();
        const size_t askerMark = asker.Mark();
        const SlixStanza answer = asker.Iq("set", other.BareJid(),
            "<query xmlns='jabber:iq:privacy'><item type='jid' action='" + std::string(step.action) + "' value='"
                + other.BareJid() + "'/></query>");
        EXPECT_EQ(answer.type, "result") << context << answer.xml;
        // The request is addressed to the contact, yet the answer comes from the host: the server
        // took it itself.
        EXPECT_EQ(answer.from, server.Host()) << context;
        EXPECT_TRUE(answer.Contains("jid=\"" + other.BareJid() + "\"")) << context << answer.xml;
        EXPECT_TRUE(answer.Contains("action=\"" + std::string(step.ownAction) + "\"")) << context << answer.xml;
        // Not routed to the contact: only the push arrives there.
        const SlixStanza push = other.WaitFor(IsPush, "the push after " + context, otherMark);
        EXPECT_TRUE(push.Contains("jid=\"" + asker.BareJid() + "\"")) << context << push.xml;
        EXPECT_TRUE(push.Contains("action=\"" + std::string(step.otherAction) + "\"")) << context << push.xml;
        // Looked up after the push has arrived, among the stanzas bob or alice received since this
        // step began.
        EXPECT_FALSE(other.Find([](const SlixStanza& s) { return s.Contains("jabber:iq:privacy"); }, otherMark))
            << context;
        // The asker learns its new item from the answer itself, so no push is expected on its
        // side.
        EXPECT_FALSE(asker.Find(IsPush, askerMark)) << context;
    }
    // What is stored is what a new session reads.
    SlixClient again(server, "bob", "B0b", {.resource = "again"});
    EXPECT_TRUE(again.FetchRoster().Contains("action=\"allow\""));
}

// Each request breaks one condition: "block" is a state that results from a denial and cannot be
// asked for, "group" is not a JID item, and the third names carol while being addressed to bob.
// The last request is alice denying herself.
TEST_F(SlixPairTest, APrivacyRequestOtherThanAJidDenyOrAllowIsRefused)
{
    SlixClient alice(server, "alice", "Al1ce");
    const std::string bob = server.Jid("bob");
    const std::string bad[] = {
        "<item type='jid' action='block' value='" + bob + "'/>",
        "<item type='group' action='deny' value='" + bob + "'/>",
        "<item type='jid' action='deny' value='" + server.Jid("carol") + "'/>",
    };
    for (const auto& item : bad) {
        const SlixStanza answer = alice.Iq("set", bob, "<query xmlns='jabber:iq:privacy'>" + item + "</query>");
        EXPECT_EQ(answer.type, "error") << item;
    }
    EXPECT_EQ(alice.Iq("set", alice.BareJid(), "<query xmlns='jabber:iq:privacy'><item type='jid' action='deny' value='"
                                                   + alice.BareJid() + "'/></query>").type,
              "error");
}

TEST_F(SlixPairTest, AnInvisibleSessionGetsMessagesAndSeesContactsWhileTheySeeItOffline)
{
    SlixClient bob(server, "bob", "B0b");
    bob.FetchRoster();
    // Bob is available before alice logs in, so there is a presence for her invisible session to
    // receive.
    bob.SendPresence({.status = "here"});
    SlixClient alice(server, "alice", "Al1ce");
    const SlixStanza roster = alice.FetchRoster();
    ASSERT_EQ(roster.type, "result");
    // Sent in place of the usual first presence, so this session has at no point been visible to
    // bob.
    alice.SendPresence({.type = "invisible"});

    // Alice's probe brought bob's presence; bob heard nothing of alice.
    alice.WaitFor([&](const SlixStanza& s) { return s.name == "presence" && s.from == bob.FullJid(); },
                  "bob's presence");
    // The lambda runs at once; it keeps its mark local and lets the result be const. A message to
    // the bare JID arrives only if the server counts the invisible session as one that can take
    // messages.
    const SlixStanza toBare = [&] {
        const size_t mark = alice.Mark();
        bob.SendMessage(alice.BareJid(), "chat", "to the bare JID", "b1");
        return alice.WaitFor([](const SlixStanza& s) { return s.id == "b1"; }, "the message to the bare JID", mark);
    }();
    EXPECT_EQ(toBare.type, "chat");
    // A roster change still reaches the invisible session.
    size_t mark = alice.Mark();
    alice.Iq("set", {}, "<query xmlns='jabber:iq:roster'><item jid='" + bob.BareJid() + "' name='Bobby'/></query>");
    alice.WaitFor(IsPush, "the roster push", mark);

    // Bob logging in again with a new session probes alice: she stays offline for him.
    SlixClient bob2(server, "bob", "B0b", {.resource = "second"});
    bob2.FetchRoster();
    bob2.SendPresence({});
    // The marker: alice's directed presence comes after anything her session answered.
    alice.SendPresence({.to = bob2.FullJid(), .status = "just for you"});
    const SlixStanza directed = bob2.WaitFor(
        [&](const SlixStanza& s) { return s.name == "presence" && s.Contains("just for you"); }, "the directed presence");
    EXPECT_EQ(directed.from, alice.FullJid());
    // Presence without a type means available, so this one contact session may see her while the
    // others do not.
    EXPECT_EQ(directed.type, "");
    // Whatever the server sent bob's first session before this answer has arrived by now.
    bob.Iq("get", server.Host(), "<ping xmlns='urn:xmpp:ping'/>");
    // Checks all presence from alice that either session holds, leaving out the directed one by
    // its exact text. Having received none at all passes too; what must not appear is an available
    // presence.
    for (const SlixClient* seer : {&bob, &bob2}) {
        for (const auto& stanza : seer->Stanzas()) {
            if (stanza.name == "presence" && stanza.from == alice.FullJid() && stanza.xml != directed.xml) {
                EXPECT_EQ(stanza.type, "unavailable") << stanza.xml;
            }
        }
    }

    // Visible again: the contacts see her, without a second probe of them.
    mark = bob.Mark();
    alice.SendPresence({.status = "visible"});
    // An empty type is required, so an "unavailable" that arrives after the mark cannot satisfy
    // the wait.
    const SlixStanza visible = bob.WaitFor(
        [&](const SlixStanza& s) { return s.name == "presence" && s.from == alice.FullJid() && s.type.empty(); },
        "alice becoming visible", mark);
    EXPECT_TRUE(visible.Contains("visible")) << visible.xml;
}

} // namespace
} // namespace rilo::peers
