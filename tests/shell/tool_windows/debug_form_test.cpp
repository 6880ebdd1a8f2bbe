// The XML console on a recording stream: what it logs and how, the send box, its commands,
// templates and find, masking of passwords, docking, and its entry routines.

#include "shell/tool_windows/debug_form.h"

#include "core/event_names.h"
#include "core/xml_stream.h"

#include "support/gui_application.h"
#include "support/qstring_printer.h"
#include "support/recording_shell_services.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Drives one XML console on the fixture's connected session and reads the results back from its
// log, its widgets and the list of sent texts. Data feeds text in as the stream would, DebugLog
// writes notes directly, and Type goes through the send box, so a check can follow on the next
// line without waiting. The console is reached through shared entry routines rather than owned by
// a test, so it has to be closed before the session it listens to is torn down.
class DebugFormTest : public test::SessionFixture {
protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    void SetUp() override
    {
        test::SessionFixture::SetUp();
        MakeConnectedSession();
        // Drops whatever connecting recorded, so that tests can compare sent with an exact list.
        sent.clear();
    }
    void TearDown() override
    {
        CloseDebugForm();
        // Deferred deletions normally wait for an event loop, and none runs between tests.
        // Delivering them by hand destroys queued widgets while the session and the recording
        // window still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::SessionFixture::TearDown();
    }

    // Returns the console already open if there is one, so a test may call it again. The check is
    // an EXPECT because the fatal gtest macros can be used only in functions returning void.
    TfrmDebug& Show()
    {
        TfrmDebug* form = ShowDebugForm(context, &windows);
        EXPECT_NE(form, nullptr);
        return *form;
    }

    // Raises the session's data event itself, without a socket. The listeners run inside the call,
    // so the log can be read as soon as it returns.
    void Data(int direction, const QString& text) { session->DataEvent(direction, text); }

    // The colour of the first character of the log's line.
    static QColor LineColor(const TfrmDebug& form, int line)
    {
        const QTextBlock block = form.MsgDebug->document()->findBlockByNumber(line);
        QTextCursor cursor(block);
        // charFormat describes the character before the cursor, so the cursor steps over the first
        // character to read its colour. The line is a zero-based block number, which word wrap
        // does not change.
        cursor.movePosition(QTextCursor::NextCharacter);
        return cursor.charFormat().foreground().color();
    }

    // Replaces the whole content of the send box and then calls the menu's send handler, so
    // stanzas and slash commands take the same way in.
    void Type(TfrmDebug& form, const QString& text)
    {
        form.MemoSend->setPlainText(text);
        form.mnuSendClick();
    }

    test::RecordingShellWindow windows;
};

TEST_F(DebugFormTest, ShowsReceivedAndSentTextsInOrderColouredByDirection)
{
    TfrmDebug& form = Show();
    EXPECT_EQ(form.windowTitle(), u"调试器"_s);
    Data(stream_data_out, u"<presence/>"_s);
    Data(stream_data_in, u"<message from='b@x'><body>hi</body></message>"_s);
    DebugLog(u"note"_s);
    EXPECT_EQ(form.LogLines(),
        (QStringList {
            u"SENT: <presence/>"_s, u"RECV: <message from='b@x'><body>hi</body></message>"_s, u"note"_s }));
    // Blue marks sent text, green received text and red the console's own notes. Three different
    // sources in a row show that the colour of one line does not run into the next.
    EXPECT_EQ(LineColor(form, 0), QColor(0, 0, 255));
    EXPECT_EQ(LineColor(form, 1), QColor(0, 128, 0));
    EXPECT_EQ(LineColor(form, 2), QColor(255, 0, 0));
}

TEST_F(DebugFormTest, BlankSentKeepAliveIsNotShownButAReceivedOneIs)
{
    TfrmDebug& form = Show();
    Data(stream_data_out, u" \t "_s);
    Data(stream_data_in, u" "_s);
    // The expected line ends in two spaces: one belongs to the prefix "RECV: " and the other is
    // the received text itself.
    EXPECT_EQ(form.LogLines(), QStringList { u"RECV:  "_s });
}

TEST_F(DebugFormTest, OnlyStreamTextIsShownNotTheOwnNickEvent)
{
    TfrmDebug& form = Show();
    // This event comes over the same data channel as the stream's texts, but with no tag and an
    // empty text. The console has to choose by event name, or a bare prefix would be logged here.
    session->FireDataEvent(EventDataSelfNick, nullptr, QString());
    EXPECT_TRUE(form.LogLines().isEmpty());
    Data(stream_data_in, u"<iq/>"_s);
    EXPECT_EQ(form.LogLines(), QStringList { u"RECV: <iq/>"_s });
}

TEST_F(DebugFormTest, LogNeverHoldsMoreThanFiveHundredLines)
{
    TfrmDebug& form = Show();
    for (int i = 0; i < 499; ++i)
        Data(stream_data_in, u"line %1"_s.arg(i));
    EXPECT_EQ(form.LineCount(), 499);
    Data(stream_data_in, u"line 499"_s);
    EXPECT_EQ(form.LineCount(), 500);
    Data(stream_data_in, u"line 500"_s);
    EXPECT_EQ(form.LineCount(), 500);
    EXPECT_EQ(form.LogLines().first(), u"RECV: line 1"_s);
    EXPECT_EQ(form.LogLines().last(), u"RECV: line 500"_s);
    // A text of several lines still keeps the log within the limit.
    Data(stream_data_in, u"a\nb\nc"_s);
    // One text of three lines adds three to the count, so the limit has to be applied to lines and
    // not to texts. The newest line, "c", must survive the trimming.
    EXPECT_EQ(form.LineCount(), 500);
    EXPECT_EQ(form.LogLines().last(), u"c"_s);
}

TEST_F(DebugFormTest, HiddenOrClosedConsoleLogsNothingAndKeepsNothing)
{
    // No console yet.
    DebugLog(u"before"_s);
    TfrmDebug& form = Show();
    form.hide();
    Data(stream_data_in, u"<hidden/>"_s);
    DebugLog(u"hidden"_s);
    form.show();
    // Text that arrives while the form is hidden is dropped, not held back for the next show.
    EXPECT_TRUE(form.LogLines().isEmpty());
    Data(stream_data_in, u"<seen/>"_s);
    EXPECT_EQ(form.LogLines(), QStringList { u"RECV: <seen/>"_s });
}

TEST_F(DebugFormTest, ClosingRemovesItsListenersAndTheNextShowMakesANewEmptyConsole)
{
    const int before = session->Dispatcher().ListenerCount();
    TfrmDebug* form = &Show();
    // The console adds two listeners, one for stream data and one for session events. Both must be
    // gone after closing, or the dispatcher would call into a destroyed form.
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before + 2);
    Data(stream_data_in, u"<old/>"_s);
    CloseDebugForm();
    // The entry routine forgets the form at once, before the deferred deletion on the lines below
    // has been delivered.
    EXPECT_EQ(DebugForm(), nullptr);
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Arrives when no console exists. It must neither reach the old form nor turn up in the new
    // one.
    Data(stream_data_in, u"<between/>"_s);
    form = &Show();
    EXPECT_TRUE(form->LogLines().isEmpty());
    // Showing again keeps the same console.
    EXPECT_EQ(&Show(), form);
}

TEST_F(DebugFormTest, MasksPasswordsOfLoginAndRegistrationButNothingElse)
{
    // Pairs of input and expected output. They cover a registration password, a login's digest and
    // hash, a token login whose whole content is replaced, and tags with a prefix, attributes,
    // upper case or no content. The last pair must come through unchanged: its hash stands outside
    // a login, and password-hint merely begins like a masked name.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        { uR"(<iq type="set" id="1"><query xmlns="jabber:iq:register"><username>al</username><password>s3cret</password></query></iq>)"_s,
            uR"(<iq type="set" id="1"><query xmlns="jabber:iq:register"><username>al</username><password>******</password></query></iq>)"_s },
        { uR"(<iq type="set"><query xmlns="jabber:iq:auth"><username>al</username><digest>0a1b</digest><hash>ffee</hash><resource>r</resource></query></iq>)"_s,
            uR"(<iq type="set"><query xmlns="jabber:iq:auth"><username>al</username><digest>******</digest><hash>******</hash><resource>r</resource></query></iq>)"_s },
        { uR"(<iq><query xmlns="jabber:iq:auth"><tokenauth xmlns="rilo:iq:tokenauth"><x><field var="token"><value>t0k</value></field></x></tokenauth></query></iq>)"_s,
            uR"(<iq><query xmlns="jabber:iq:auth"><tokenauth xmlns="rilo:iq:tokenauth">******</tokenauth></query></iq>)"_s },
        { uR"(<x:password xmlns:x="u" a='1'>p&lt;w</x:password><password/><PASSWORD>b</PASSWORD>)"_s,
            uR"(<x:password xmlns:x="u" a='1'>******</x:password><password/><PASSWORD>******</PASSWORD>)"_s },
        // Only the login's digest and hash stand for the password.
        { uR"(<message><body>my password is</body><hash algo="sha-1">abc</hash><password-hint>x</password-hint></message>)"_s,
            uR"(<message><body>my password is</body><hash algo="sha-1">abc</hash><password-hint>x</password-hint></message>)"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskStreamText(c.text), c.shown);

    TfrmDebug& form = Show();
    // Checks that the log itself goes through the masking, not just the function called on its
    // own.
    Data(stream_data_out, cases[0].text);
    EXPECT_EQ(form.LogLines(), QStringList { u"SENT: "_s + cases[0].shown });
}

TEST_F(DebugFormTest, TypedTextGoesToTheStreamUnchangedAndStaysInTheSendBox)
{
    TfrmDebug& form = Show();
    // Single quotes and a self-closed tag would probably change if the text were parsed and
    // written out again, so an exact match shows that it is passed on as typed.
    const QString raw = uR"(<iq type='get' id='x1'><query xmlns='jabber:iq:version'/></iq>)"_s;
    Type(form, raw);
    EXPECT_EQ(sent, QStringList { raw });
    EXPECT_EQ(form.MemoSend->toPlainText(), raw);

    // Ctrl+Enter sends too; Enter alone or with Shift does not.
    sent.clear();
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QCoreApplication::sendEvent(form.MemoSend, &shifted);
    EXPECT_TRUE(sent.isEmpty());
    QCoreApplication::sendEvent(form.MemoSend, &control);
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(form.MemoSend->toPlainText(), raw);
    // Plain Enter comes last because it may edit the box, and the check of the box's text has to
    // be made before that. The count staying at 1 shows that it sent nothing.
    QCoreApplication::sendEvent(form.MemoSend, &plain);
    EXPECT_EQ(sent.size(), 1);

    // Empty: nothing.
    sent.clear();
    Type(form, QString());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(DebugFormTest, TypedTextWithoutAStreamSaysSoAndSendsNothing)
{
    TfrmDebug& form = Show();
    // Ends the session's stream without a server. The ASSERT makes sure that the session really is
    // inactive, since otherwise the text would simply be sent.
    session->HandleDisconnected();
    ASSERT_FALSE(session->Active());
    Type(form, u"<presence/>"_s);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(form.LogLines(), QStringList { u"Not connected: nothing was sent."_s });
}

TEST_F(DebugFormTest, SlashCommandsPrintInRed)
{
    TfrmDebug& form = Show();
    Type(form, u"/help"_s);
    EXPECT_EQ(form.LogLines(), (QStringList { u"/dispcount"_s, u"/dispdump"_s, u"/args"_s }));
    EXPECT_EQ(LineColor(form, 0), QColor(255, 0, 0));
    EXPECT_TRUE(sent.isEmpty());

    // Empties the log so that the next comparison can be with the whole log.
    form.mnuClearClick();
    Type(form, u"/dispcount"_s);
    EXPECT_EQ(form.LogLines(),
        QStringList {
            u"Dispatcher listener count: "_s + QString::number(session->Dispatcher().ListenerCount()) });

    // Upper case and unknown commands print nothing and send nothing.
    form.mnuClearClick();
    // Command names are matched with case. Text starting with a slash is kept from the stream even
    // when no command fits, so a mistyped command never reaches the server.
    Type(form, u"/HELP"_s);
    Type(form, u"/nothing"_s);
    EXPECT_TRUE(form.LogLines().isEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(DebugFormTest, DispdumpListsEverySignalAndItsListenersTheConsoleNamed)
{
    TfrmDebug& form = Show();
    Type(form, u"/dispdump"_s);
    const QStringList lines = form.LogLines();
    const TSignalDispatcher& dispatcher = session->Dispatcher();
    int signalLines = 0;
    // Adds a bool per line, which counts the signal headings. The total must equal the
    // dispatcher's own count, so no signal is left out or listed twice.
    for (const QString& line : lines)
        signalLines += line.startsWith(u"SIGNAL: "_s);
    EXPECT_EQ(signalLines, dispatcher.SignalCount());
    EXPECT_TRUE(lines.contains(u"SIGNAL: /data of class: TStringSignal"_s))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QString(35, u'-')));
    bool dataLine = false;
    bool sessionLine = false;
    for (const QString& line : lines) {
        // A data listener's line has just the id, class and callback, while the session listener's
        // line also names the event path "/session" before the class. The ids vary, so only the
        // start and end are compared.
        dataLine |= line.startsWith(u"LID: "_s) && line.endsWith(u", TfrmDebug, DataCallback"_s);
        sessionLine
            |= line.startsWith(u"LID: "_s) && line.endsWith(u", /session, TfrmDebug, SessionCallback"_s);
    }
    EXPECT_TRUE(dataLine) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(sessionLine) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.last().isEmpty());
}

TEST_F(DebugFormTest, ArgsPrintsTheProgramAndEachArgumentWithThePasswordMasked)
{
    TfrmDebug& form = Show();
    // Replaces the arguments the console would print, so the result does not depend on how the
    // test program was started. Both password forms are covered: "-p" hides the argument after it,
    // and "--password=" hides what follows the equals sign. The account number stays readable.
    form.CommandLine = QStringList { u"/opt/rilo/Rilomain"_s, u"-u"_s, u"123456"_s, u"-p"_s, u"s3cret"_s,
        u"--password=top"_s, u"-d"_s };
    Type(form, u"/args"_s);
    EXPECT_EQ(form.LogLines(),
        (QStringList { u"/opt/rilo/Rilomain"_s, u"-u"_s, u"123456"_s, u"-p"_s, u"******"_s,
            u"--password=******"_s, u"-d"_s }));
}

TEST_F(DebugFormTest, TemplatesFillTheSendBoxWithAFreshId)
{
    TfrmDebug& form = Show();
    const struct {
        QAction* item;
        QString pattern;
    } cases[] = { { form.mnuMessage, uR"(<message to="" id="%1"><body></body></message>)"_s },
        { form.mnuIqGet, uR"(<iq type="get" to="" id="%1"><query xmlns=""></query></iq>)"_s },
        { form.mnuIqSet, uR"(<iq type="set" to="" id="%1"><query xmlns=""></query></iq>)"_s },
        { form.mnuPresence, uR"(<presence to="" id="%1"/>)"_s } };
    for (const auto& c : cases) {
        // Asking for an id uses one up, so the template must get the one after it. If this returns
        // "jcl_7", mid(4) leaves 7 and the template is expected to hold "jcl_8". It is asked again
        // for each template because each takes an id of its own.
        const QString next = session->NewID();
        const QString expected = c.pattern.arg(u"jcl_"_s + QString::number(next.mid(4).toInt() + 1));
        c.item->trigger();
        EXPECT_EQ(form.MemoSend->toPlainText(), expected);
    }
}

TEST_F(DebugFormTest, FindSearchesForwardsAndWrapsToTheStartOnce)
{
    TfrmDebug& form = Show();
    DebugLog(u"alpha"_s);
    DebugLog(u"beta"_s);
    DebugLog(u"alpha again"_s);
    EXPECT_TRUE(form.FindNext(u"alpha"_s));
    EXPECT_EQ(form.MsgDebug->textCursor().selectionStart(), 0);
    // The search goes on after the current selection. The first hit covers positions 0 to 4, so
    // the next one is at 11, the start of the third line.
    EXPECT_TRUE(form.FindNext(u"alpha"_s));
    EXPECT_EQ(form.MsgDebug->textCursor().block().text(), u"alpha again"_s);
    // Only above the selection now: wraps and finds the first.
    EXPECT_TRUE(form.FindNext(u"alpha"_s));
    EXPECT_EQ(form.MsgDebug->textCursor().selectionStart(), 0);
    // Case matters; a miss leaves no selection.
    EXPECT_FALSE(form.FindNext(u"BETA"_s));
    // A failed search must also clear the earlier hit, or the old selection would look like a
    // result.
    EXPECT_FALSE(form.MsgDebug->textCursor().hasSelection());
}

TEST_F(DebugFormTest, WordWrapIsOnAndTheMenuTogglesIt)
{
    TfrmDebug& form = Show();
    EXPECT_TRUE(form.mnuWordWrap->isChecked());
    EXPECT_EQ(form.MsgDebug->lineWrapMode(), QTextEdit::WidgetWidth);
    form.mnuWordWrap->trigger();
    EXPECT_EQ(form.MsgDebug->lineWrapMode(), QTextEdit::NoWrap);
}

TEST_F(DebugFormTest, LabelFollowsTheSessionAndTypingIntoTheLogChangesNothing)
{
    TfrmDebug& form = Show();
    EXPECT_EQ(form.lblJID->text(), u"alice"_s);
    // Fires just the event, so the label is shown to change on the notification.
    session->FireEvent(EventSessionDisconnected, nullptr);
    EXPECT_EQ(form.lblJID->text(), u"(Disconnected)"_s);
    session->FireEvent(EventSessionAuthenticated, nullptr);
    EXPECT_EQ(form.lblJID->text(), u"alice"_s);

    DebugLog(u"fixed"_s);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
    QCoreApplication::sendEvent(form.MsgDebug, &key);
    EXPECT_EQ(form.LogLines(), QStringList { u"fixed"_s });
}

TEST_F(DebugFormTest, CloseButtonShowsOnlyWhileDockedAndHideFloatsItOut)
{
    // The page lives on the stack and a QWidget deletes its children, so the form must be floated
    // out again before the test ends.
    QWidget page;
    page.setLayout(new QVBoxLayout);
    windows.dockPages.insert(u"pagTemp"_s, &page);
    TfrmDebug& form = Show();
    // isHidden tells whether the button itself was hidden. isVisible would also depend on its
    // parents being shown.
    EXPECT_TRUE(form.btnClose->isHidden());
    // The page is registered as "pagTemp" and asked for as "pagtemp", so page names are matched
    // without regard to case.
    ASSERT_TRUE(form.DockIntoPage(u"pagtemp"_s));
    EXPECT_FALSE(form.btnClose->isHidden());

    // Ctrl+Tab moves the main window's pages while docked.
    QList<bool> moves;
    SetDebugPageSwitcher([&](bool forward) { moves.append(forward); });
    QKeyEvent next(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    // Qt reports Tab with Shift as the separate key Backtab, so going backwards needs its own
    // case.
    QKeyEvent previous(QEvent::KeyPress, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(form.MemoSend, &next);
    QCoreApplication::sendEvent(form.MemoSend, &previous);
    EXPECT_EQ(moves, (QList<bool> { true, false }));

    HideDebugForm();
    EXPECT_FALSE(form.Docked);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.btnClose->isHidden());
    QCoreApplication::sendEvent(form.MemoSend, &next);
    EXPECT_EQ(moves.size(), 2);
    // The switcher holds a reference to the local list and is kept beyond this form, so it must be
    // taken out before the list goes out of scope.
    SetDebugPageSwitcher({});
}

TEST_F(DebugFormTest, NothingOfTheLogIsWrittenToDisk)
{
    const QString marker = u"console-marker-7f3a"_s;
    TfrmDebug& form = Show();
    Data(stream_data_in, u"<message><body>"_s + marker + u"</body></message>"_s);
    Data(stream_data_out, u"<presence><status>"_s + marker + u"</status></presence>"_s);
    DebugLog(marker);
    // Makes sure that the marker really was logged three times; without that, finding nothing on
    // disk would prove nothing.
    ASSERT_EQ(form.LineCount(), 3);
    CloseDebugForm();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Forces the preferences out, so that log text kept among them would be found too. The walk
    // below includes hidden files and subfolders.
    session->Prefs().Save();
    QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_FALSE(file.readAll().contains(marker.toUtf8())) << file.fileName().toStdString();
    }
}

} // namespace
} // namespace rilo
