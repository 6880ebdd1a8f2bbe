// The chat window's transfer side on a session with a recording stream: the notice and link
// lines the transfers write, the page limit, the pending-task bookkeeping and what the send-file
// button refuses.

#include "conversations/chat_form.h"
#include "conversations/chat_transfers.h"
#include "conversations/chat_windows.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/rich_edit/url_detect.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "media/vexa_udp_controller.h"
#include "support/gui_session_fixture.h"
#include "support/recording_transfer_ui.h"
#include "support/widget_events.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextCursor>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Gives the tests a connected session, a UDP controller on the loopback address, a TFileTransfers
// that reports to the recording ui, and an open chat window for bob. The environment holds raw
// pointers to the other members, so they have to outlive the window; TearDown takes things apart
// in that order.
class ChatTransfersTest : public test::GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeConnectedSession();
        TUdpControllerOptions options;
        options.BindAddress = QHostAddress(QHostAddress::LocalHost);
        // The controller comes first because the transfers are then given its raw pointer.
        // TearDown resets the two in the opposite order for the same reason.
        udp = std::make_unique<TVexaUDPController>(context, TVexaUDPController::DefaultPort, options);
        transfers = std::make_unique<TFileTransfers>(context, ui);
        transfers->SetController(udp.get());
        environment.Context = &context;
        environment.Histories = &histories;
        environment.Display = &display;
        environment.Transfers = transfers.get();
        window = OpenChatWindow(environment, u"bob@example.net"_s, QString(), true, QString());
        ASSERT_NE(window, nullptr);
        // Drops whatever connecting and opening the window wrote to the stream, so that sent[0] in
        // a test is the first stanza the test itself caused.
        sent.clear();
    }
    void TearDown() override
    {
        CloseAllChats(*session);
        // No event loop runs between tests, so deletions posted with deleteLater are carried out
        // here, while the transfers and the controller that a window may still reach exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        transfers.reset();
        udp.reset();
        GuiSessionFixture::TearDown();
    }

    TChatTransfers& Chat() { return *window->Transfers(); }
    // A pending offer task of bob's.
    std::shared_ptr<TVexaBaseUDPTask> Task(const QString& peer = u"bob@example.net"_s)
    {
        // CreateTask hands back a weak reference. Locking it makes the test a co-owner, so the
        // task stays valid as long as the test keeps the result.
        const std::shared_ptr<TVexaBaseUDPTask> task = udp->CreateTask(QUuid::createUuid()).lock();
        task->PeerJid = peer;
        task->PeerAddress = peer + u"/pc"_s;
        return task;
    }

    test::RecordingTransferUi ui;
    std::unique_ptr<TVexaUDPController> udp;
    std::unique_ptr<TFileTransfers> transfers;
    TChatEnvironment environment;
    THistoryManager histories;
    TMessageDisplay display;
    TfrmChat* window = nullptr;
};

TEST_F(ChatTransfersTest, StatusLineHasTheTimeTheOwnNameAndTheIndentedTextAndLinkLinesAreBoldLinks)
{
    // In a Qt time format quoted letters are literal, so the stamp is "T" at whatever time the
    // test runs and the whole line can be compared.
    session->Prefs().SetString(u"timestamp_format"_s, u"'T'"_s);
    TQeRichEdit& view = *window->MsgList;
    Chat().AppendStatusLine(u"note"_s);
    const QString user = session->GetUsername();
    EXPECT_EQ(view.Text(), u"[T]"_s + user + u":\rnote\r"_s);
    // SetSel takes a start and a length. In "[T]" followed by the name, offset 1 is the T of the
    // stamp and offset 3 the first letter of the name.
    view.SetSel(1, 1);
    EXPECT_EQ(view.SelAttributes().color, QColor(0x80, 0x80, 0x80));
    view.SetSel(3, 1);
    EXPECT_EQ(view.SelAttributes().color, QColor(0, 0, 0xFF));

    // The link line goes where the caret is: after the notice, as the transfers write them.
    const int start = view.TextLength();
    view.SetSel(start, 0);
    Chat().AppendLinkLine(u"/tmp/a.txt"_s);
    EXPECT_EQ(view.Text().mid(start), u"/tmp/a.txt \r"_s);
    view.SetSel(start, 10);
    // "/tmp/a.txt" is ten characters long, so this selection covers exactly the path. The blank at
    // start + 10 must not be a link, or text typed after it could take over the link format.
    EXPECT_TRUE(view.SelAttributes().bold);
    EXPECT_TRUE(view.SelAttributes().link);
    view.SetSel(start + 10, 1);
    EXPECT_FALSE(view.SelAttributes().link);
}

TEST_F(ChatTransfersTest, AnAddressInTheViewIsALinkExactlyWhenItsClickOpensIt)
{
    QList<QUrl> opened;
    // The opener captures a local list by reference and outlives the test unless it is replaced,
    // hence the reset at the end.
    SetBrowserOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    window->resize(600, 500);
    TQeRichEdit& view = *window->MsgList;
    const struct {
        QString address;
        QString opens;
    } cases[] = {
        { u"http://a.example/x"_s, u"http://a.example/x"_s },
        { u"https://a.example"_s, u"https://a.example"_s },
        { u"www.a.example"_s, u"http://www.a.example"_s },
        { u"mailto:x@a.example"_s, u"mailto:x@a.example"_s },
        // Shown as text: nothing of the peer's is handed to other programs.
        { u"ftp://a.example/f"_s, {} },
        { u"file:///etc/passwd"_s, {} },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.address.toStdString());
        opened.clear();
        view.SetText(u"see "_s + test.address + u" now"_s);
        int clicks = 0;
        const QMetaObject::Connection counting
            = QObject::connect(&view, &TQeRichEdit::URLClick, [&clicks] { ++clicks; });
        QTextCursor cursor(view.document());
        // "see " takes positions 0 to 3, so position 6 lies two characters into the address. The
        // click lands two pixels right of that caret, on the address and not on its edge.
        cursor.setPosition(6);
        const QRect caret = view.cursorRect(cursor);
        const QPointF at(caret.left() + 2, caret.center().y());
        test::SendMouse(*view.viewport(), QEvent::MouseButtonPress, at);
        test::SendMouse(*view.viewport(), QEvent::MouseButtonRelease, at);
        // The counter belongs to this round of the loop. Left connected, the lambda would write to
        // a dead variable on the next click.
        QObject::disconnect(counting);
        EXPECT_EQ(clicks, test.opens.isEmpty() ? 0 : 1);
        EXPECT_EQ(opened, test.opens.isEmpty() ? QList<QUrl> {} : QList<QUrl> { QUrl(test.opens) });
    }
    SetBrowserOpener({});
}

TEST_F(ChatTransfersTest, FivePagesAreTheLimitAndPagesAreTakenOutByCaption)
{
    for (int i = 1; i <= 4; ++i)
        window->QePageFile->addTab(new QWidget(window->QePageFile), QString::number(i));
    EXPECT_TRUE(Chat().CanAddFilePage());
    window->QePageFile->addTab(new QWidget(window->QePageFile), u"5"_s);
    EXPECT_FALSE(Chat().CanAddFilePage());
    // One toast in total: the call with four pages passed silently, and the call with five both
    // refused and told the user.
    EXPECT_EQ(ui.toasts, QStringList { LangStr("Roster", "361") });

    Chat().RemoveFilePage(u"3"_s);
    ASSERT_EQ(window->QePageFile->count(), 4);
    // Without "3" the captions are 1, 2, 4, 5, so index 2 now holds "4". Removing by index 3 would
    // have left "3" there.
    EXPECT_EQ(window->QePageFile->tabText(2), u"4"_s);
}

TEST_F(ChatTransfersTest, PendingTasksAreKeptOnceAndClosedOnRequest)
{
    const auto first = Task();
    const auto second = Task();
    Chat().AddUdpTask(first->GuidText(), *first);
    Chat().AddUdpTask(first->GuidText(), *first);
    Chat().AddUdpTask(second->GuidText(), *second);
    // Three calls but two tasks: the guid is the key, and adding the same one again changes
    // nothing.
    EXPECT_EQ(Chat().UdpTaskCount(), 2);

    // Closing every task sends each close and forgets none.
    Chat().CloseAllUdpTasks();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].contains(first->GuidText()));
    EXPECT_TRUE(sent[0].contains(u"to=\"bob@example.net/pc\""_s));
    EXPECT_TRUE(sent[0].contains(u"<close/>"_s));
    EXPECT_EQ(Chat().UdpTaskCount(), 2);

    sent.clear();
    // The flag decides whether the peer is told. The first removal sends a close, the second drops
    // its task silently, which leaves one stanza for two removals.
    Chat().RemoveUdpTask(first->GuidText(), true);
    Chat().RemoveUdpTaskByObject(*second, false);
    EXPECT_EQ(Chat().UdpTaskCount(), 0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(first->GuidText()));

    Chat().AddStopTask(u"filestop"_s, 12, 100);
    ASSERT_EQ(Chat().StopTasks().size(), 1);
    EXPECT_EQ(Chat().StopTasks()[0].Length, 100);
}

TEST_F(ChatTransfersTest, TheSendButtonRefusesOfflineAndUnconfirmedContacts)
{
    // A file is ready to be picked, so a click that was not refused would have something to send
    // and could open a transfer window, which the last check would find.
    ui.sendFiles = { u"/tmp/never-sent.txt"_s };
    // No presence.
    Chat().btnTransfileClick();
    EXPECT_EQ(ui.toasts, QStringList { LangStr("ChatWin", "001_msg") });

    // Online, but the contact has not accepted yet.
    Receive(u"<presence from=\"bob@example.net/pc\"/>"_s);
    // The presence alone lifts the first refusal. The roster push then sets a subscription that is
    // still being asked for, which leads to the second one.
    Receive(u"<iq type=\"set\" id=\"p\"><query xmlns=\"jabber:iq:roster\"><item jid=\"bob@example.net\" "
            "subscription=\"none\" ask=\"subscribe\"/></query></iq>"_s);
    ASSERT_NE(session->Roster().Find(u"bob@example.net"_s), nullptr);
    ui.toasts.clear();
    Chat().btnTransfileClick();
    EXPECT_EQ(ui.toasts, QStringList { LangStr("ChatWin", "056_msg") });
    EXPECT_TRUE(transfers->OpenWindows().isEmpty());
}

} // namespace
} // namespace rilo
