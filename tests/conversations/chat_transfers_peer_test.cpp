// File transfers started and answered in the chat windows of two client sessions of the test
// Prosody: the send-file button and drops, the offer with its accept and refuse links in the
// peer's window, the transfer pages, notices and link lines, and what closing and clearing do
// with pending offers.

#include "conversations/chat_form.h"
#include "conversations/chat_transfers.h"
#include "conversations/chat_windows.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"

#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/responders.h"
#include "media/media_services.h"
#include "media/udp_offer_link.h"
#include "text/language_strings.h"

#include "support/gui_prosody_fixture.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"
#include "support/transfer_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTabWidget>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;
using test::Q;

// A client whose offers show in its chat windows.
struct ChatTransferClient : test::TransferClient {
    // The base class builds session, media, context and transfers first, so the body can wire them
    // up. The view's callback only captures this and runs when an offer comes, by which time
    // environment, declared after offers, has been filled.
    ChatTransferClient(const QString& folder, const peers::ProsodyServer& server, const QString& user,
        test::ManualClock& clock, const TMessageDisplay& display)
        : test::TransferClient(folder, server, user, clock)
        , offers([this](const QString& jid, const QString& resource) {
            // Reuses an open chat with the sender, so a second offer lands in the same window
            // instead of opening another.
            TfrmChat* window = ChatWindowOf(*session, jid);
            return window ? window : OpenChatWindow(environment, jid, resource, true, QString());
        })
    {
        media->Controller().SetOfferView(&offers);
        environment.Context = &context;
        environment.Histories = &histories;
        environment.Display = &display;
        environment.Transfers = transfers.get();
    }

    // Windows go while the session still exists, since CloseAllChats needs it, and their deferred
    // deletions are sent before the base class ends the client. The check lets End run when the
    // session is already gone.
    bool End() override
    {
        if (session)
            CloseAllChats(*session);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return test::TransferClient::End();
    }

    TfrmChat* Window(const std::string& jid) const { return ChatWindowOf(*session, Q(jid)); }

    TChatOfferView offers;
    TChatEnvironment environment;
    THistoryManager histories;
};

// The link text of an offer's button in the view: the visible text and its trailer.
QString OfferLink(const TfrmChat& window, const QString& button)
{
    // A link is a label, a 36-character GUID in braces, eight digits and a two-digit button code,
    // all between square brackets with inner spaces. Group 1 is the text within the brackets and
    // group 2 the code: digits 1234567801 give 01. The label may not contain brackets, so a match
    // cannot run from one link into the next.
    static const QRegularExpression link(uR"(\[ ([^\[\]]*\{[0-9A-F-]{36}\}\d{8}(\d\d)) \])"_s);
    for (auto match = link.globalMatch(window.MsgList->Text()); match.hasNext();) {
        const auto found = match.next();
        // With several offers in the view, the first link with this code wins; with none, the
        // result is an empty string.
        if (found.captured(2) == button)
            return found.captured(1);
    }
    return QString();
}

class ChatTransfersPeerTest : public test::GuiProsodyClientTest {
protected:
    // Ends with both sides online to each other and Alice's window open. The presence waits
    // matter: a send to a contact without presence is refused, as the offline test shows.
    void SetUp() override
    {
        GuiProsodyClientTest::SetUp();
        server.emplace();
        server->AddAccount("alice", "pw");
        server->AddAccount("bob", "pw");
        server->SetRoster("alice", { { .jid = server->Jid("bob"), .name = "Bob" } });
        server->SetRoster("bob", { { .jid = server->Jid("alice"), .name = "Alice" } });
        alice = &LoggedIn("alice");
        bob = &LoggedIn("bob");
        ASSERT_TRUE(
            PumpUntil([&] { return alice->session->PPDB().FindPres(Q(server->Jid("bob")), QString()); }));
        ASSERT_TRUE(
            PumpUntil([&] { return bob->session->PPDB().FindPres(Q(server->Jid("alice")), QString()); }));
        out = OpenChatWindow(alice->environment, Q(server->Jid("bob")), QString(), true, QString());
        ASSERT_NE(out, nullptr);
    }

    ChatTransferClient& LoggedIn(const std::string& user)
    {
        auto& client = AddClient<ChatTransferClient>(*server, Q(user), clock, display);
        EXPECT_TRUE(client.LogInWithRoster()) << client.Events();
        return client;
    }

    // Alice sends the files with the send-file button; bob's window shows the offers.
    TfrmChat* SendFromButton(const QStringList& files)
    {
        alice->ui.sendFiles = files;
        out->Transfers()->btnTransfileClick();
        EXPECT_TRUE(PumpUntil([&] {
            // Waits for as many pending offers as there are files, not just for the window, which
            // may open before the last offer is in. On a timeout the result can be null, so
            // callers check it before use.
            TfrmChat* in = bob->Window(server->Jid("alice"));
            return in && in->Transfers()->UdpTaskCount() == files.size();
        }));
        return bob->Window(server->Jid("alice"));
    }

    test::ManualClock clock;
    TMessageDisplay display;
    std::optional<peers::ProsodyServer> server;
    ChatTransferClient* alice = nullptr;
    ChatTransferClient* bob = nullptr;
    TfrmChat* out = nullptr;
};

TEST_F(ChatTransfersPeerTest, AnAcceptedOfferBringsTheFileIntoThePeersChatWindow)
{
    // 27 bytes repeated 700 times make 18,900, more than one ordinary network packet holds, so the
    // final comparison also covers the order of the pieces.
    const QByteArray bytes = QByteArray("the minutes of the meeting\n").repeated(700);
    const QString path = alice->File(u"minutes.txt"_s, bytes);
    TfrmChat* in = SendFromButton({ path });
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(out->MsgList->Text().contains(LangStr("Roster", "360") + path));
    ASSERT_EQ(out->QePageFile->count(), 1);
    EXPECT_EQ(out->QePageFile->tabText(0), u"1"_s);
    EXPECT_TRUE(out->QePageFile->isVisible());
    EXPECT_EQ(out->Transfers()->TransferEvents(),
        QStringList {
            alice->transfers->OpenWindows().first()->Peer + u' ' + LangStr("Transfer", "021_msg") + path });

    // The offer in bob's window: who sends, and the two links.
    EXPECT_TRUE(in->MsgList->Text().contains(u"Alice "_s + LangStr("Transfer", "068_msg")));
    const QString accept = OfferLink(*in, u"01"_s);
    const QString refuse = OfferLink(*in, u"02"_s);
    ASSERT_FALSE(accept.isEmpty()) << in->MsgList->Text().toStdString();
    ASSERT_FALSE(refuse.isEmpty());
    // Both links name the whole offer span.
    const TOfferLink acceptLink = ParseOfferLink(accept);
    ASSERT_TRUE(acceptLink.Valid);
    EXPECT_EQ(acceptLink.Text, LangStr("AudioInfoUnit", "017_fac"));
    EXPECT_EQ(acceptLink.Start, ParseOfferLink(refuse).Start);
    EXPECT_EQ(acceptLink.Length, ParseOfferLink(refuse).Length);
    ASSERT_EQ(in->Transfers()->StopTasks().size(), 1);
    EXPECT_EQ(in->Transfers()->StopTasks()[0].Kind, u"filestop"_s);
    EXPECT_EQ(in->Transfers()->StopTasks()[0].Start, acceptLink.Start);

    // Clearing the view while the offer waits keeps it.
    const QString before = in->MsgList->Text();
    // The links and the stop task hold positions in this text, so emptying it would leave them
    // pointing at nothing. The view stays as it is and Bob gets a notice.
    in->C1Click();
    EXPECT_EQ(in->MsgList->Text(), before);
    EXPECT_TRUE(bob->ui.toasts.contains(LangStr("ChatWin", "017_msg")));

    const QString target = bob->folder + u"/saved-minutes.txt"_s;
    bob->ui.saveAs = target;
    in->Transfers()->MsgListURLClick(accept);
    ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 1; }));
    // Accepting turns the pending offer into an open transfer: the task count drops to 0 and a
    // page appears.
    EXPECT_EQ(in->Transfers()->UdpTaskCount(), 0);
    EXPECT_EQ(in->QePageFile->count(), 1);
    EXPECT_TRUE(bob->ui.proposed.last().endsWith(u"|minutes.txt"_s));
    // The clients run on the manual clock, so the test has to move time forward itself. The wait
    // that follows gets its own limit of 60000, because the whole file has to cross and both sides
    // have to finish.
    clock.Seconds(6);
    ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0 && alice->OpenTransfers() == 0; }, 60000))
        << bob->ui.toasts.join(u'\n').toStdString();
    QFile received(target);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), bytes);

    // The notices: the saved file as a link line at bob's, the success at alice's.
    const QString saved = LangStr("Transfer", "036_msg") + u',' + LangStr("Transfer", "065_msg");
    EXPECT_TRUE(in->MsgList->Text().contains(saved + u"\r"_s + target + u" \r"_s))
        << in->MsgList->Text().toStdString();
    EXPECT_TRUE(in->Transfers()->TransferEvents().last().endsWith(saved + target));
    EXPECT_TRUE(out->MsgList->Text().contains(
        LangStr("Transfer", "023_msg") + u"\"minutes.txt\","_s + LangStr("Transfer", "053_msg")));
    // The pages went with the transfers.
    EXPECT_EQ(out->QePageFile->count(), 0);
    EXPECT_EQ(in->QePageFile->count(), 0);
    EXPECT_FALSE(out->QePageFile->isVisible());
}

TEST_F(ChatTransfersPeerTest, RefusingAnOfferClosesItAtTheSenderAndForgetsTheTask)
{
    TfrmChat* in = SendFromButton({ alice->File(u"a.txt"_s, "aaa") });
    ASSERT_NE(in, nullptr);
    in->Transfers()->MsgListURLClick(OfferLink(*in, u"02"_s));
    ASSERT_TRUE(PumpUntil([&] { return alice->ui.toasts.contains(LangStr("Transfer", "060_msg")); }));
    EXPECT_EQ(in->Transfers()->UdpTaskCount(), 0);
    // The window and the media controller each keep count of the offer, so both have to drop it.
    EXPECT_EQ(bob->media->Controller().TaskCount(), 0);
    // The refusal is noted where it was made.
    EXPECT_TRUE(in->MsgList->Text().contains(LangStr("Transfer", "066_msg")));
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
    EXPECT_EQ(out->QePageFile->count(), 0);
    // A click on the gone offer does nothing.
    in->Transfers()->OfferClick(ParseOfferLink(OfferLink(*in, u"01"_s)).GuidText, 1);
    EXPECT_EQ(bob->OpenTransfers(), 0);
}

TEST_F(ChatTransfersPeerTest, AcceptingWhileTheContactIsBlockedLeavesTheOfferPending)
{
    TfrmChat* in = SendFromButton({ alice->File(u"b.txt"_s, "bbb") });
    ASSERT_NE(in, nullptr);
    // Bob's roster says he blocked alice (as the server's privacy answer sets it).
    bob->session->Roster().Find(Q(server->Jid("alice")))->SetAction(u"deny"_s);
    // The roster entry was changed directly in Bob's session, with no wait for the server, so the
    // block counts from this very click. The notice appears, but the offer is neither used up nor
    // turned into a transfer: one task, no open transfer.
    in->Transfers()->OfferClick(ParseOfferLink(OfferLink(*in, u"01"_s)).GuidText, 1);
    EXPECT_TRUE(
        bob->ui.toasts.contains(LangStr("ChatWin", "060_msg") + u',' + LangStr("ChatWin", "062_msg")));
    EXPECT_EQ(in->Transfers()->UdpTaskCount(), 1);
    EXPECT_EQ(bob->OpenTransfers(), 0);
}

TEST_F(ChatTransfersPeerTest, ClosingTheWindowWithdrawsEveryPendingOffer)
{
    TfrmChat* in = SendFromButton({ alice->File(u"c.txt"_s, "ccc"), alice->File(u"d.txt"_s, "ddd") });
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(out->QePageFile->count(), 2);
    EXPECT_EQ(out->QePageFile->tabText(1), u"2"_s);
    in->close();
    // Counts two notices, one for each offer; a single one would mean that an offer was left
    // behind.
    ASSERT_TRUE(PumpUntil([&] { return alice->ui.toasts.count(LangStr("Transfer", "060_msg")) == 2; }))
        << alice->ui.toasts.join(u'\n').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
}

TEST_F(ChatTransfersPeerTest, DroppedFilesAreSentFoldersAndTooManyAreRefused)
{
    const QString file = alice->File(u"e.txt"_s, "eee");
    const QString folder = alice->folder + u"/a folder"_s;
    ASSERT_TRUE(QDir().mkpath(folder));

    // Four pages open: three more files are too many, and none is sent.
    for (int i = 1; i <= 4; ++i)
        out->QePageFile->addTab(new QWidget, QString::number(i));
    // Four open pages and three files would make seven. The drop is refused as a whole, with one
    // notice and one sound, instead of sending part of it. The same path given three times counts
    // as three files.
    out->Transfers()->DropFiles({ file, file, file });
    EXPECT_EQ(alice->ui.toasts, QStringList { LangStr("Roster", "361") });
    EXPECT_EQ(alice->ui.sounds, QList<int> { 1 });
    EXPECT_EQ(alice->OpenTransfers(), 0);
    // Deleting a page also takes it out of the tab widget, so the count falls to 0 and the pages
    // no longer stand in the way of the next drop.
    while (out->QePageFile->count() > 0)
        delete out->QePageFile->widget(0);

    // A folder is refused, the file beside it is sent.
    alice->ui.toasts.clear();
    out->Transfers()->DropFiles({ folder, file });
    EXPECT_EQ(alice->ui.toasts, QStringList { LangStr("ChatWin", "005_msg") + folder });
    EXPECT_EQ(alice->OpenTransfers(), 1);
    EXPECT_TRUE(out->MsgList->Text().contains(LangStr("Roster", "360") + file));
    ASSERT_TRUE(PumpUntil([&] {
        TfrmChat* in = bob->Window(server->Jid("alice"));
        return in && in->Transfers()->UdpTaskCount() == 1;
    }));
}

TEST_F(ChatTransfersPeerTest, NothingIsSentToAnOfflineContact)
{
    EXPECT_TRUE(bob->End());
    // Until Alice's session has dropped Bob's presence, he would still count as online there.
    ASSERT_TRUE(
        PumpUntil([&] { return !alice->session->PPDB().FindPres(Q(server->Jid("bob")), QString()); }));
    alice->ui.sendFiles = { alice->File(u"f.txt"_s, "fff") };
    out->Transfers()->btnTransfileClick();
    out->Transfers()->DropFiles(alice->ui.sendFiles);
    // Both ways of sending refuse, giving two notices, but only one of them plays a sound.
    EXPECT_EQ(alice->ui.toasts, QStringList(2, LangStr("ChatWin", "001_msg")));
    EXPECT_EQ(alice->ui.sounds, QList<int> { 1 });
    EXPECT_EQ(alice->OpenTransfers(), 0);
}

TEST_F(ChatTransfersPeerTest, ClosingTheChatWindowDuringTheSaveDialogEndsTheTransferAfterIt)
{
    TfrmChat* in = SendFromButton({ alice->File(u"g.txt"_s, "ggg") });
    ASSERT_NE(in, nullptr);
    const QString target = bob->folder + u"/g.txt"_s;
    bob->ui.saveAs = target;
    QPointer<TfrmChat> chat = in;
    // Runs inside the accept call, while the save dialog is open. The window is closed and deleted
    // at once, so the code that continues after the dialog has to manage without it, although a
    // path was chosen.
    bob->ui.onSaveDialog = [&] {
        chat->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    in->Transfers()->OfferClick(ParseOfferLink(OfferLink(*in, u"01"_s)).GuidText, 1);
    // The plain pointer no longer leads to a window here, so the check goes through the QPointer,
    // which turns null with the deletion.
    EXPECT_TRUE(chat.isNull());
    ASSERT_TRUE(PumpUntil([&] { return alice->ui.toasts.contains(LangStr("Transfer", "060_msg")); }));
    ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0 && alice->OpenTransfers() == 0; }));
    // No file is left at the chosen path: the transfer ends on both sides, and Alice gets the same
    // notice as for a refusal.
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
} // namespace rilo
