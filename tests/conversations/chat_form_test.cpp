// The chat window on a session with a recording stream: what it sends, what it shows and
// logs, blocks, typing notices, the queue and detaching on close.

#include "conversations/chat_form.h"
#include "conversations/chat_frame.h"
#include "conversations/chat_windows.h"
#include "conversations/history_file.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"

#include "core/event_names.h"
#include "core/jabber_chat.h"
#include "core/jabber_id.h"
#include "core/jabber_profile.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "support/gui_session_fixture.h"
#include "support/recording_chat_commands.h"
#include "support/test_files.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A bare address without a resource, so the tests can see when a window moves over to the full
// address that a message came from.
const QString Bob = u"bob@example.net"_s;

// Records what the window tells the plug-ins; the raw tail it hands back is appended to stanzas.
class RecordingChatPlugins : public TChatPlugins {
public:
    // Every hook writes its own prefix and the text it was given into one list, so a test can
    // check both the order of the calls and what each one saw.
    void NotifyNewChat(const QString& jid, TVexaChat*) override { calls.append(u"NewChat "_s + jid); }
    // The text comes by reference and a plug-in could change it. This one leaves it alone, so the
    // stanzas show the window's own work.
    void NotifyBeforeMessage(TVexaChat*, QString& text) override { calls.append(u"Before "_s + text); }
    QString NotifyAfterMessage(TVexaChat*, QString& text) override
    {
        calls.append(u"After "_s + text);
        return tail;
    }
    void NotifyRecvMessage(TVexaChat*, const QString& body, const QString&) override
    {
        calls.append(u"Recv "_s + body);
    }
    void NotifyAfterRecvMessage(TVexaChat*, const QString& body, const QString&) override
    {
        calls.append(u"AfterRecv "_s + body);
    }

    QStringList calls;
    // Empty unless a test sets it, so only the byte-for-byte test gets extra markup in its stanza.
    QString tail;
};

using test::RecordingChatCommands;

// Fixture that connects a chat window's environment to local recorders: plug-in calls, started
// commands, questions asked and stanzas sent. Messages go in through Receive as if from the
// server, and the effects are read from the window, the history file or the recorders. The
// environment points at members of this object, so all windows must be gone before it is
// destroyed.
class ChatFormTest : public test::GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeConnectedSession();
        // Counts the events that announce a chat message with no window to take it. An open window
        // shows its messages itself and adds nothing here.
        session->RegisterCallback(EventSessionGuiChat, [this](const QString&, TXMLTag*) { ++guiChats; });
        environment.Context = &context;
        environment.Histories = &histories;
        environment.Display = &display;
        environment.Plugins = &plugins;
        environment.Commands = &commands;
        // Stands in for the dialog: it keeps the question's text and gives back answer, so no test
        // waits for a user.
        environment.AskOkCancel = [this](QWidget*, const QString&, const QString& text) {
            questions.append(text);
            return answer;
        };
        // History is on from the start, which also keeps the closing question away. Tests about
        // that question switch it off first.
        context.RecentCall.SaveRecentCall = true;
        context.RecentCall.PathRecentCall = dir.filePath(u"history"_s);
        // Drops what connecting has sent, so the tests can count their stanzas from zero.
        sent.clear();
    }

    void TearDown() override
    {
        // One test destroys the session itself, so there may be none left to close chats on.
        if (session)
            CloseAllChats(*session);
        // The closed windows are only marked for deletion. They have to be freed here, while the
        // session and the recorders they point to still exist.
        Flush();
        GuiSessionFixture::TearDown();
    }

    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Returns null when the contact is blocked, and the window already open when there is one.
    // With show false the window stays in the background, which the flashing tests rely on.
    TfrmChat* Open(bool show = true) { return OpenChatWindow(environment, Bob, QString(), show, QString()); }

    // The inner text goes in as raw XML. The sender has the resource "pc", so any message sent
    // this way also moves an open window to that resource.
    void FromBob(const QString& inner, const QString& id = u"m1"_s)
    {
        Receive(u"<message from=\"bob@example.net/pc\" to=\"alice@example.net/home\" type=\"chat\" id=\""_s
            + id + u"\">"_s + inner + u"</message>"_s);
    }

    // The entries of a contact's history file.
    std::vector<std::unique_ptr<TXMLTag>> History(const QString& user)
    {
        // Reads the file again on each call, so it shows what has really been written so far.
        return ReadHistoryElements(HistoryFilePath(context.RecentCall.PathRecentCall, user));
    }

    // Sent stanzas of a type.
    QStringList SentOfType(const QString& type)
    {
        QStringList found;
        for (const QString& text : sent) {
            // The closing quote is part of the search, so a type matches only as a whole and not
            // as the start of a longer one.
            if (text.startsWith(u"<message"_s) && text.contains(u"type=\""_s + type + u'"'))
                found.append(text);
        }
        return found;
    }

    TChatEnvironment environment;
    THistoryManager histories;
    TMessageDisplay display;
    RecordingChatPlugins plugins;
    RecordingChatCommands commands;
    QStringList questions;
    // False means Cancel, the answer that keeps nothing.
    bool answer = false;
    int guiChats = 0;
};

TEST_F(ChatFormTest, SendsTheFormattedStanzaByteForByteWithThePluginTail)
{
    TfrmChat* window = Open();
    ASSERT_NE(window, nullptr);
    plugins.tail = u"<html xmlns=\"x:raw\">b</html>"_s;
    // Red with no green or blue must come out as ftc="255": the stanza keeps red in the lowest
    // byte of the colour number.
    window->SetInputFont(QFont(u"宋体"_s, 10), QColor(255, 0, 0));
    window->MsgOut2->InsertText(u"ab"_s);
    // The picture goes in after "ab", so its position is 2. The body is sent as "abc" because
    // pictures travel only in the el list.
    window->InsertEmoticonPicture(*window->MsgOut2, display.MsnImages.Image(3), 3);
    window->MsgOut2->InsertText(u"c"_s);
    window->btnSendClick();

    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(window->LastSentId(), u"jcl_1"_s);
    // The full text is compared to fix the attribute order, the place of the empty rtf element and
    // the plug-in's tail as the last child, after the format.
    EXPECT_EQ(sent[0],
        u"<message id=\"jcl_1\" to=\"bob@example.net\" type=\"chat\"><body>abc</body><rtf></rtf>"
        "<x xmlns=\"jabber:x:event\"><el c=\"1\"><e i=\"3\" p=\"2\" t=\"0\"/></el>"
        "<ft ftc=\"255\" ftn=\"宋体\" fts=\"10\"/></x><html xmlns=\"x:raw\">b</html></message>"_s);
    EXPECT_TRUE(window->MsgOut2->Text().isEmpty());
    EXPECT_TRUE(window->AwaitingComposing());
    EXPECT_TRUE(window->MsgList->Text().contains(u"ab"_s));
    EXPECT_EQ(window->MsgList->PictureCount(), 1);
    // The first call is the one for the new window and is skipped. Before sending, the plug-in
    // sees the picture as an object character; afterwards it sees the plain body.
    EXPECT_EQ(plugins.calls.mid(1), (QStringList { u"Before ab\uFFFCc"_s, u"After abc"_s }));

    const auto entries = History(u"bob"_s);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0]->ToXml().contains(u"alice"_s)) << entries[0]->ToXml().toStdString();
    // The emoticon list is logged too, so the conversation can be shown later with its pictures.
    EXPECT_TRUE(entries[0]->ToXml().contains(u"<e i=\"3\" p=\"2\" t=\"0\"/>"_s))
        << entries[0]->ToXml().toStdString();
    ASSERT_NE(histories.GetInfo(u"bob"_s).UseCount(), 0);
}

TEST_F(ChatFormTest, LeadingBlanksAndLineBreaksDoNotMoveThePictures)
{
    TfrmChat* window = Open();
    for (const QString& lead : { u"  "_s, u"\r\r "_s, u" \v\t"_s }) {
        SCOPED_TRACE(lead.toStdString());
        sent.clear();
        // The view is emptied each round, or the text found below could come from an earlier lead.
        window->MsgList->clear();
        window->MsgOut2->InsertText(lead + u"ab"_s);
        // With the two-blank lead the picture is typed at 4. Trimming takes 2 off the front of the
        // text and must take the same off the position, which gives the 2 expected below.
        window->InsertEmoticonPicture(*window->MsgOut2, display.MsnImages.Image(3), 3);
        window->MsgOut2->InsertText(u"c"_s);
        window->btnSendClick();

        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent[0].contains(u"<body>abc</body>"_s)) << sent[0].toStdString();
        EXPECT_TRUE(sent[0].contains(u"<e i=\"3\" p=\"2\" t=\"0\"/>"_s)) << sent[0].toStdString();
        // The own view puts the picture where it was typed.
        EXPECT_TRUE(window->MsgList->Text().contains(u"ab\uFFFCc"_s)) << window->MsgList->Text().toStdString();
    }
}

TEST_F(ChatFormTest, LineBreaksBecomeCarriageReturnsAndAnEmptyTextSendsNothing)
{
    TfrmChat* window = Open();
    // The pair \r\n counts as one break and the vertical tab as another, so two carriage returns
    // stand between "a" and "b".
    window->SendChatMessage(u"a\r\n\vb"_s);
    window->SendChatMessage(u"\n"_s);
    // One stanza from two calls: a text made only of line breaks is empty after trimming and is
    // dropped.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(
        sent[0].contains(u"<body>a\r\rb</body>"_s) || sent[0].contains(u"<body>a&#13;&#13;b</body>"_s))
        << sent[0].toStdString();
}

TEST_F(ChatFormTest, HistorySwitchAndLogPrefDecideWhatIsWritten)
{
    struct Case {
        bool log;
        bool keep;
        size_t entries;
    };
    // Both switches must be on for anything to be written; each of the first two cases turns one
    // off.
    for (const Case& c : { Case { true, false, 0 }, Case { false, true, 0 }, Case { true, true, 1 } }) {
        // Removes the folder so that a case cannot count the entries of the one before it.
        QDir(context.RecentCall.PathRecentCall).removeRecursively();
        session->Prefs().SetBool(u"log"_s, c.log);
        context.RecentCall.SaveRecentCall = c.keep;
        TfrmChat* window = Open();
        window->SendChatMessage(u"hi"_s);
        FromBob(u"<body>yo</body>"_s, u"m"_s + QString::number(sent.size()));
        // One message sent and one received make two entries in the case that logs and none in the
        // others.
        EXPECT_EQ(History(u"bob"_s).size(), 2 * c.entries) << c.log << c.keep;
        window->close();
        Flush();
    }
}

TEST_F(ChatFormTest, AHistoryThatCannotBeWrittenStillAlertsAndAnswers)
{
    // A file where the history folder should be: every append fails.
    ASSERT_TRUE(test::WriteBytes(dir.filePath(u"blocked"_s), "not a folder"));
    // The path leads through a plain file, so the folder can be neither created nor opened.
    context.RecentCall.PathRecentCall = dir.filePath(u"blocked/history"_s);
    TfrmChat* window = Open(false);
    for (const QString& id : { u"m1"_s, u"m2"_s })
        FromBob(u"<body>ping</body><x xmlns=\"jabber:x:event\"><displayed/></x>"_s, id);

    EXPECT_TRUE(window->Flashing());
    // Both requests are answered although nothing could be logged: a failed write must not stop
    // the rest of the handling.
    EXPECT_EQ(sent.filter(u"<displayed/>"_s).size(), 2) << sent.join(u'\n').toStdString();
    // Said once in the view, and the window goes on logging nothing.
    EXPECT_EQ(window->MsgList->Text().count(u"对话记录无法保存"_s), 1);
    EXPECT_EQ(window->MsgList->Text().count(u"ping"_s), 2);
}

TEST_F(ChatFormTest, PluginTextCarriesAThreadAndAComposingRequestAndIsNotShown)
{
    TfrmChat* window = Open();
    window->SendFromPlugin(u" hello "_s, QByteArray());
    window->SendFromPlugin(u"again"_s, QByteArray());
    ASSERT_EQ(sent.size(), 2);
    // Forty lower-case hex digits, caught as a group so that the two messages' threads can be
    // compared.
    static const QRegularExpression thread(u"<thread>([0-9a-f]{40})</thread>"_s);
    const QString first = thread.match(sent[0]).captured(1);
    // Without a match the captured text is empty, and two missing threads would pass as equal
    // below. This check rules that out.
    EXPECT_FALSE(first.isEmpty()) << sent[0].toStdString();
    EXPECT_EQ(thread.match(sent[1]).captured(1), first);
    EXPECT_TRUE(sent[0].contains(u"<body>hello</body>"_s)) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(u"<x xmlns=\"jabber:x:event\"><composing/></x>"_s)) << sent[0].toStdString();
    // Plug-in text leaves no trace for the user: it is neither in the view nor in the history.
    EXPECT_TRUE(window->MsgList->Text().isEmpty());
    EXPECT_TRUE(History(u"bob"_s).empty());
}

TEST_F(ChatFormTest, QueuedMessagesAreShownOldestFirstWhenTheWindowAttaches)
{
    FromBob(u"<body>first</body>"_s, u"m1"_s);
    FromBob(u"<body>second</body>"_s, u"m2"_s);
    // With no window open, each message is put in the controller's queue and announced by one
    // event.
    EXPECT_EQ(guiChats, 2);
    TChatController* controller = session->ChatList().FindChat(Bob);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->Queue().size(), 2u);

    TfrmChat* window = Open(false);
    ASSERT_NE(window, nullptr);
    // Opening the window takes the messages over, so they cannot be shown a second time later.
    EXPECT_TRUE(controller->Queue().empty());
    const QString shown = window->MsgList->Text();
    EXPECT_LT(shown.indexOf(u"first"_s), shown.indexOf(u"second"_s));
    // A missing text has the index -1, which would pass the comparison above, so "first" must also
    // be found.
    EXPECT_GE(shown.indexOf(u"first"_s), 0);
    // The reply came from a resource: the window now talks to it.
    EXPECT_EQ(window->PeerJid(), u"bob@example.net/pc"_s);
    EXPECT_EQ(plugins.calls.first(), u"NewChat bob@example.net"_s);
    EXPECT_TRUE(plugins.calls.contains(u"Recv first"_s));
    // Opening the same contact again gives back the window that exists.
    EXPECT_EQ(Open(false), window);
}

TEST_F(ChatFormTest, PlainMessageOfAnotherClientIsShownAsTextAndLogged)
{
    TfrmChat* window = Open();
    FromBob(u"<body>plain :)</body><x xmlns=\"jabber:x:event\"><displayed/></x>"_s, u"p1"_s);
    // Only the word is looked for in the view, while the log entry below must hold the body
    // exactly as it came.
    EXPECT_TRUE(window->MsgList->Text().contains(u"plain"_s));
    const auto entries = History(u"bob"_s);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->ChildText(u"body"_s), u"plain :)"_s);
    // Shown, so the display request is answered.
    EXPECT_EQ(sent.filter(u"<displayed/>"_s).size(), 1) << sent.join(u'\n').toStdString();
    // The answer names the id of the message it confirms. Taking value(0) gives an empty text when
    // there is no answer, so this fails without reading past the list.
    EXPECT_TRUE(sent.filter(u"<displayed/>"_s).value(0).contains(u"<id>p1</id>"_s));
}

TEST_F(ChatFormTest, BlockedContactGetsNothingShownLoggedOrAnswered)
{
    TfrmChat* window = Open();
    session->Block(TJabberID(Bob));
    EXPECT_TRUE(window->PeerBlocked());
    const QString before = window->MsgList->Text();
    // Drops what the block itself sent, so anything found later comes from the message.
    sent.clear();
    // Handed straight to the window, past the session, to test the window's own check of the
    // block.
    window->DisplayChatMessage(
        *test::XmlFixture(u"<message from=\"bob@example.net/pc\" type=\"chat\" id=\"b1\"><body>hidden</body>"
                          "<x xmlns=\"jabber:x:event\"><displayed/></x></message>"_s));
    EXPECT_FALSE(window->MsgList->Text().contains(u"hidden"_s));
    EXPECT_TRUE(History(u"bob"_s).empty());
    EXPECT_TRUE(sent.isEmpty());

    // Sending shows the notice and the unsent text instead.
    window->MsgOut2->InsertText(u"unsent"_s);
    window->btnSendClick();
    EXPECT_TRUE(sent.isEmpty());
    // The input box is emptied although nothing was sent; the text is not lost, since it moves to
    // the view together with the notice.
    EXPECT_TRUE(window->MsgOut2->Text().isEmpty());
    EXPECT_TRUE(window->MsgList->Text().contains(u"unsent"_s));
    EXPECT_TRUE(window->MsgList->Text().contains(u"对方已经被您设置阻止"_s));

    // Another contact's unblock leaves the flag.
    session->UnBlock(TJabberID(u"carol@example.net"_s));
    // The window compares the address in the event with its own peer, so only bob's unblock may
    // clear the flag.
    EXPECT_TRUE(window->PeerBlocked());
    session->UnBlock(TJabberID(Bob));
    EXPECT_FALSE(window->PeerBlocked());
}

TEST_F(ChatFormTest, ComposingEventForTheLastSentMessageIsDropped)
{
    TfrmChat* window = Open();
    window->SendChatMessage(u"hi"_s);
    const int pictures = window->MsgList->PictureCount();
    const QString before = window->MsgList->Text();
    // The notice carries the id of the message sent just before. It must change neither the view
    // nor the window's wait for such a notice.
    FromBob(
        u"<x xmlns=\"jabber:x:event\"><composing/><id>"_s + window->LastSentId() + u"</id></x>"_s, u"c1"_s);
    EXPECT_EQ(window->MsgList->Text(), before);
    EXPECT_TRUE(window->AwaitingComposing());
    EXPECT_EQ(window->MsgList->PictureCount(), pictures);
}

TEST_F(ChatFormTest, TypingNoticesGoOutOnceWhileThePeerIsOnline)
{
    TfrmChat* window = Open();
    // Offline: nothing.
    window->MsgOut2->InsertText(u"x"_s);
    // The peer has sent no presence yet, so typing tells nobody.
    window->MsgOut2KeyUp();
    EXPECT_TRUE(SentOfType(u"tip"_s).isEmpty());
    window->MsgOut2->clear();

    // From here on the peer counts as online. The box was emptied before, so the next key starts a
    // new round of typing.
    Receive(u"<presence from=\"bob@example.net/pc\" to=\"alice@example.net/home\"/>"_s);
    sent.clear();
    window->MsgOut2->InsertText(u"a"_s);
    window->MsgOut2KeyUp();
    window->MsgOut2->InsertText(u"b"_s);
    window->MsgOut2KeyUp();
    window->MsgOut2->clear();
    window->MsgOut2KeyUp();
    window->MsgOut2KeyUp();
    const QStringList tips = SentOfType(u"tip"_s);
    // Four key events give two notices: the first character sends state 0, the second nothing, the
    // emptied box state 1, and the repeat on the empty box nothing.
    ASSERT_EQ(tips.size(), 2) << sent.join(u'\n').toStdString();
    static const QRegularExpression notice(
        uR"re(^<message id="jcl_\d+" state="(\d)" to="bob@example\.net" type="tip"/>$)re"_s);
    EXPECT_EQ(notice.match(tips[0]).captured(1), u"0"_s) << tips[0].toStdString();
    EXPECT_EQ(notice.match(tips[1]).captured(1), u"1"_s) << tips[1].toStdString();
}

TEST_F(ChatFormTest, ReceivedTipsShowAndClearTheTypingHint)
{
    TfrmChat* window = Open();
    // State 0 puts up the typing hint and state 1 takes it back, the same two values the window
    // sends for its own user.
    Receive(u"<message from=\"bob@example.net\" type=\"tip\" state=\"0\"/>"_s);
    EXPECT_EQ(window->stbInput->text(), LangStr("ChatWin", "014_hit"));
    Receive(u"<message from=\"bob@example.net\" type=\"tip\" state=\"1\"/>"_s);
    EXPECT_EQ(window->stbInput->text(), LangStr("ChatWin", "013_hit"));
}

TEST_F(ChatFormTest, ClosingFreesTheControllerAndLeavesNoListener)
{
    TfrmChat* window = Open();
    QPointer<TfrmChat> watched = window;
    // Makes sure there were listeners to remove; otherwise the checks after closing would prove
    // little.
    EXPECT_TRUE(window->HasListeners());
    window->close();
    Flush();
    EXPECT_TRUE(watched.isNull());
    // Closing the window also gives up its controller, so the next message from the contact starts
    // a new one.
    EXPECT_EQ(session->ChatList().Count(), 0);
    // Later events reach no freed window.
    session->Block(TJabberID(Bob));
    FromBob(u"<body>later</body>"_s);
    // The message after the close finds no window and is announced once, as for a contact never
    // opened.
    EXPECT_EQ(guiChats, 1);
}

TEST_F(ChatFormTest, AWindowFreedAfterItsSessionTouchesNothingOfIt)
{
    TfrmChat* window = Open();
    // The reverse of the usual order. The window must notice that its session is gone and not
    // unregister from it; the test passes if nothing crashes.
    session.reset();
    delete window;
    SUCCEED();
}

TEST_F(ChatFormTest, DisconnectClosesTheWindowWithoutTheQuestion)
{
    // The profile and the switched-off history are the same conditions under which a normal close
    // asks, so the missing question is due to the disconnection.
    session->Prefs().AddProfile(u"alice"_s);
    context.RecentCall.SaveRecentCall = false;
    QPointer<TfrmChat> window = Open();
    session->Disconnect();
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ChatFormTest, KeepHistoryIsAskedOncePerProfile)
{
    TJabberProfile* profile = session->Prefs().AddProfile(u"alice"_s);
    context.RecentCall.SaveRecentCall = false;
    answer = true;
    Open()->close();
    Flush();
    ASSERT_EQ(questions.size(), 1);
    // The question names the folder, so the user knows where the conversations would be kept.
    EXPECT_TRUE(questions[0].contains(context.RecentCall.PathRecentCall));
    EXPECT_TRUE(profile->Save_RecentCall);
    // This flag records that the question was put, apart from the answer itself in
    // Save_RecentCall.
    EXPECT_TRUE(profile->Frist_RecentCall);
    EXPECT_TRUE(context.RecentCall.SaveRecentCall);
    Open()->close();
    Flush();
    // The second close asks nothing more, so the count stays at one.
    EXPECT_EQ(questions.size(), 1);
}

// A login from the command line names its profile after the bare JID: that profile is asked
// too, once, and keeps the answer either way.
TEST_F(ChatFormTest, KeepHistoryIsAskedOnceOfAProfileNamedAfterTheBareJid)
{
    ASSERT_FALSE(session->GetBareJid().isEmpty());
    TJabberProfile* profile = session->Prefs().AddProfile(session->GetBareJid());
    // The refusal matters most: after a "no" the history is still off, and only the flag that the
    // question was put prevents a second one.
    for (const bool keep : { false, true }) {
        SCOPED_TRACE(keep);
        profile->Frist_RecentCall = false;
        profile->Save_RecentCall = false;
        context.RecentCall.SaveRecentCall = false;
        questions.clear();
        answer = keep;
        Open()->close();
        Flush();
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(profile->Save_RecentCall, keep);
        EXPECT_EQ(context.RecentCall.SaveRecentCall, keep);
        EXPECT_TRUE(profile->Frist_RecentCall);
        // The opposite answer is laid out for the second close. If the question came again, the
        // stored choice would flip and the check below would fail.
        answer = !keep;
        Open()->close();
        Flush();
        EXPECT_EQ(questions.size(), 1);
        EXPECT_EQ(profile->Save_RecentCall, keep);
    }
}

TEST_F(ChatFormTest, ClosingWithRunningTransfersAsksAndNoKeepsTheWindow)
{
    QStringList asked;
    bool stop = false;
    // Answers with the current value of stop, so the same window can first be refused and later
    // allowed to close.
    environment.AskYesNo = [&](QWidget*, const QString&, const QString& text) {
        asked.append(text);
        return stop;
    };
    QPointer<TfrmChat> window = Open();
    EXPECT_FALSE(AnyChatHoldsFileTransfer(*session));
    window->QePageFile->addTab(new QWidget, u"a.txt"_s); // a running transfer's page
    // Any page on this tab widget counts as a transfer, so an empty widget is enough to stand for
    // one.
    EXPECT_TRUE(AnyChatHoldsFileTransfer(*session));

    window->close();
    Flush();
    // On "no" the window must not only survive but stay visible with its page untouched.
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->QePageFile->count(), 1);
    EXPECT_EQ(asked, QStringList { LangStr("RiloMain", "102_msg") });

    stop = true;
    window->close();
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(ChatFormTest, LeaveToDropTransfersClosesWithoutAsking)
{
    int asked = 0;
    environment.AskYesNo = [&](QWidget*, const QString&, const QString&) {
        ++asked;
        // The answer is "no", so a question asked by mistake would also keep the window open and
        // fail the check on the pointer.
        return false;
    };
    QPointer<TfrmChat> window = Open();
    window->QePageFile->addTab(new QWidget, u"a.txt"_s);
    // The leave is given before closing and must be used up by this close without a question.
    AllowDropTransfers(*session);
    window->close();
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(AnyChatHoldsFileTransfer(*session));

    // Closing every chat (log-out, quit: asked before) asks nothing either.
    window = Open();
    window->QePageFile->addTab(new QWidget, u"a.txt"_s);
    // This path needs no leave from the caller: it closes windows with transfers straight away.
    CloseAllChats(*session);
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(asked, 0);

    // A dropped connection closes the window without the question too.
    window = Open();
    window->QePageFile->addTab(new QWidget, u"b.txt"_s);
    // Fires only the event, without a full disconnect, to show that the window reacts to the event
    // itself.
    session->FireEvent(EventSessionDisconnected, nullptr);
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(asked, 0);
}

TEST_F(ChatFormTest, CloseAllChatsFreesEveryControllerAndWindow)
{
    QPointer<TfrmChat> window = Open();
    FromBob(u"<body>x</body>"_s);
    Receive(u"<message from=\"carol@example.net\" type=\"chat\" id=\"k\"><body>q</body></message>"_s);
    // One chat with a window and one that only holds a queued message. Closing all must free both
    // kinds.
    EXPECT_EQ(session->ChatList().Count(), 2);
    CloseAllChats(*session);
    Flush();
    EXPECT_EQ(session->ChatList().Count(), 0);
    EXPECT_TRUE(window.isNull());
}

TEST_F(ChatFormTest, BlockedContactGetsNoNewWindow)
{
    // A roster push that marks the contact as blocked before any window exists.
    Receive(
        uR"(<iq type="set" id="push1"><query xmlns="jabber:iq:roster"><item jid="bob@example.net" name="Bob" subscription="both" action="block"/></query></iq>)"_s);
    EXPECT_EQ(Open(), nullptr);
    // The refused open must not leave a controller behind with no window.
    EXPECT_EQ(session->ChatList().Count(), 0);
}

TEST_F(ChatFormTest, EnterSendsControlEnterBreaksTheLineAndEscapeCloses)
{
    // Guarded because the Escape at the end frees the window.
    QPointer<TfrmChat> window = Open();
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        // The event is delivered at once and stays owned by this function, so it can live on the
        // stack.
        QCoreApplication::sendEvent(window->MsgOut2, &event);
    };
    window->MsgOut2->InsertText(u"a"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    window->MsgOut2->InsertText(u"b"_s);
    // Control and Enter only break the line; nothing may go out until Enter comes alone.
    EXPECT_TRUE(sent.isEmpty());
    press(Qt::Key_Return, Qt::NoModifier);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"<body>a\rb</body>"_s) || sent[0].contains(u"<body>a&#13;b</body>"_s))
        << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(u"<el c=\"0\"/>"_s)) << sent[0].toStdString();
    // Enter in an empty box sends nothing.
    press(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(sent.size(), 1);
    press(Qt::Key_Escape, Qt::NoModifier);
    Flush();
    EXPECT_TRUE(window.isNull());
}

TEST_F(ChatFormTest, AReplyFromANewResourceRedirectsTheNextMessage)
{
    TfrmChat* window = Open();
    const QString caption = window->windowTitle();
    FromBob(u"<body>from the pc</body>"_s);
    EXPECT_EQ(window->PeerJid(), u"bob@example.net/pc"_s);
    // Only the address changes. The title names the contact and stays as it was.
    EXPECT_EQ(window->windowTitle(), caption);
    sent.clear();
    window->SendChatMessage(u"back"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"to=\"bob@example.net/pc\""_s)) << sent[0].toStdString();
    // The chat must be found under the new full address as well, or the next message from that
    // resource would open a second window.
    EXPECT_EQ(session->ChatList().FindChat(u"bob@example.net/pc"_s)->Window(), window);
}

TEST_F(ChatFormTest, AnIncomingMessageFlashesAnInactiveWindowUnlessAutoPopIsOn)
{
    // Opened in the background, because only an inactive window flashes.
    TfrmChat* window = Open(false);
    FromBob(u"<body>look</body>"_s);
    EXPECT_TRUE(window->Flashing());
    // Stopped by hand, so that flashing seen after the second message could only come from that
    // message.
    window->StopFlash();
    window->menAutoPop->setChecked(true);
    FromBob(u"<body>again</body>"_s, u"m2"_s);
    EXPECT_FALSE(window->Flashing());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(ChatFormTest, TheInputBoxHoldsAtMost512CharactersAndRefusesAnEmoticonPastTheLimit)
{
    TfrmChat* window = Open();
    window->MsgOut2->InsertText(QString(600, u'x'));
    EXPECT_EQ(window->MsgOut2->TextLength(), TfrmChat::kMaxInput);
    // Exactly 512 characters are still a text that can be sent.
    EXPECT_TRUE(window->btnSend->isEnabled());

    // 300 Chinese characters count 600 bytes of the code page: no room for a picture.
    window->MsgOut2->clear();
    // Characters and bytes are counted apart: 300 characters fit in the box, but at two bytes each
    // they make 600, which is over the limit the emoticon check uses.
    window->MsgOut2->InsertText(QString(300, QChar(0x4E2D)));
    window->EmoticonChosen(2);
    EXPECT_EQ(window->MsgOut2->PictureCount(), 0);
    window->MsgOut2->clear();
    window->MsgOut2->InsertText(u"ok"_s);
    window->EmoticonChosen(2);
    EXPECT_EQ(window->MsgOut2->PictureCount(), 1);
    // The picture keeps its index in the list as its user value, which is the i written into the
    // stanza.
    EXPECT_EQ(window->MsgOut2->Picture(0).userValue, 2);
    // An index outside the list does nothing.
    window->EmoticonChosen(-1);
    // Count() is one past the last valid index, so this and -1 test both ends of the range.
    window->EmoticonChosen(display.MsnImages.Count());
    EXPECT_EQ(window->MsgOut2->PictureCount(), 1);
}

TEST_F(ChatFormTest, ViewMenuItemsAreKeptAsBitsOfTheChatSettings)
{
    TfrmChat* window = Open();
    window->menAutoPop->trigger();
    window->munShowNumber->trigger();
    // The two items set one bit each, giving 12. Auto close adds the bit 2 below and makes it 14,
    // without touching the others.
    EXPECT_EQ(session->Prefs().GetInt(u"notify_chatset"_s), 4 | 8);
    EXPECT_TRUE(ChatAutoPopEnabled(*session));
    // Show number: the label gives the user part even for a named contact.
    EXPECT_EQ(window->lblNick->text(), u" bob "_s + LangStr("ChatWin", "006_fac"));
    window->menAutoClose->trigger();
    EXPECT_EQ(session->Prefs().GetInt(u"notify_chatset"_s), 2 | 4 | 8);
    // Auto close: the window goes after sending.
    QPointer<TfrmChat> watched = window;
    window->MsgOut2->InsertText(u"bye"_s);
    window->btnSendClick();
    Flush();
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(watched.isNull());
}

// ---- commands ----

TEST_F(ChatFormTest, SaveWritesTheViewAsRtfUnderTheRtfExtension)
{
    TfrmChat* window = Open();
    window->SendChatMessage(u"saved line"_s);
    QFileDialog* dialog = window->MakeSaveDialog();
    EXPECT_EQ(dialog->defaultSuffix(), u"rtf"_s);
    EXPECT_EQ(dialog->nameFilters().value(0), u"RTF Files (*.rtf)"_s);
    // The dialog is handed to the caller and was never shown, so the test deletes it.
    delete dialog;

    const QString file = dir.filePath(u"talk.rtf"_s);
    ASSERT_TRUE(window->SaveConversation(file));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The file must hold real RTF, not plain text under that extension.
    EXPECT_TRUE(bytes.startsWith("{\\rtf")) << bytes.left(20).toStdString();
    EXPECT_TRUE(bytes.contains("saved line"));
    // A folder that does not exist makes the save return false, so the caller can tell the user.
    EXPECT_FALSE(window->SaveConversation(dir.filePath(u"missing/folder/x.rtf"_s)));
}

TEST_F(ChatFormTest, PeerPortraitIsRequestedAtMostOnceInTenSeconds)
{
    TfrmChat* window = Open();
    window->mnuUpdataDispImgClick();
    window->mnuUpdataDispImgClick();
    // Two clicks at time 0 make one request. At 9,999 ms the third is still held back, and one
    // millisecond later, at exactly 10,000, the next one goes through.
    clock.Advance(9999);
    window->mnuUpdataDispImgClick();
    EXPECT_EQ(commands.calls.filter(u"RequestPortraitId"_s).size(), 1);
    clock.Advance(1);
    window->mnuUpdataDispImgClick();
    EXPECT_EQ(commands.calls.filter(u"RequestPortraitId bob@example.net"_s).size(), 2);
}

TEST_F(ChatFormTest, MenusStartTheHistoryProfileAndHelpCommandsForThePeer)
{
    TfrmChat* window = Open();
    window->menLookRecord->trigger();
    window->menFriendInfo->trigger();
    window->RiloS1->trigger();
    window->H3->trigger();
    window->RiloAbout->trigger();
    // The whole list is compared, so each item starts one command, in the order of the clicks,
    // with the peer's address where the command needs it.
    EXPECT_EQ(commands.calls,
        (QStringList { u"History bob@example.net"_s, u"Profile bob@example.net"_s, u"HomePage"_s, u"Help"_s,
            u"About"_s }));
    window->SendChatMessage(u"gone"_s);
    window->C1->trigger();
    EXPECT_TRUE(window->MsgList->Text().isEmpty());
}

TEST_F(ChatFormTest, AddOrMoveListsTheGroupsLastFirstAndAddsOrMovesThePeer)
{
    // Three contacts in three groups and none of them bob, so the peer is still a stranger whom
    // the menu offers to add.
    Receive(uR"(<iq type="set" id="r1"><query xmlns="jabber:iq:roster">)"
            uR"(<item jid="x@example.net" subscription="both"><group>A</group></item>)"
            uR"(<item jid="y@example.net" subscription="both"><group>B</group></item>)"
            uR"(<item jid="z@example.net" subscription="both"><group>C</group></item></query></iq>)"_s);
    session->SetAuthenticated(true, nullptr);
    TfrmChat* window = Open();
    EXPECT_FALSE(window->IsContact());
    EXPECT_EQ(window->Frame->labAddRoster->text(), LangStr("RiloMain", "012_men"));
    // The menu is filled just before it opens, so this must run before its actions are read.
    window->popRosterAddOrMovePopup();
    QStringList groups;
    for (QAction* item : window->popRosterAddOrMove->actions())
        groups.append(item->text());
    const QStringList order = session->Roster().GroupNames();
    // Built from the roster's own order, so the test checks the reversal and not how the groups
    // are sorted.
    QStringList reversed(order.rbegin(), order.rend());
    EXPECT_EQ(groups, reversed);
    EXPECT_GE(groups.indexOf(u"A"_s), groups.indexOf(u"C"_s));

    // Not a contact: the group's item adds the peer to that group.
    sent.clear();
    window->mnuChangeGroupClick(u"B"_s);
    ASSERT_FALSE(sent.filter(u"jabber:iq:roster"_s).isEmpty()) << sent.join(u'\n').toStdString();
    EXPECT_TRUE(sent.filter(u"jabber:iq:roster"_s).value(0).contains(u"<group>B</group>"_s));

    // Already a contact by the add dialog's check: nothing more.
    commands.alreadyContact = true;
    sent.clear();
    // The dialog's check says that the peer is already a contact, so no roster request may follow.
    window->mnuRosterAddClick();
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(ChatFormTest, AContactIsMovedToTheChosenGroup)
{
    Receive(
        uR"(<iq type="set" id="r1"><query xmlns="jabber:iq:roster">)"
        uR"(<item jid="bob@example.net" name="Bob" subscription="both"><group>Old</group></item></query></iq>)"_s);
    TfrmChat* window = Open();
    // For a contact the same button and label offer a move instead of an addition.
    EXPECT_TRUE(window->IsContact());
    EXPECT_EQ(window->Frame->labAddRoster->text(), LangStr("RiloMain", "015_men"));
    EXPECT_EQ(window->btnAddRoster->toolTip(), LangStr("ChatWin", "066_msg"));
    sent.clear();
    window->mnuChangeGroupClick(u"New"_s);
    ASSERT_EQ(sent.filter(u"jabber:iq:roster"_s).size(), 1) << sent.join(u'\n').toStdString();
    EXPECT_TRUE(sent.filter(u"jabber:iq:roster"_s).value(0).contains(u"<group>New</group>"_s));
    // The request must not name the old group: listing both would put the contact in two groups
    // instead of moving it.
    EXPECT_FALSE(sent.filter(u"jabber:iq:roster"_s).value(0).contains(u"Old"_s));
}

TEST_F(ChatFormTest, SkinWithOnlyTheSendStripChangesOnlyTheSendButton)
{
    const QString skin = dir.filePath(u"skin/"_s);
    ASSERT_TRUE(QDir().mkpath(skin + u"chatform"_s));
    // Four pictures of 20 by 18 side by side. The width must divide into the four button states,
    // and the icon size checked below is one of them.
    QImage strip(4 * 20, 18, QImage::Format_RGB32);
    strip.fill(Qt::darkGreen);
    ASSERT_TRUE(strip.save(skin + u"chatform/butsend.bmp"_s, "BMP"));
    QFile style(skin + u"chatform/StyleSet.xml"_s);
    ASSERT_TRUE(style.open(QIODevice::WriteOnly));
    // The colour 255 must come out as pure red, since red is the lowest byte. The empty value for
    // the other label means that its colour is left as it was.
    style.write(R"(<StyleSet><lblNick fncolor="255"/><labSend fncolor=""/></StyleSet>)");
    style.close();

    TfrmChat* window = Open();
    const QColor labSendColour = window->labSend->palette().color(QPalette::WindowText);
    // The cache key changes when an icon is replaced, so an equal key later shows that the button
    // was not touched.
    const qint64 faceIcon = window->btnFace->icon().cacheKey();
    const qint64 fontIcon = window->btnFont->icon().cacheKey();
    window->LoadSkin(TSkin { skin, false });
    EXPECT_FALSE(window->btnSend->icon().isNull());
    EXPECT_EQ(window->btnSend->iconSize(), QSize(20, 18));
    EXPECT_EQ(window->btnFace->icon().cacheKey(), faceIcon);
    EXPECT_EQ(window->btnFont->icon().cacheKey(), fontIcon);
    EXPECT_EQ(window->lblNick->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(window->labSend->palette().color(QPalette::WindowText), labSendColour);

    // A strip of another width, or no ChatForm folder, leaves the look.
    TfrmChat* other = OpenChatWindow(environment, u"carol@example.net"_s, QString(), true, QString());
    // A width of 50 does not divide into four equal pictures, so this strip must be passed over.
    strip = QImage(50, 18, QImage::Format_RGB32);
    ASSERT_TRUE(strip.save(skin + u"chatform/butface.bmp"_s, "BMP"));
    const qint64 otherFaceIcon = other->btnFace->icon().cacheKey();
    other->LoadSkin(TSkin { skin, false });
    EXPECT_EQ(other->btnFace->icon().cacheKey(), otherFaceIcon);
    // The icon is removed first, so a default or old picture set by the missing skin would be
    // seen.
    other->btnSend->setIcon(QIcon());
    other->LoadSkin(TSkin { dir.filePath(u"none/"_s), false });
    EXPECT_TRUE(other->btnSend->icon().isNull());
}

TEST_F(ChatFormTest, MaximisingCoversTheWorkAreaAndRestoringGivesTheBoundsBack)
{
    TfrmChat* window = Open();
    window->setGeometry(100, 100, 430, 380);
    // A copy, taken before maximising, because the window's own geometry changes next.
    const QRect before = window->geometry();
    window->SetMaximized(2);
    EXPECT_EQ(window->MaxState(), 2);
    // Compared with the available area, which leaves out the taskbar, and not with the full
    // screen.
    EXPECT_EQ(window->geometry(), window->screen()->availableGeometry());
    window->SetMaximized(0);
    EXPECT_EQ(window->MaxState(), 0);
    // The bounds must have been stored when the window was maximised, as the covering geometry
    // says nothing about them.
    EXPECT_EQ(window->geometry(), before);
}

} // namespace
} // namespace rilo
