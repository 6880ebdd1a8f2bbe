// The contacts' dialogs of a client session logged in to a real XMPP server, with independent
// XMPP clients (slixmpp) as the contacts: adding a contact, removing a contact and a group,
// a contact's profile, the own vCard and the end of the session under the modal editor.

#include "contacts/add_roster_form.h"
#include "contacts/own_vcard_form.h"
#include "contacts/profile_form.h"
#include "contacts/remove_contact_form.h"
#include "contacts/remove_group_form.h"
#include "contacts/sub_controller.h"

#include "core/jabber_session.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/recording_services.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::SlixClient;
using peers::SlixStanza;
using test::PumpUntil;
using test::Q;

// The first three become accounts on the server in SetUp. kMissing is never created there, so
// looking it up must fail.
const std::string kAlice = "101011111";
const std::string kBob = "101012222";
const std::string kCarol = "101013333";
const std::string kMissing = "101019999";

class ContactDialogsPeerTest : public test::ProsodyClientTest {
protected:
    // The application object comes first because Qt widgets cannot be built without one. The
    // language strings are loaded before a test runs, since window texts and toasts are compared
    // with LangStr.
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QStringLiteral(RILO_PROGRAM_DIR "/Rilo/"), 936);
        for (const std::string& user : { kAlice, kBob, kCarol })
            server.AddAccount(user, "Pw-" + user);
    }

    // Open windows were built on a client's session, so they are deleted before the base fixture
    // tears down. The peers go in between, while the server object still exists.
    void TearDown() override
    {
        // A window's own pop-ups are top-level too and go with it.
        QList<QPointer<QWidget>> windows;
        // topLevelWidgets gives plain pointers, and deleting one window can delete others in the
        // list. QPointer turns null for those, and deleting null does nothing, so no widget is
        // deleted twice.
        for (QWidget* window : QApplication::topLevelWidgets())
            windows.append(window);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        peers.clear();
        ProsodyClientTest::TearDown();
    }

    // Alice's client, logged in with the roster fetched.
    test::ProsodyClient& Alice()
    {
        // The recording services and the callback are set before LogIn, so they are there for
        // calls made during login or by the first roster. EXPECT is used because ASSERT needs a
        // function returning void; a failed login therefore lets the test run on.
        test::ProsodyClient& alice = AddClient(server, Q(kAlice), Q("Pw-" + kAlice));
        alice.context.Ui = &ui;
        alice.context.Contacts = &contacts;
        // The roster asks the contact list to send the request of a contact it added.
        contacts.calls.OnCall = [this](const test::Call& call) {
            if (call.name == u"SendSubscribe"_s)
                SendSubscribe(call.args.value(0), *contacts.lastSession);
        };
        EXPECT_TRUE(alice.LogIn()) << alice.Events();
        alice.session->Roster().Fetch();
        EXPECT_TRUE(PumpUntil([&] { return alice.session->Roster().Received(); })) << alice.Events();
        return alice;
    }

    // A contact's client with its card stored, online.
    SlixClient& Peer(const std::string& user, const std::string& card)
    {
        // The vector holds pointers, so the reference returned for one contact stays valid when
        // another is added and the vector grows.
        peers.push_back(std::make_unique<SlixClient>(server, user, "Pw-" + user));
        SlixClient& peer = *peers.back();
        EXPECT_EQ(peer.Iq("set", {}, "<vCard xmlns=\"vcard-temp\">" + card + "</vCard>").type, "result");
        peer.FetchRoster();
        // An XMPP server delivers subscription requests to resources that have announced
        // themselves available, so the client has to send presence before it can see one.
        peer.SendPresence({});
        return peer;
    }

    // The peers are declared after the server and so are destroyed before it, even when a test
    // ends early.
    peers::ProsodyServer server;
    test::RecordingUi ui;
    test::RecordingContacts contacts;
    std::vector<std::unique_ptr<SlixClient>> peers;
};

TEST_F(ContactDialogsPeerTest, AMissingAccountIsRefusedAndAnExistingOneIsAddedWithItsApprovedSubscription)
{
    SlixClient& bob = Peer(kBob, "<nickname>小明</nickname><fn>王小明</fn>");
    bob.AcceptSubscriptions(true);
    test::ProsodyClient& alice = Alice();
    TJabberSession& session = *alice.session;
    TAddContactHost host;
    host.ImsDomain = [this](const QString&) { return Q(server.Host()); };
    QPointer<TfrmAdd> form = CreateAddContactForm(session, QString(), host);

    form->edRiloID->setText(Q(kMissing));
    form->btnNextClick();
    // The click only starts the lookup: the request stays pending until the event loop delivers
    // the server's answer.
    ASSERT_TRUE(form->RequestPending());
    ASSERT_TRUE(PumpUntil([&] { return !form->RequestPending(); }));
    EXPECT_EQ(ui.Toasts(), QStringList { LangStr("Roster", "380") });
    EXPECT_EQ(form->ActivePage(), u"SearchThree"_s);
    EXPECT_EQ(session.Roster().Find(Q(server.Jid(kMissing))), nullptr);

    form->btnPrevClick();
    // Taken before the click, so that the wait at the end also accepts a request that arrived
    // while the roster was being pumped.
    const size_t mark = bob.Mark();
    form->edRiloID->setText(Q(kBob));
    form->btnNextClick();
    ASSERT_TRUE(PumpUntil([&] {
        const TJabberRosterItem* item = session.Roster().Find(Q(server.Jid(kBob)));
        // The item can exist before the approval, so finding it is not enough. "to" means Alice
        // receives Bob's presence while he does not receive hers.
        return item && item->subscription == u"to"_s;
    })) << alice.Events();
    const TJabberRosterItem* item = session.Roster().Find(Q(server.Jid(kBob)));
    EXPECT_EQ(item->name, u"小明"_s);
    EXPECT_EQ(item->groups, QStringList { LangStr("RiloMain", "007_msg") });
    EXPECT_EQ(form->ActivePage(), u"SearchTwo"_s);
    const SlixStanza request = bob.WaitFor(
        [](const SlixStanza& s) { return s.name == "presence" && s.type == "subscribe"; }, "alice's request", mark);
    // The sender may carry a resource, as in 101011111@host/resource, so the text is cut at the
    // slash. Without a slash find gives npos and the whole text is kept.
    EXPECT_EQ(request.from.substr(0, request.from.find('/')), server.Jid(kAlice));
}

TEST_F(ContactDialogsPeerTest, RemovingAContactWithdrawsTheSubscriptionAndHidesIt)
{
    server.SetRoster(kAlice, { { .jid = server.Jid(kBob), .name = "Bob", .groups = { "同学" } } });
    server.SetRoster(kBob, { { .jid = server.Jid(kAlice), .name = "Alice" } });
    SlixClient& bob = Peer(kBob, "<nickname>Bob</nickname>");
    test::ProsodyClient& alice = Alice();
    TJabberSession& session = *alice.session;
    const QString bobJid = Q(server.Jid(kBob));
    ASSERT_EQ(session.Roster().GetGroupSize(u"同学"_s), 1);

    const size_t mark = bob.Mark();
    QPointer<TfrmRemove> dialog = new TfrmRemove(session, bobJid, u"同学"_s, nullptr, {});
    EXPECT_EQ(dialog->windowTitle(), LangStr("Roster", "385") + u"Bob"_s);
    EXPECT_TRUE(dialog->lblBlockedTitle->isHidden());
    dialog->BitBtn1Click();
    bob.WaitFor([](const SlixStanza& s) { return s.name == "presence" && s.type == "unsubscribe"; },
        "alice's withdrawal", mark);
    // The group count no longer includes the contact although its roster item is still there, so
    // hiding a contact is separate from removing it.
    EXPECT_EQ(session.Roster().GetGroupSize(u"同学"_s), 0);
    // Still in the server's roster: no removal was asked.
    EXPECT_NE(session.Roster().Find(bobJid), nullptr);
}

TEST_F(ContactDialogsPeerTest, RemovingAGroupMovesItsContactsFirst)
{
    // Bob is in two groups and Carol in one, so the move below must keep Bob's other group and
    // leave Carol with only the new one. Dave already sits in the target group.
    server.SetRoster(kAlice,
        { { .jid = server.Jid(kBob), .name = "Bob", .groups = { "同学", "球友" } },
            { .jid = server.Jid(kCarol), .name = "Carol", .groups = { "同学" } },
            { .jid = server.Jid("101014444"), .name = "Dave", .groups = { "同事" } } });
    test::ProsodyClient& alice = Alice();
    TJabberSession& session = *alice.session;
    TJabberRoster& roster = session.Roster();

    // The default group stays; an empty group goes at once.
    EXPECT_FALSE(ShowRemoveGroup(session, LangStr("RiloMain", "007_msg"), nullptr));
    EXPECT_EQ(ui.Toasts(), QStringList { LangStr("Roster", "412") });
    EXPECT_EQ(ui.calls.Of(u"PlayNotifySound"_s), QList<QStringList> { { u"1"_s } });
    roster.AddGroup(u"空组"_s);
    EXPECT_TRUE(ShowRemoveGroup(session, u"空组"_s, nullptr));
    EXPECT_FALSE(roster.GroupNames().contains(u"空组"_s));

    QPointer<TfrmGrpRemove> dialog = new TfrmGrpRemove(session, u"同学"_s, nullptr);
    EXPECT_EQ(dialog->windowTitle(), FormatLangStr(LangStr("Roster", "411"), { u"同学"_s }));
    // The target list offers the other groups but not the one being removed, so its contacts
    // cannot be moved back into it.
    ASSERT_GE(dialog->cboNewGroup->findText(u"同事"_s), 0);
    EXPECT_EQ(dialog->cboNewGroup->findText(u"同学"_s), -1);
    dialog->cboNewGroup->setCurrentIndex(dialog->cboNewGroup->findText(u"同事"_s));
    dialog->btnOKClick();
    // The group name goes at once, before the event loop has handled an answer from the server.
    EXPECT_FALSE(roster.GroupNames().contains(u"同学"_s));
    // The server's pushes say where the contacts are now.
    ASSERT_TRUE(PumpUntil([&] { return roster.GetGroupSize(u"同事"_s) == 3; })) << alice.Events();
    // Only the removed group is replaced: Bob keeps his second group, and the new one stands after
    // it.
    EXPECT_EQ(roster.Find(Q(server.Jid(kBob)))->groups, (QStringList { u"球友"_s, u"同事"_s }));
    EXPECT_EQ(roster.Find(Q(server.Jid(kCarol)))->groups, QStringList { u"同事"_s });
    EXPECT_EQ(roster.GetGroupSize(u"同学"_s), 0);
}

TEST_F(ContactDialogsPeerTest, TheProfileWindowShowsTheContactsCardAndClosesWithTheSession)
{
    Peer(kBob,
        "<fn>王小明</fn><nickname>小明</nickname><email>xm@example.net</email><role>教育</role>"
        "<bday>1990-05-01</bday><gender>girl</gender><desc>爱好音乐</desc><sign>你好</sign>"
        "<street>长安街</street><region>北京</region><country>中国</country>");
    test::ProsodyClient& alice = Alice();
    QStringList told;
    // The JID carries a resource, yet the window shows only the account name before the @. The
    // callback refers to told, which therefore has to outlive the window.
    QPointer<TfrmProfile> profile = ShowProfileWithCallback(
        *alice.session, nullptr, Q(server.Jid(kBob) + "/slix"), [&](const QString& event) { told.append(event); });
    EXPECT_EQ(profile->txtJID->text(), Q(kBob));
    // Not in the roster: the nickname waits for the card.
    EXPECT_TRUE(profile->txtNick->text().isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return !profile->RequestPending(); }));
    EXPECT_EQ(profile->txtNick->text(), u"小明"_s);
    EXPECT_EQ(profile->txtName->text(), u"王小明"_s);
    EXPECT_EQ(profile->txtPriEmail->text(), u"xm@example.net"_s);
    EXPECT_EQ(profile->cboOcc->text(), u"教育"_s);
    EXPECT_EQ(profile->cboGender->text(), LangStr("Roster", "371"));
    // The birth date is shown as an age counted by year alone: in 2030 it would read 40, whether
    // or not May has come.
    EXPECT_EQ(profile->txtBDay->text(), QString::number(QDate::currentDate().year() - 1990));
    EXPECT_EQ(profile->memSign->toPlainText(), u"你好"_s);
    EXPECT_EQ(profile->txtHomeStreet1->text(), u"长安街"_s);
    EXPECT_EQ(profile->txtHomeState->text(), u"北京"_s);
    EXPECT_EQ(profile->txtHomeCountry->text(), u"中国"_s);
    EXPECT_EQ(profile->memDesc->toPlainText(), u"爱好音乐"_s);

    alice.session->Disconnect();
    // The window is deleted, not merely hidden, when the session ends: the guarded pointer turns
    // null. By then the callback has been told exactly once.
    ASSERT_TRUE(PumpUntil([&] { return profile.isNull(); }));
    EXPECT_EQ(told, QStringList { u"close"_s });
}

TEST_F(ContactDialogsPeerTest, TheOwnCardGoesToTheServerAndComesBackInTheEditor)
{
    SlixClient& bob = Peer(kBob, "<nickname>Bob</nickname>");
    test::ProsodyClient& alice = Alice();
    TJabberSession& session = *alice.session;
    QStringList shown;
    TOwnVCardHost host;
    host.ShowOwnNickAndSign = [&](const QString& nick, const QString& sign) { shown << nick << sign; };
    TOwnVCardModal modal;
    // The call returns the open editor instead of holding the test in a nested event loop, so the
    // fields can be filled in here.
    QPointer<TfrmVCard> editor = modal.ShowOwnVCardModal(session, nullptr, host);
    editor->txtNick->setText(u"爱丽丝"_s);
    editor->txtPriEmail->setText(u"alice@mail.example.net"_s);
    editor->txtName->setText(u"李爱丽"_s);
    editor->cboGender->setCurrentIndex(1);
    editor->txtBday->setEditText(u"25"_s);
    editor->txtHomeCountry->setCurrentIndex(0);
    editor->txtHomeState->setCurrentIndex(3);
    editor->memSign->setPlainText(u"签名"_s);
    // Index 1 stands for TFriendPolicy::Allow, which the session takes over after the server's
    // answer.
    editor->cbauthClick(1);
    const QString state = editor->txtHomeState->currentText();
    ASSERT_TRUE(editor->btnOKClick()) << ui.Toasts().join(u'\n').toStdString();
    EXPECT_EQ(shown, (QStringList { u"爱丽丝"_s, u"签名"_s }));

    // The server took the new policy; only then is it the session's.
    EXPECT_EQ(session.FriendPolicy(), TFriendPolicy::Ask);
    // The server's answer is handled when the event loop runs, which is why the check above still
    // sees the old policy.
    ASSERT_TRUE(PumpUntil([&] { return !ui.Toasts().isEmpty(); }));
    EXPECT_EQ(ui.Toasts(), QStringList { LangStr("Options", "1072_msg") });
    EXPECT_EQ(session.FriendPolicy(), TFriendPolicy::Allow);

    // A contact reads the stored card.
    const SlixStanza card = bob.Iq("get", server.Jid(kAlice), "<vCard xmlns=\"vcard-temp\"/>");
    EXPECT_TRUE(card.Contains("爱丽丝")) << card.xml;
    EXPECT_TRUE(card.Contains("<gender>girl</gender>")) << card.xml;

    // A second editor loads the card again, so the values below have made the full trip through
    // the server instead of coming from the first form.
    QPointer<TfrmVCard> again = ShowOwnVCard(session, nullptr, {});
    ASSERT_TRUE(PumpUntil([&] { return !again->RequestPending(); }));
    EXPECT_EQ(again->txtNick->text(), u"爱丽丝"_s);
    EXPECT_EQ(again->txtName->text(), u"李爱丽"_s);
    EXPECT_EQ(again->txtPriEmail->text(), u"alice@mail.example.net"_s);
    EXPECT_EQ(again->cboGender->currentIndex(), 1);
    EXPECT_EQ(again->txtBday->currentText(), u"25"_s);
    EXPECT_EQ(again->txtHomeCountry->currentIndex(), 0);
    EXPECT_EQ(again->txtHomeState->currentText(), state);
    EXPECT_EQ(again->memSign->toPlainText(), u"签名"_s);
    EXPECT_EQ(again->cbauth->currentIndex(), 1);
}

TEST_F(ContactDialogsPeerTest, TheModalEditorClosesWhenTheConnectionIsLost)
{
    test::ProsodyClient& alice = Alice();
    TOwnVCardModal modal;
    QPointer<TfrmVCard> editor = modal.ShowOwnVCardModal(*alice.session, nullptr, {});
    ASSERT_TRUE(editor->isVisible());
    server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return editor.isNull(); })) << alice.Events();
    EXPECT_TRUE(alice.Has(EventSessionDisconnected));
    // The modal owner must not keep a pointer to the deleted form.
    EXPECT_EQ(modal.Form(), nullptr);
}

} // namespace
} // namespace rilo
