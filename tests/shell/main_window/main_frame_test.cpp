/*
 * Checks the frameless main window's outline, its moving and sizing by pictures, its two view
 * modes and the course of its closing. The region tests paint small corner pictures and probe
 * single points. The frame tests build a TMainFrame whose outward steps are replaced by functions
 * that write to a call log, so a test can compare which steps ran and in what order. Closing while
 * connected takes two stages: the frame asks the stream to disconnect, then finishes through a
 * posted close once the session has ended or the wait has run out.
 */
#include "main_form_fixture.h"
#include "core/xml_tag.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "shell/main_window/main_panels.h"
#include "support/call_log.h"
#include "support/gui_application.h"
#include "support/log_capture.h"
#include "support/recording_main_panel_windows.h"
#include "support/test_files.h"
#include "support/widget_events.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/modal_form_manager.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The alpha byte is FF because pixels of a Format_RGB32 image read back fully opaque; without it a
// comparison of whole pixel values would never match.
constexpr QRgb kKey = 0xFFFF00FF;

// A corner picture of the size whose listed pixels are key-coloured.
QPixmap Corner(QSize size, std::initializer_list<QPoint> keyPixels)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (const QPoint& pixel : keyPixels)
        image.setPixel(pixel, kKey);
    return QPixmap::fromImage(image);
}

TEST(CornerRegionTest, CutsTheKeyPixelsOfEachCornerAtItsPlace)
{
    test::EnsureGuiApplication();
    QWidget top;
    QWidget bottom;
    // The lower strip starts at y 93 and its pictures are 7 high, so they end at the window's
    // height of 100. The key pixel (0, 6) of the bottom left picture must be cut at (0, 99), which
    // works only if the parent's offset is added.
    bottom.move(0, 93);
    QLabel topLeft(&top);
    QLabel topRight(&top);
    QLabel bottomLeft(&bottom);
    QLabel bottomRight(&bottom);
    topLeft.setPixmap(Corner({ 5, 5 }, { { 0, 0 }, { 1, 0 }, { 0, 1 } }));
    // At x 95 the key pixels (4, 0) and (2, 2) of this picture become (99, 0) and (97, 2) in the
    // window.
    topRight.move(95, 0);
    topRight.setPixmap(Corner({ 5, 5 }, { { 4, 0 }, { 2, 2 } }));
    bottomLeft.setPixmap(Corner({ 5, 7 }, { { 0, 6 } }));
    // No key pixels: that corner stays square.
    bottomRight.setPixmap(Corner({ 5, 7 }, {}));

    const QRegion region = CornerRegion({ 100, 100 }, &topLeft, &topRight, &bottomLeft, &bottomRight, kKey);
    const struct {
        QPoint point;
        bool inside;
    } cases[] = {
        { { 0, 0 }, false },
        { { 1, 0 }, false },
        { { 0, 1 }, false },
        { { 1, 1 }, true },
        { { 2, 0 }, true },
        { { 99, 0 }, false },
        { { 97, 2 }, false }, // an inner key pixel is cut too
        { { 98, 0 }, true },
        { { 0, 99 }, false },
        { { 0, 98 }, true },
        { { 99, 99 }, true },
        { { 50, 50 }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(region.contains(c.point), c.inside) << c.point.x() << "," << c.point.y();
}

TEST(CornerRegionTest, PanelRegionCutsThePictureAtThePanelsOrigin)
{
    test::EnsureGuiApplication();
    QWidget panel;
    panel.resize(10, 10);
    // The picture covers 3 by 3 pixels of a 10 by 10 panel. Outside it the mask has to stay
    // filled, which the point (9, 9) checks.
    ApplyPanelRegion(panel, Corner({ 3, 3 }, { { 0, 0 }, { 2, 1 } }).toImage(), kKey);
    EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(panel.mask().contains(QPoint(2, 1)));
    EXPECT_TRUE(panel.mask().contains(QPoint(1, 1)));
    EXPECT_TRUE(panel.mask().contains(QPoint(9, 9)));
}

// Sets up a form with its frame and records what the frame asks of the rest of the program. The
// members answers, transfers, trayAvailable and savePlacement steer the replies, and a test may
// change them after MakeFrame because the steps read them at each call.
class MainFrameTest : public test::MainFormFixture {
protected:
    // The form and its frame; steps record what closing did.
    void MakeFrame(TJabberSession* frameSession)
    {
        MakeForm();
        TMainCloseSteps steps;
        // Each question uses up one prepared answer. When none is left the reply is no, so an
        // unexpected question stops the close instead of letting it pass.
        steps.AskYesNo = [this](const QString& text, const QString& caption) {
            calls.Add(u"AskYesNo"_s, { text, caption });
            return answers.empty() ? false : answers.takeFirst();
        };
        steps.AnyChatHasTransfers = [this] { return transfers; };
        steps.ReleaseChatTransfers = [this] { calls.Add(u"ReleaseChatTransfers"_s); };
        steps.CloseWindows = [this] { calls.Add(u"CloseWindows"_s); };
        steps.SavePlacement = [this] {
            calls.Add(u"SavePlacement"_s);
            if (savePlacement)
                savePlacement();
        };
        steps.StopHooks = [this] { calls.Add(u"StopHooks"_s); };
        steps.CloseSessionWindows = [this] { calls.Add(u"CloseSessionWindows"_s); };
        steps.RemoveSessionListeners = [this] { calls.Add(u"RemoveSessionListeners"_s); };
        steps.StopClientSession = [this] { calls.Add(u"StopClientSession"_s); };
        steps.FreeTrayIcon = [this] { calls.Add(u"FreeTrayIcon"_s); };
        steps.RemoveTrayIcon = [this] { calls.Add(u"RemoveTrayIcon"_s); };
        steps.TrayAvailable = [this] { return trayAvailable; };
        // The form owns the frame, so the fixture keeps a plain pointer and never deletes it. The
        // steps capture the fixture, which is sound because TearDown destroys the form while the
        // fixture's members still exist.
        frame = new TMainFrame(*form, frameSession, clock.Source(), std::move(steps));
        frame->OnFrameCommand
            = [this](int command) { calls.Add(u"FrameCommand"_s, { QString::number(command) }); };
        // The request is only recorded and FMaximizedState stays as it was, so tests that need
        // another state set it themselves.
        frame->OnSetMaximizedState
            = [this](int state) { calls.Add(u"SetMaximizedState"_s, { QString::number(state) }); };
        form->show();
    }

    // The commands pressing each picture ran.
    QStringList PressAndRecord(QWidget* picture)
    {
        // Clearing the log first limits the result to this one press. The list comes back empty
        // when the picture gave no command.
        calls.Clear();
        test::SendMouse(*picture, QEvent::MouseButtonPress);
        test::SendMouse(*picture, QEvent::MouseButtonRelease);
        QStringList commands;
        for (const QStringList& args : calls.Of(u"FrameCommand"_s))
            commands << args.at(0);
        return commands;
    }

    // Runs the posted close requests.
    void RunPosted() { QCoreApplication::processEvents(); }

    // Points into the form's ownership and dangles once form.reset() has run.
    TMainFrame* frame = nullptr;
    test::CallLog calls;
    QList<bool> answers;
    bool transfers = false;
    bool trayAvailable = true;
    // Runs in the close's SavePlacement step.
    std::function<void()> savePlacement;
};

TEST_F(MainFrameTest, FramePicturesMoveOrSizeByModeAndMaximisedState)
{
    MakeFrame(session.get());
    const QString move = QString::number(SC_MOVE_CAPTION);
    const struct {
        QWidget* picture;
        int full; // the command in full mode
        int simple; // in simple mode
    } cases[] = {
        { form->imgContentTop1, SC_MOVE_CAPTION, SC_MOVE_CAPTION },
        { form->labVersion, SC_MOVE_CAPTION, SC_MOVE_CAPTION },
        { form->imgWebTop1, SC_MOVE_CAPTION, SC_MOVE_CAPTION },
        { form->imgSystemButtonBak, SC_MOVE_CAPTION, SC_MOVE_CAPTION },
        { form->imgFramTopCenter, SC_SIZE_TOP, SC_SIZE_TOP },
        { form->imgFramBottomCenter, SC_SIZE_BOTTOM, SC_SIZE_BOTTOM },
        { form->imgFramLeftCenter, SC_SIZE_LEFT, 0 },
        { form->imgFramRightCenter, SC_SIZE_RIGHT, 0 },
        { form->imgFramLeftTopCorner, SC_SIZE_TOPLEFT, 0 },
        { form->imgFramRightTopCorner, SC_SIZE_TOPRIGHT, 0 },
        { form->imgFramLeftBottomCorner, SC_SIZE_BOTTOMLEFT, 0 },
        { form->imgFramRightBottomCorner, SC_SIZE_BOTTOMRIGHT, 0 },
    };
    // A 0 in the table stands for no command at all, so it maps to an empty list and not to the
    // text "0".
    const auto expected
        = [](int command) { return command ? QStringList { QString::number(command) } : QStringList(); };
    for (const auto& c : cases)
        EXPECT_EQ(PressAndRecord(c.picture), expected(c.full)) << c.picture->objectName().toStdString();
    // In state 2 the window is maximised, and none of the pictures may move or size it, not even
    // the title ones.
    form->State.FMaximizedState = 2;
    for (const auto& c : cases)
        EXPECT_EQ(PressAndRecord(c.picture), QStringList()) << c.picture->objectName().toStdString();
    // The state goes back to 0 before the mode changes; otherwise the maximised state would still
    // suppress the commands and the simple column could not be checked.
    form->State.FMaximizedState = 0;
    frame->SetViewMode(false);
    for (const auto& c : cases)
        EXPECT_EQ(PressAndRecord(c.picture), expected(c.simple)) << c.picture->objectName().toStdString();
    // A bare part of the window drags it as a caption would.
    EXPECT_EQ(PressAndRecord(form->panMainTop), QStringList { move });
}

TEST_F(MainFrameTest, TitleDoubleClickAndButtonsToggleTheMaximisedState)
{
    MakeFrame(session.get());
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(2, 2),
        form->imgContentTop1->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->imgContentTop1, &doubleClick);
    // The double click only recorded its request for 2, so the state is set by hand. From there
    // the button must ask for 0, which gives the recorded pair 2, 0.
    form->State.FMaximizedState = 2;
    form->btnFormMaximum->show();
    test::Click(*form->btnFormMaximum);
    EXPECT_EQ(calls.Of(u"SetMaximizedState"_s), (QList<QStringList> { { u"2"_s }, { u"0"_s } }));
}

TEST_F(MainFrameTest, SimpleModeAndBackRestoresTheFullWidthInUse)
{
    MakeFrame(session.get());
    // The width of 800 differs from the form's starting width of 740, so getting 800 back proves
    // that the width in use was remembered and not a fixed one restored.
    form->resize(800, 600);
    frame->SetViewMode(false);
    EXPECT_FALSE(form->State.FFullMode);
    EXPECT_EQ(form->width(), 211);
    EXPECT_EQ(form->AdvPanel8->width(), 0);
    EXPECT_FALSE(form->btnSimpleMode->isVisible());
    EXPECT_TRUE(form->btnDoneMode->isVisible());
    EXPECT_FALSE(form->btnRestore->isVisible());
    EXPECT_FALSE(form->btnFormMaximum->isVisible());
    EXPECT_EQ(form->panSystemButton->width(), 39);
    EXPECT_EQ(form->popSetMode->text(), u"完全模式"_s);
    // The side pictures give no sizing command in simple mode, so their cursor must not promise
    // one.
    EXPECT_EQ(form->imgFramLeftCenter->cursor().shape(), Qt::ArrowCursor);

    frame->SetViewMode(true);
    EXPECT_TRUE(form->State.FFullMode);
    EXPECT_EQ(form->width(), 800);
    EXPECT_TRUE(form->btnSimpleMode->isVisible());
    EXPECT_FALSE(form->btnDoneMode->isVisible());
    EXPECT_TRUE(form->btnRestore->isVisible());
    EXPECT_EQ(form->panSystemButton->width(), 56);
    // QRect::right() is left + width - 1, hence the extra 1. With a right border 10 pixels wide,
    // the buttons would end at 800 - 1 - 10 = 789.
    EXPECT_EQ(form->panSystemButton->geometry().right(), 800 - 1 - form->panRightCenter->width());
    EXPECT_EQ(form->popSetMode->text(), u"简单模式"_s);
    EXPECT_EQ(form->imgFramLeftCenter->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(form->imgFramRightTopCorner->cursor().shape(), Qt::SizeBDiagCursor);
}

TEST_F(MainFrameTest, WindowIsNeverMade53PixelsHighOrLess)
{
    MakeFrame(session.get());
    // Tests the boundary itself: 53 is raised to 54, the smallest height allowed, while the 300
    // below passes unchanged.
    form->resize(740, 53);
    EXPECT_EQ(form->height(), 54);
    form->resize(740, 300);
    EXPECT_EQ(form->height(), 300);
}

TEST_F(MainFrameTest, CloseButtonHidesToTheTrayOrQuitsByThePreference)
{
    MakeFrame(nullptr);
    form->State.FCloseToTray = true;
    test::Click(*form->btnFormClose);
    EXPECT_FALSE(frame->Closed());
    EXPECT_TRUE(form->State.FInTray);
    EXPECT_FALSE(form->isVisible());
    // Hiding to the tray is no close: the client session must go on running behind the hidden
    // window.
    EXPECT_FALSE((calls.Count(u"StopClientSession"_s) > 0));

    // Without a tray the window could not be reached again: it is minimised instead.
    trayAvailable = false;
    // The first click left the flag set and the window hidden. Both are undone, so the next click
    // starts from a shown window and the flag can only be set by that click.
    form->State.FInTray = false;
    form->show();
    test::Click(*form->btnFormClose);
    EXPECT_FALSE(frame->Closed());
    EXPECT_FALSE(form->State.FInTray);
    EXPECT_TRUE(form->isMinimized());
    calls.Clear();

    // With the preference off the same button quits, even though no tray is available at this
    // point.
    form->State.FCloseToTray = false;
    form->showNormal();
    test::Click(*form->btnFormClose);
    EXPECT_TRUE(frame->Closed());
    EXPECT_FALSE(form->isVisible());
    // Without a session nothing of it is shut down; the tray icon goes.
    EXPECT_EQ(calls.Names(),
        (QStringList {
            u"CloseWindows"_s, u"SavePlacement"_s, u"StopHooks"_s, u"FreeTrayIcon"_s, u"RemoveTrayIcon"_s }));
}

// Both saves of a close (the placement and the window's position) meet a preferences file
// that cannot be written: each is reported, the place stays in memory, and the close ends.
TEST_F(MainFrameTest, APreferencesFileThatCannotBeWrittenIsReportedAndTheWindowCloses)
{
    MakeFrame(session.get());
    test::RecordingMainPanelWindows windows;
    TModalFormManager modals;
    auto* panels = new TMainPanels(*form, session.get(), &windows, &modals);
    // Puts the real panels' saving into the step that otherwise only records, so the close meets
    // an actual failing write there.
    savePlacement = [panels] { panels->SavePlacement(); };
    form->State.FCloseToTray = false;
    form->setGeometry(60, 70, 700, 600);
    // Writing is blocked only after the session and the window have been set up, so the failures
    // in the log come from the close.
    ASSERT_TRUE(test::BlockFileWrites(session->Prefs().FileName()));
    test::LogCapture log;

    // The click runs the whole close synchronously, so an exception from either save would surface
    // here.
    EXPECT_NO_THROW(test::Click(*form->btnFormClose));

    EXPECT_TRUE(frame->Closed());
    // One line for the panels' placement and one for the window's position: the first failure must
    // not keep the second save from being tried.
    EXPECT_EQ(log.Lines().filter(u"preferences not saved"_s).size(), 2);
    EXPECT_EQ(calls.Count(u"StopClientSession"_s), 1);
    EXPECT_EQ(calls.Count(u"FreeTrayIcon"_s), 1);
    // The values come from the preferences in memory, which keep the left edge of 60 set above
    // although the file was not written.
    EXPECT_EQ(session->Prefs().GetInt(u"curleft"_s), 60);
    EXPECT_TRUE(session->Prefs().GetBool(u"sizesaved"_s));
    EXPECT_NE(session->Prefs().Root().SelectFirstByPath(u"/Rilo/positions/Rilo_TfrmRiloMain"_s), nullptr);
    // The panels go with the window, before what they were given.
    form.reset();
}

TEST_F(MainFrameTest, OpenChatsAndTransfersAreConfirmedFirst)
{
    MakeFrame(session.get());
    // One open chat calls for the first question and the running transfer for the second, so a
    // close that goes through needs two answers of yes.
    session->ChatList().AddChat(u"bob@example.net"_s);
    transfers = true;
    const struct {
        QList<bool> answers;
        bool closed;
        int questions;
        bool released;
    } cases[] = {
        { { false }, false, 1, false },
        { { true, false }, false, 2, false },
        { { true, true }, true, 2, true },
    };
    // The accepted close has to stay the last case, because the same frame serves all of them and
    // remains closed afterwards. In the second case the yes to the chats is followed by a no to
    // the transfers, and still nothing is released or closed: both answers come before any step
    // that cannot be undone.
    for (const auto& c : cases) {
        calls.Clear();
        answers = c.answers;
        // Makes each round a real quit, so the outcome depends on the answers and not on the tray
        // preference.
        form->State.FReallyClose = true;
        form->close();
        EXPECT_EQ(frame->Closed(), c.closed);
        EXPECT_EQ(calls.Count(u"AskYesNo"_s), c.questions);
        EXPECT_EQ((calls.Count(u"ReleaseChatTransfers"_s) > 0), c.released);
        EXPECT_EQ((calls.Count(u"CloseWindows"_s) > 0), c.closed);
    }
    // The log is cleared at the start of each round, so these are the two questions of the last
    // case, in the order they were asked.
    EXPECT_EQ(calls.Of(u"AskYesNo"_s).at(0),
        (QStringList { u"你正在关闭Rilo,所有聊天窗口都将被关闭!"_s, u"Rilo 提示"_s }));
    EXPECT_EQ(calls.Of(u"AskYesNo"_s).at(1),
        (QStringList { u"您正在传输文件，是否中断文件传输?"_s, u"信息提示"_s }));
}

TEST_F(MainFrameTest, ClosingWhileConnectedWaitsForTheStreamToEnd)
{
    MakeFrame(session.get());
    UseRecordingAuth();
    Connect();
    form->State.FReallyClose = true;
    // close() returns false because the close event is refused for now. The window stays up with
    // FClosing set, and FNoReconnect keeps the requested disconnect from leading to a new login.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->State.FClosing);
    EXPECT_TRUE(form->State.FNoReconnect);
    EXPECT_TRUE((streamLog.calls.Count(u"Disconnect"_s) > 0));
    EXPECT_FALSE((calls.Count(u"StopClientSession"_s) > 0));

    // The server ends the stream: the window closes for good after the event's handlers.
    session->HandleDisconnected();
    // The end of the stream only posts a close request. Closing at once would take away windows
    // and listeners while the session is still calling its handlers.
    EXPECT_FALSE(frame->Closed());
    RunPosted();
    EXPECT_TRUE(frame->Closed());
    EXPECT_FALSE(form->isVisible());
    // The order matters: the session's windows and listeners go before the client session is
    // stopped, since they depend on it, and the tray icon goes last.
    EXPECT_EQ(calls.Names(),
        (QStringList { u"CloseWindows"_s, u"SavePlacement"_s, u"StopHooks"_s, u"CloseSessionWindows"_s,
            u"RemoveSessionListeners"_s, u"StopClientSession"_s, u"FreeTrayIcon"_s, u"RemoveTrayIcon"_s }));
    // The position is kept under the window's class name.
    EXPECT_TRUE(session->Prefs().RestorePosition(*form));
    // A late close request (the session reaction's message) does nothing more.
    form->close();
    RunPosted();
    // The count is still 1 after a second close and another run of the posted events, so the
    // shutdown steps are not repeated.
    EXPECT_EQ(calls.Count(u"StopClientSession"_s), 1);
}

TEST_F(MainFrameTest, ClosingEndsAfterABoundedWaitWhenTheServerNeverAnswers)
{
    MakeFrame(session.get());
    UseRecordingAuth();
    Connect();
    test::CallLog events;
    TListenerHandle listener = session->Listen(
        EventSessionDisconnected, [&](const QString& event, TXMLTag*) { events.Add(event); });
    form->State.FReallyClose = true;
    form->close();
    EXPECT_TRUE(frame->WaitingForDisconnect());

    // One millisecond short of the limit nothing may have happened: the session is still active
    // and the window is open.
    clock.Advance(TMainFrame::kCloseWaitMs - 1);
    RunPosted();
    EXPECT_FALSE(frame->Closed());
    EXPECT_TRUE(session->Active());

    // This last millisecond reaches kCloseWaitMs. The timeout acts within Advance, so the session
    // is inactive before any posted event has run; the window itself closes only with RunPosted.
    clock.Advance(1);
    // The session ends as if the server had disconnected, and the close goes on.
    EXPECT_FALSE(session->Active());
    // Other listeners get the disconnected event exactly once, just as they would if the server
    // had ended the stream.
    EXPECT_EQ(events.Count(EventSessionDisconnected), 1);
    RunPosted();
    EXPECT_TRUE(frame->Closed());
    EXPECT_EQ(calls.Count(u"StopClientSession"_s), 1);
}

TEST_F(MainFrameTest, DestroyedWindowLeavesNoListenerOnTheSession)
{
    MakeFrame(session.get());
    UseRecordingAuth();
    Connect();
    const int before = session->Dispatcher().ListenerCount();
    form->State.FReallyClose = true;
    form->close();
    // The one listener more is the frame's own, which waits for the end of the stream.
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before + 1);
    // The form's destruction takes the frame with it, so the pointer is cleared first and cannot
    // be used by mistake.
    frame = nullptr;
    form.reset();
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before);
    // Ends the session after the window has gone. A listener or a posted request left behind would
    // now reach a destroyed frame.
    session->HandleDisconnected();
    RunPosted();
}

TEST_F(MainFrameTest, EndOfTheDesktopSessionMakesTheNextCloseQuit)
{
    MakeFrame(nullptr);
    form->State.FCloseToTray = true;
    // The end of the desktop session outranks the tray preference: a window that merely hid itself
    // would leave the program running.
    frame->QueryEndSession();
    form->close();
    EXPECT_TRUE(frame->Closed());
    EXPECT_FALSE(form->State.FInTray);
}

} // namespace
} // namespace rilo
