// Broadcasts and SMS between client sessions and a slixmpp client through the test Prosody
// and its SMS gateway component: each recipient's own stanza, the received windows, the
// reply, the gateway's deliveries and error codes, and the files kept.

#include "conversations/broadcast_msg_form.h"
#include "conversations/broadcast_rev_form.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/sms_compose_form.h"
#include "conversations/sms_files.h"
#include "conversations/sms_rec_form.h"

#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/session_services.h"
#include "core/xml_tag.h"
#include "support/event_loop.h"
#include "support/gui_prosody_fixture.h"
#include "support/prosody_fixture.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::SlixClient;
using test::PumpUntil;
using test::Q;

// A client session with the broadcast and SMS windows installed as its conversations.
class MessagesClient : public TConversationServices {
public:
    // Installs itself as the context's conversations, so broadcasts and SMS that reach this
    // client's session arrive in the methods below. The toast function captures this, so the
    // object must stay where it was made; the fixture holds it by unique_ptr.
    MessagesClient(test::ProsodyClient& client, const TMessageDisplay& display, const QString& host)
        : client(client)
    {
        environment.Context = &client.context;
        environment.Display = &display;
        environment.SmsFolder = client.context.PrefEnvironment.ProgramFolder() + u"SMS"_s;
        environment.ImsDomain = [host](const QString&) { return host; };
        environment.Toast = [this](QWidget*, const QString& text) { toasts << text; };
        client.context.Conversations = this;
    }
    // Unhooks from the context, which must still exist at this point; the fixture therefore clears
    // messages before the base tear-down.
    ~MessagesClient() override { client.context.Conversations = nullptr; }

    void ShowReceivedBroadcast(const TXMLTag& message) override
    {
        // The prefix picks the free function, which the member of the same name hides. The list
        // holds QPointers, which turn null when a window is deleted.
        received.emplace_back(rilo::ShowReceivedBroadcast(environment, message));
    }
    std::unique_ptr<TRecSmsWindow> CreateRecSMS() override
    {
        return MakeRecSmsWindow([this] { return environment; });
    }
    void ShowSmsError(const QString& user, const QString& code) override
    {
        rilo::ShowSmsError(environment, user, code);
    }

    test::ProsodyClient& client;
    TBroadcastEnvironment environment;
    std::vector<QPointer<TfrmRevBroadcast>> received;
    QStringList toasts;
};

class BroadcastSmsPeerTest : public test::GuiProsodyClientTest {
protected:
    void SetUp() override
    {
        GuiProsodyClientTest::SetUp();
        peers::ProsodyOptions options;
        // Gives the gateway two grounds for refusal: 100003 is listed as unsubscribed, and a text
        // may have at most 125 characters.
        options.extraConfig = "rilo_sms_unsubscribed = { \"100003\" }\nrilo_sms_max_length = 125";
        server.emplace(options);
        for (const char* user : { "100001", "100002", "100003", "100004" })
            server->AddAccount(user, std::string("Pw-") + user);
        std::vector<peers::RosterEntry> contacts;
        // The last three contacts have no account on the server; they are there for the gateway's
        // error replies.
        for (const char* user : { "100002", "100003", "100004", "100005", "1234567890", "abc" })
            contacts.push_back(
                { .jid = server->Jid(user), .name = std::string("N") + user, .groups = { "同事" } });
        server->SetRoster("100001", contacts);
        // Bob and Carol know 100001 as Alice, while she knows them as N and their number. The
        // window titles in the tests thus show that the receiver's own roster was read.
        for (const char* user : { "100002", "100003" })
            server->SetRoster(
                user, { { .jid = server->Jid("100001"), .name = "Alice", .groups = { "同事" } } });
    }

    void TearDown() override
    {
        // The windows use the display and the clients' environments, so they are closed and their
        // posted deletions run before messages is cleared.
        for (QWidget* window : QApplication::topLevelWidgets())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        messages.clear();
        slix.reset();
        ProsodyClientTest::TearDown();
    }

    MessagesClient& LoggedIn(const std::string& user)
    {
        test::ProsodyClient& client = AddClient(*server, Q(user), Q("Pw-" + user));
        // Installed before login, so a stanza delivered as soon as the session is up already finds
        // its handler. The clients share one display.
        messages.push_back(std::make_unique<MessagesClient>(client, display, Q(server->Host())));
        EXPECT_TRUE(client.LogInWithRoster()) << client.Events();
        return *messages.back();
    }

    // Sends an SMS from a new composer of the client.
    static void SendSms(
        MessagesClient& from, const QString& recipients, const QString& signature, const QString& text)
    {
        TfrmBroadcastSMS* composer = TfrmBroadcastSMS::ShowSmsComposer(from.environment);
        // A failed ASSERT leaves just this helper; the test that called it goes on.
        ASSERT_NE(composer, nullptr);
        composer->cbSelContract->addItem(recipients);
        // The added row is the last one, so its index is the count less one, also when the box
        // already offers earlier recipients.
        composer->cbSelContract->setCurrentIndex(composer->cbSelContract->count() - 1);
        composer->cboPersonalSign->setEditText(signature);
        composer->txtMsg->SetText(text);
        composer->btnSendSMSClick();
        // Runs a posted deletion of the composer now, so that the next call does not meet the old
        // one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::optional<peers::ProsodyServer> server;
    TMessageDisplay display;
    std::vector<std::unique_ptr<MessagesClient>> messages;
    std::unique_ptr<SlixClient> slix;
};

TEST_F(BroadcastSmsPeerTest, BroadcastReachesEachRecipientInItsOwnStanzaAndTheReplyComesBack)
{
    MessagesClient& alice = LoggedIn("100001");
    MessagesClient& bob = LoggedIn("100002");
    MessagesClient& carol = LoggedIn("100003");
    slix = std::make_unique<SlixClient>(*server, "100004", "Pw-100004");
    slix->SendPresence({});
    const size_t mark = slix->Mark();

    TfrmBroadcastMsg* composer = TfrmBroadcastMsg::Show(alice.environment, {});
    ASSERT_NE(composer, nullptr);
    for (const QString& user : { u"N100002"_s, u"N100003"_s, u"N100004"_s }) {
        const QList<QListWidgetItem*> rows = composer->livRoster->findItems(user, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << user.toStdString();
        rows[0]->setCheckState(Qt::Checked);
        composer->Recipients->RowClicked(rows[0], true);
    }
    composer->txtSendSubject->setPlainText(u"聚会"_s);
    composer->txtMsg->SetText(u"周六见"_s);
    // The text before the emoticon has three characters, which is why the peer later sees picture
    // i="2" at p="3".
    composer->EmoticonChosen(true, 2);
    composer->Button1Click();

    for (MessagesClient* client : { &bob, &carol }) {
        ASSERT_TRUE(PumpUntil([&] { return !client->received.empty(); }));
        TfrmRevBroadcast* window = client->received.front();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Subject, u"聚会"_s);
        EXPECT_EQ(window->Body, u"周六见"_s);
        // The emoticon counts as a picture in the window, while Body holds the plain text alone.
        EXPECT_EQ(window->MsgOut->PictureCount(), 1);
        EXPECT_EQ(window->windowTitle(), u" 收到Alice的消息: "_s);
        EXPECT_EQ(client->toasts.value(0),
            LangStr("BROADCAST", "1026_msg") + u" 100001 "_s + LangStr("BROADCAST", "1027_msg"));
    }
    const auto stanza = slix->WaitFor(
        [](const peers::SlixStanza& s) { return s.name == "message" && s.type == "broadcastmessage"; },
        "a broadcast", mark);
    EXPECT_TRUE(stanza.Contains("<subject>聚会</subject>")) << stanza.xml;
    EXPECT_TRUE(stanza.Contains("<reply>no</reply>")) << stanza.xml;
    // The emoticon's place (the peer's attribute order is its own).
    EXPECT_TRUE(
        stanza.Contains("<el c=\"1\"><e ") && stanza.Contains(" i=\"2\"") && stanza.Contains(" p=\"3\""))
        << stanza.xml;
    // "100004@" is seven characters long. The stanza is addressed to this recipient by name and
    // not to a shared address.
    EXPECT_EQ(stanza.to.substr(0, 7), "100004@");

    TfrmRevBroadcast* window = bob.received.front();
    // The first click opens the answer and the second sends it. The empty selection at 0 puts the
    // insertion in front of the quote, so the answer comes first in the body.
    window->btnAnswerClick();
    window->MsgOut->SetSel(0, 0);
    window->MsgOut->InsertText(u"一定到"_s);
    window->btnAnswerClick();
    ASSERT_TRUE(PumpUntil([&] { return !alice.received.empty(); }));
    TfrmRevBroadcast* reply = alice.received.front();
    EXPECT_EQ(reply->windowTitle(), u" 收到N100002回复"_s);
    EXPECT_EQ(reply->Subject, u"Re: 聚会"_s);
    // The quote follows the answer (line ends arrive as line feeds).
    EXPECT_TRUE(reply->Body.startsWith(u"一定到\n"_s + QString(48, u'-'))
        || reply->Body.startsWith(u"一定到\r"_s + QString(48, u'-')))
        << reply->Body.toStdString();
    EXPECT_TRUE(reply->Body.endsWith(u"周六见"_s)) << reply->Body.toStdString();
}

TEST_F(BroadcastSmsPeerTest, SmsGoThroughTheGatewayAndEachErrorCodeBecomesItsToast)
{
    MessagesClient& alice = LoggedIn("100001");
    MessagesClient& bob = LoggedIn("100002");

    // Each recipient stands for one outcome: 100002 receives the SMS, 100003 brings error 401,
    // 100005 brings 404, 1234567890 brings 1008 and abc brings 1007. The name in brackets is not
    // part of the number.
    SendSms(alice, u"100002(Bob);100003;100005;1234567890;abc;"_s, u"sig"_s, u"hi"_s);
    ASSERT_TRUE(PumpUntil([&] { return TfrmRecSMS::Current() && TfrmRecSMS::Current()->Count() == 1; }));
    TfrmRecSMS* viewer = TfrmRecSMS::Current();
    EXPECT_EQ(viewer->edtSenderRiloId->text(), u"100001"_s);
    EXPECT_EQ(viewer->txtMsg->Text(), u"sig:hi"_s);
    EXPECT_TRUE(viewer->isVisible());

    // The send makes one toast of its own and each of the four refused recipients another, 1 + 4 =
    // 5; the delivery to 100002 adds none.
    ASSERT_TRUE(PumpUntil([&] { return alice.toasts.size() == 5; })) << alice.toasts.join(u'|').toStdString();
    QStringList toasts = alice.toasts;
    // The order in which the error replies arrive is not part of the check, so both lists are
    // sorted.
    toasts.sort();
    QStringList expected { LangStr("SMS", "1719_msg"), SmsErrorText(u"100003"_s, u"401"_s),
        SmsErrorText(u"100005"_s, u"404"_s), SmsErrorText(u"1234567890"_s, u"1008"_s),
        SmsErrorText(u"abc"_s, u"1007"_s) };
    expected.sort();
    EXPECT_EQ(toasts, expected);
    EXPECT_TRUE(server->Log().find("SMS from 100001 to 100002 (taken): sig:hi") != std::string::npos);

    // The box keeps 120 characters; with a signature the gateway's limit is passed.
    alice.toasts.clear();
    // The 130 characters are cut to 120, and with no signature that stays under the gateway's 125,
    // so the SMS is delivered.
    SendSms(alice, u"100002"_s, QString(), QString(130, u'x'));
    ASSERT_TRUE(PumpUntil([&] { return TfrmRecSMS::Current()->Count() == 2; }));
    EXPECT_EQ(viewer->txtMsg->Text(), QString(120, u'x'));
    // The signature has 12 characters and is joined with a colon, so the whole comes to 12 + 1 +
    // 120 = 133, over the limit of 125.
    SendSms(alice, u"100002"_s, u"signature123"_s, QString(130, u'y'));
    // One toast for each of the two sends, and the gateway's error for the second as the last.
    ASSERT_TRUE(PumpUntil([&] { return alice.toasts.size() == 3; })) << alice.toasts.join(u'|').toStdString();
    EXPECT_EQ(alice.toasts.last(), SmsErrorText(u"100002"_s, u"1009"_s));

    // The sender's lists and the receiver's SMS are kept.
    const QString aliceFolder = alice.environment.SmsFilesFolder();
    // Three sends leave two entries in each file: the repeated recipient 100002 is kept once, and
    // the empty signature is not kept.
    EXPECT_EQ(ReadSmsTexts(SmsUserFile(aliceFolder, u"100001"_s)),
        (QStringList { u"100002(Bob);100003;100005;1234567890;abc;"_s, u"100002"_s }));
    EXPECT_EQ(
        ReadSmsTexts(SmsNickFile(aliceFolder, u"100001"_s)), (QStringList { u"sig"_s, u"signature123"_s }));
    viewer->close();
    const auto kept = ReadSmsHistory(SmsHistoryFile(bob.environment.SmsFilesFolder(), u"100002"_s));
    // These are the two SMS the gateway delivered; the one refused with 1009 never reached bob.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->GetAttr(u"from"_s), u"100001@sms."_s + Q(server->Host()));
}

TEST_F(BroadcastSmsPeerTest, AnSmsFromABlockedAccountThroughTheGatewayIsNeitherShownNorKept)
{
    // Bob blocked Alice; Carol he did not.
    std::vector<peers::RosterEntry> contacts;
    // The deny entry names the account's own address, while an SMS arrives from the same number at
    // the gateway's sms host. The block therefore has to hold across two different addresses.
    for (const char* user : { "100001", "100003" })
        contacts.push_back({ .jid = server->Jid(user), .name = std::string("N") + user, .groups = { "同事" },
            .action = std::string(user) == "100001" ? "deny" : "" });
    // Replaces the roster given in SetUp, and has to come before bob logs in, since login fetches
    // it.
    server->SetRoster("100002", contacts);
    server->SetRoster("100003", { { .jid = server->Jid("100002"), .name = "Bob", .groups = { "同事" } } });
    MessagesClient& bob = LoggedIn("100002");
    MessagesClient& alice = LoggedIn("100001");
    ASSERT_TRUE(bob.client.session->IsDenied(Q(server->Jid("100001"))));
    MessagesClient& carol = LoggedIn("100003");

    SendSms(alice, u"100002"_s, QString(), u"from the blocked one"_s);
    SendSms(carol, u"100002"_s, QString(), u"from a friend"_s);
    // Carol's came after Alice's through the same gateway: Alice's was dropped, not late.
    ASSERT_TRUE(PumpUntil([&] { return TfrmRecSMS::Current() && TfrmRecSMS::Current()->Count() == 1; }));
    // The log shows that the gateway took Alice's SMS, so it was bob's client that dropped it.
    EXPECT_TRUE(server->Log().find("SMS from 100001 to 100002 (taken): from the blocked one") != std::string::npos);
    TfrmRecSMS* viewer = TfrmRecSMS::Current();
    EXPECT_EQ(viewer->edtSenderRiloId->text(), u"100003"_s);
    EXPECT_EQ(viewer->txtMsg->Text(), u"from a friend"_s);
    viewer->close();
    const auto kept = ReadSmsHistory(SmsHistoryFile(bob.environment.SmsFilesFolder(), u"100002"_s));
    // The one entry is Carol's: the dropped SMS is missing from the history file as well as from
    // the viewer.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->GetAttr(u"from"_s), u"100003@sms."_s + Q(server->Host()));
}

} // namespace
} // namespace rilo
