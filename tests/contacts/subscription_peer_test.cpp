// Subscriptions of a client session logged in to a real XMPP server, requested by independent
// XMPP clients (slixmpp): answered by the auto-accept rule or through the request dialog, and
// the friend policy changed on the server.

#include "contacts/sub_controller.h"
#include "contacts/subscribe_form.h"

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "shell/notices/gui_factory.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/recording_gui_factory_services.h"
#include "support/recording_services.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::SlixClient;
using peers::SlixStanza;
using test::PumpUntil;
using test::Q;

// The roster asks the contact list to send the request of a contact it added.
class Contacts : public TContactServices {
public:
    // The rilo:: prefix is needed: inside the class the bare name finds this very method, which
    // takes the same arguments, and the call would recurse without end.
    void SendSubscribe(const QString& jid, TJabberSession& session) override { rilo::SendSubscribe(jid, session); }
    void ShowOwnVCardModal(std::function<void()> closed) override
    {
        if (closed)
            closed();
    }
};

// The factory's windows with the real request dialog.
class DialogWindows : public test::RecordingGUIFactoryServices {
public:
    // The session is dereferenced when the dialog is made, so the pointer must be set before a
    // request can arrive; Alice() sets it before logging in.
    TSubscribeForm* CreateSubscribeForm() override { return new TfrmSubscribe(*session, nullptr); }
    TJabberSession* session = nullptr;
};

// A test calls Accounts() first and Alice() and Peer() after it, as these two dereference the
// optional server. Bob is an independent client, so the stanzas he receives show what really left
// alice's session.
class SubscriptionPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
    }

    void TearDown() override
    {
        // The dialogs, the factory and the controller were made over alice's session, so they go
        // before the base tear-down. Deletions posted with deleteLater are run by hand here, since
        // no event loop is left running to do it.
        CloseSubscribeDialogs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        peers.clear();
        factory.reset();
        controller.reset();
        ProsodyClientTest::TearDown();
    }

    // Alice's client with the subscription controller and the GUI factory, logged in with the
    // roster fetched.
    test::ProsodyClient& Alice(int autoAccept)
    {
        test::ProsodyClient& alice = AddClient(*server, u"alice"_s, u"Pw-alice"_s);
        alice.context.Ui = &ui;
        alice.context.Shell = &shell;
        alice.context.Contacts = &contacts;
        // Set before the controller is built and before login, so the first request already meets
        // the rule. The tests use 2 for an answer without a dialog and 0 for a request that opens
        // one.
        alice.session->Prefs().SetInt(u"s10n_auto_accept"_s, autoAccept);
        controller = std::make_unique<TSubController>(*alice.session);
        windows.session = alice.session.get();
        factory = std::make_unique<TGUIFactory>(windows);
        factory->SetSession(*alice.session);
        // The controller and the factory exist by now, so a request that comes in right after
        // login finds them in place. EXPECT is used because ASSERT can't stand in a function that
        // returns a value.
        EXPECT_TRUE(alice.LogIn()) << alice.Events();
        alice.session->Roster().Fetch();
        EXPECT_TRUE(PumpUntil([&] { return alice.session->Roster().Received(); })) << alice.Events();
        return alice;
    }

    SlixClient& Peer(const std::string& user)
    {
        peers.push_back(std::make_unique<SlixClient>(*server, user, "Pw-" + user));
        SlixClient& peer = *peers.back();
        peer.FetchRoster();
        // Initial presence makes the peer an available resource. Without it the server would not
        // route messages for the bare address, such as alice's marker, to this connection.
        peer.SendPresence({});
        return peer;
    }

    void Accounts(const std::string& extraConfig = {})
    {
        peers::ProsodyOptions options;
        options.extraConfig = extraConfig;
        server.emplace(options);
        server->AddAccount("alice", "Pw-alice");
        server->AddAccount("bob", "Pw-bob");
    }

    // The first presence of the type from alice that the peer got after the mark.
    SlixStanza FromAlice(SlixClient& peer, const std::string& type, size_t mark)
    {
        const std::string alice = server->Jid("alice");
        return peer.WaitFor(
            [&](const SlixStanza& s) {
                // Bare addresses are compared: "alice@host/Home" is cut at the slash, and without
                // a slash find() gives npos, so substr() keeps the whole string.
                return s.name == "presence" && s.type == type && s.from.substr(0, s.from.find('/')) == alice;
            },
            "alice's " + type, mark);
    }

    TJabberRosterItem* Item(test::ProsodyClient& alice, const std::string& user)
    {
        return alice.session->Roster().Find(Q(server->Jid(user)));
    }

    // Alice accepted bob and, once the server has added him, asked to see him too; true when
    // the server made them friends both ways.
    bool AcceptedAndAskedBack(test::ProsodyClient& alice, SlixClient& bob, size_t mark)
    {
        FromAlice(bob, "subscribed", mark);
        FromAlice(bob, "subscribe", mark);
        return PumpUntil([&] {
            // Looked up afresh on each turn, because the item is null until the server has pushed
            // it. The state "both" needs bob to grant the request back, so he must have been set
            // to accept subscriptions beforehand.
            const TJabberRosterItem* item = Item(alice, "bob");
            return item && item->subscription == u"both"_s;
        });
    }

    // The dialog the request opened.
    TfrmSubscribe* Dialog()
    {
        EXPECT_TRUE(PumpUntil([] { return !OpenSubscribeDialogs().isEmpty(); }));
        // value(0) gives null for an empty list instead of asserting, so after a timeout the
        // test's own check for null ends it.
        return OpenSubscribeDialogs().value(0);
    }

    // What the server says alice's friend policy is now.
    QString StoredPolicy(TJabberSession& session)
    {
        QString action;
        bool answered = false;
        TJabberIQ* iq = TJabberIQ::Create(
            session, 30,
            [&](const QString&, TXMLTag* tag) {
                // Set before the tag is looked at, so a reply without a query also ends the wait.
                // The action then stays empty and matches neither of the expected policies.
                answered = true;
                if (const TXMLTag* query = tag ? tag->FirstChild(u"query"_s) : nullptr)
                    action = query->ChildText(u"action"_s);
            },
            session.NewID());
        iq->Type = u"get"_s;
        iq->Namespace = u"jabber:iq:friendpolicy"_s;
        iq->To = session.GetServer();
        iq->Send();
        EXPECT_TRUE(PumpUntil([&] { return answered; }));
        return action;
    }

    std::optional<peers::ProsodyServer> server;
    test::RecordingUi ui;
    test::RecordingShell shell;
    Contacts contacts;
    DialogWindows windows;
    std::unique_ptr<TSubController> controller;
    std::unique_ptr<TGUIFactory> factory;
    std::vector<std::unique_ptr<SlixClient>> peers;
};

TEST_F(SubscriptionPeerTest, StrangerIsAcceptedByTheAutoAcceptRuleAndAskedBack)
{
    Accounts();
    test::ProsodyClient& alice = Alice(2);
    SlixClient& bob = Peer("bob");
    bob.AcceptSubscriptions(true);
    // Taken before the request is sent, so that no answer can slip in ahead of the mark.
    const size_t mark = bob.Mark();
    bob.SendPresence({ .to = server->Jid("alice"), .type = "subscribe" });

    ASSERT_TRUE(AcceptedAndAskedBack(alice, bob, mark)) << alice.Events();
    EXPECT_TRUE(OpenSubscribeDialogs().isEmpty());
    // CreateSubscribeForm() is overridden without recording its call, so this list covers other
    // windows, while the check above is the one that would notice a request dialog.
    EXPECT_TRUE(windows.calls.IsEmpty());
}

TEST_F(SubscriptionPeerTest, DeniedContactIsNeverAccepted)
{
    Accounts();
    server->SetRoster("alice", { { .jid = server->Jid("bob"), .name = "Bob", .subscription = "to", .action = "deny" } });
    test::ProsodyClient& alice = Alice(2);
    ASSERT_TRUE(PumpUntil([&] { return Item(alice, "bob") != nullptr; })) << alice.Events();
    ASSERT_TRUE(alice.session->IsDenied(Q(server->Jid("bob")))) << Item(alice, "bob")->GetXml().toStdString();
    SlixClient& bob = Peer("bob");
    bool messaged = false;
    const TListenerHandle messages = alice.session->Listen(
        u"/packet/message"_s, [&](const QString&, TXMLTag*) { messaged = true; });
    const size_t mark = bob.Mark();
    bob.SendPresence({ .to = server->Jid("alice"), .type = "subscribe" });
    // This goes out on the same stream after the request, and XMPP keeps that order: once alice
    // has the message, the request has reached her too.
    bob.SendMessage(server->Jid("alice"), "chat", "after the request");
    ASSERT_TRUE(PumpUntil([&] { return messaged; }));

    // Anything alice answered would reach bob before this message.
    auto marker = std::make_unique<TXMLTag>(u"message"_s);
    marker->SetAttr(u"to"_s, Q(server->Jid("bob")));
    marker->AddChildWithText(u"body"_s, u"marker"_s);
    alice.session->SendTag(std::move(marker));
    bob.WaitFor([](const SlixStanza& s) { return s.Contains("marker"); }, "alice's marker", mark);
    // The marker has already arrived, so a look without waiting settles that no acceptance was
    // sent.
    EXPECT_FALSE(bob.Find([](const SlixStanza& s) { return s.name == "presence" && s.type == "subscribed"; }, mark)
                     .has_value());
    EXPECT_TRUE(OpenSubscribeDialogs().isEmpty());
}

TEST_F(SubscriptionPeerTest, DialogAcceptsAddsTheRequesterAndTheServerTakesTheFriendPolicy)
{
    Accounts();
    test::ProsodyClient& alice = Alice(0);
    SlixClient& bob = Peer("bob");
    bob.AcceptSubscriptions(true);
    const size_t mark = bob.Mark();
    bob.SendPresence({ .to = server->Jid("alice"), .type = "subscribe" });

    TfrmSubscribe* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->lbTitle->text(), u"Rilo 号码为(bob)的用户："_s);
    EXPECT_TRUE(dialog->HasContact(Q(server->Jid("bob"))));
    // With this box ticked, the click that answers bob also asks the server to change alice's
    // friend policy, here to allow.
    dialog->cbtnVerify->setChecked(true);
    dialog->btnOkClick();

    ASSERT_TRUE(AcceptedAndAskedBack(alice, bob, mark)) << alice.Events();
    ASSERT_TRUE(PumpUntil([] { return OpenSubscribeDialogs().isEmpty(); }));
    EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { u"更改好友添加策略成功!"_s } });
    // The new policy must agree in three places: the preference, the session's own value and the
    // server's record. Here 1, Allow and "allow" stand for the same choice.
    EXPECT_EQ(alice.session->Prefs().GetInt(u"friend_policy"_s), 1);
    EXPECT_EQ(alice.session->FriendPolicy(), TFriendPolicy::Allow);
    EXPECT_EQ(StoredPolicy(*alice.session), u"allow"_s);
}

TEST_F(SubscriptionPeerTest, RefusalIsSentAndARefusedPolicyChangeLeavesThePolicyAlone)
{
    // With this setting the test server turns down policy changes for alice, so the riser has to
    // report a failure and the policy stays at ask.
    Accounts("rilo_friend_policy_locked = { alice = true }\n");
    test::ProsodyClient& alice = Alice(0);
    SlixClient& bob = Peer("bob");
    const size_t mark = bob.Mark();
    bob.SendPresence({ .to = server->Jid("alice"), .type = "subscribe" });

    TfrmSubscribe* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->cbtnVerify->setChecked(true);
    const int policyBefore = alice.session->Prefs().GetInt(u"friend_policy"_s);
    dialog->btnRefuseClick();

    FromAlice(bob, "unsubscribed", mark);
    // The refusal to bob and the server's answer about the policy are separate stanzas, so the
    // second needs a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return !ui.calls.Of(u"ShowRiser"_s).isEmpty(); }));
    EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { u"更改好友添加策略失败!"_s } });
    // The closing dialog asks once more; that refusal changes nothing either.
    ASSERT_TRUE(PumpUntil([&] { return alice.session->Requests().Count() == 0; }));
    EXPECT_TRUE(OpenSubscribeDialogs().isEmpty());
    EXPECT_EQ(alice.session->Prefs().GetInt(u"friend_policy"_s), policyBefore);
    EXPECT_EQ(alice.session->FriendPolicy(), TFriendPolicy::Ask);
    EXPECT_EQ(StoredPolicy(*alice.session), u"ask"_s);
    // A refused requester must not end up on the roster, unlike one who was accepted.
    EXPECT_EQ(Item(alice, "bob"), nullptr);
}

} // namespace
} // namespace rilo
