/*
 * Drives the main window's frame: which widget moves or sizes it, how it switches between full and
 * simple width, and how it closes. The constructor puts its event filter on the form and the frame
 * pictures and hangs its methods on the buttons and close hooks; mode, maximised and closing flags
 * live in the form's shared State. With an active session a close takes two rounds: FormCloseQuery
 * asks its questions, starts the disconnect and refuses, then PostClose closes the form again and
 * the second call does the shutdown. Without one, both halves run in a single call. The session is
 * borrowed, and the pointer is dropped once the client session has been stopped.
 */
#include "shell/main_window/main_frame.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "shell/main_window/main_form.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/image_button.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A left-button press on the widget that no image button on it took (an image button lets its
// presses pass on to its parents).
bool LeftPressBeside(const QWidget& widget, QEvent* event)
{
    // The press position is relative to the widget that receives the event, and childAt finds the
    // deepest child there. A press that a button let through is therefore recognised again at each
    // parent it reaches, up to the form.
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    return press->button() == Qt::LeftButton
        && !dynamic_cast<const TImageButton*>(widget.childAt(press->position().toPoint()));
}

// Simple mode shows neither btnRestore nor btnFormMaximum, so its panel is 17 pixels narrower.
constexpr int kFullButtonsWidth = 56;
constexpr int kSimpleButtonsWidth = 39;

} // namespace

void SetFrameCursors(TfrmRiloMain& form, bool sides, bool topAndBottom)
{
    const auto set = [](QWidget* picture, bool sizing, Qt::CursorShape shape) {
        picture->setCursor(sizing ? shape : Qt::ArrowCursor);
    };
    set(form.imgFramTopCenter, topAndBottom, Qt::SizeVerCursor);
    set(form.imgFramBottomCenter, topAndBottom, Qt::SizeVerCursor);
    set(form.imgFramLeftCenter, sides, Qt::SizeHorCursor);
    set(form.imgFramRightCenter, sides, Qt::SizeHorCursor);
    set(form.imgFramLeftTopCorner, sides, Qt::SizeFDiagCursor);
    set(form.imgFramRightBottomCorner, sides, Qt::SizeFDiagCursor);
    set(form.imgFramRightTopCorner, sides, Qt::SizeBDiagCursor);
    set(form.imgFramLeftBottomCorner, sides, Qt::SizeBDiagCursor);
}

TMainFrame::TMainFrame(
    TfrmRiloMain& form, TJabberSession* session, const TTimerSource& timers, TMainCloseSteps steps)
    : QObject(&form)
    , form_(form)
    , session_(session)
    , steps_(std::move(steps))
    , closeWait_(MakeTimer(timers))
{
    // A default only: the member is public, so an owner can put another handler in its place after
    // construction.
    OnFrameCommand = [this](int command) { RunFrameCommand(form_, command); };
    closeWait_->SetSingleShot(true);
    closeWait_->SetHandler([this] { CloseWaitOver(); });

    form_.setMinimumHeight(kMainWindowMinimumHeight);
    form_.installEventFilter(this);
    for (QWidget* picture : { static_cast<QWidget*>(form_.imgContentTop1),
             static_cast<QWidget*>(form_.labVersion), static_cast<QWidget*>(form_.imgWebTop1),
             form_.panSystemButton, static_cast<QWidget*>(form_.imgSystemButtonBak) })
        picture->installEventFilter(this);
    for (int i = 0; i < 8; ++i)
        form_.FramePicture(i)->installEventFilter(this);

    form_.btnFormClose->OnClick = [this] { btnFormCloseClick(); };
    form_.btnFormMinimum->OnClick = [this] { btnFormMinimumClick(); };
    form_.btnRestore->OnClick = [this] { ToggleMaximized(); };
    form_.btnFormMaximum->OnClick = [this] { ToggleMaximized(); };
    form_.btnSimpleMode->OnClick = [this] { SetViewMode(false); };
    form_.btnDoneMode->OnClick = [this] { SetViewMode(true); };
    form_.OnCloseQuery = [this] { return FormCloseQuery(); };
    form_.OnClose = [this] { FormClose(); };
    // The cast gives null when only a core application runs; the end of the desktop session is
    // then not observed.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, [this] { QueryEndSession(); });
    SetFrameCursors(form_, true, true);
}

TMainFrame::~TMainFrame()
{
    form_.OnCloseQuery = nullptr;
    form_.OnClose = nullptr;
}

void TMainFrame::ApplyCornerRegion()
{
    // The qualifier is needed: the member of the same name hides the free function, and a bare
    // call would look up the member.
    rilo::ApplyCornerRegion(form_, form_.imgFramLeftTopCorner, form_.imgFramRightTopCorner,
        form_.imgFramLeftBottomCorner, form_.imgFramRightBottomCorner, kFrameKeyColour);
}

// Switches width, buttons, cursors and menu caption together. Entering full mode takes its width
// from FFullClientWidth, which is written on leaving it. Pass false only from full mode: repeated
// in simple mode it would store the narrow width as the full one.
void TMainFrame::SetViewMode(bool full)
{
    TMainWindowState& state = form_.State;
    QString caption;
    if (full) {
        state.FFullMode = true;
        form_.resize(state.FFullClientWidth, form_.height());
        form_.btnSimpleMode->show();
        form_.btnDoneMode->hide();
        form_.btnRestore->show();
        form_.btnFormMaximum->hide();
        form_.panSystemButton->resize(kFullButtonsWidth, form_.panSystemButton->height());
        SetFrameCursors(form_, true, true);
        caption = LangStr("RiloMain", "070_msg");
        // Keep the widened window on the screen.
        if (const QScreen* screen = form_.screen()) {
            // The test uses the whole screen, the new place the area free of task bars, and the
            // window may stick out of that area by 3 pixels. With screen and area both 1920 wide
            // and starting at 0, a 740 wide window at 1500 would end at 2240, so it moves to 1920
            // - 740 + 3 = 1183.
            const QRect area = screen->availableGeometry();
            const QSize size = screen->size();
            QPoint place = form_.pos();
            if (size.width() < place.x() + form_.width())
                place.setX(area.x() + area.width() - form_.width() + 3);
            if (size.height() < place.y() + form_.height())
                place.setY(area.y() + area.height() - form_.height() + 3);
            form_.move(place);
        }
    } else {
        // Must be read before the resize below, which overwrites the width.
        state.FFullClientWidth = form_.width();
        state.FFullMode = false;
        form_.resize(
            form_.panContentFram->width() + form_.panLeftCenter->width() + form_.panRightCenter->width(),
            form_.height());
        form_.btnSimpleMode->hide();
        form_.btnDoneMode->show();
        form_.btnRestore->hide();
        form_.btnFormMaximum->hide();
        form_.panSystemButton->resize(kSimpleButtonsWidth, form_.panSystemButton->height());
        SetFrameCursors(form_, false, true);
        caption = LangStr("RiloMain", "008_hit");
    }
    // Comes after both the form and the button panel have their new widths, since it is computed
    // from them. A 740 wide form with a 56 wide panel and a right strip of, say, 5 puts the panel
    // at 679.
    form_.panSystemButton->move(
        form_.width() - form_.panSystemButton->width() - form_.panRightCenter->width(),
        form_.panSystemButton->y());
    form_.popSetMode->setText(caption);
    if (OnModeCaption)
        OnModeCaption(caption);
}

// The order of the tests carries the rules. A maximised window gives 0 for every picture; the
// caption parts and the top and bottom edges work in both modes; the side strips and corners,
// which change the width, work in full mode only. This matches the cursors SetViewMode sets for
// each mode.
int TMainFrame::FrameCommandFor(const QWidget* picture) const
{
    if (form_.State.FMaximizedState != 0)
        return 0;
    if (picture == form_.imgContentTop1 || picture == form_.labVersion || picture == form_.imgWebTop1
        || picture == form_.panSystemButton || picture == form_.imgSystemButtonBak)
        return SC_MOVE_CAPTION;
    if (picture == form_.imgFramTopCenter)
        return SC_SIZE_TOP;
    if (picture == form_.imgFramBottomCenter)
        return SC_SIZE_BOTTOM;
    if (!form_.State.FFullMode)
        return 0;
    const std::pair<const QWidget*, int> fullOnly[] = { { form_.imgFramLeftCenter, SC_SIZE_LEFT },
        { form_.imgFramRightCenter, SC_SIZE_RIGHT }, { form_.imgFramLeftTopCorner, SC_SIZE_TOPLEFT },
        { form_.imgFramRightTopCorner, SC_SIZE_TOPRIGHT },
        { form_.imgFramLeftBottomCorner, SC_SIZE_BOTTOMLEFT },
        { form_.imgFramRightBottomCorner, SC_SIZE_BOTTOMRIGHT } };
    for (const auto& [control, command] : fullOnly)
        if (picture == control)
            return command;
    return 0;
}

bool TMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    if (widget == &form_) {
        // Returning false further down lets the form's own show and resize handlers run as well.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            ApplyCornerRegion();
        // A press on a bare part of the window drags it, as a press on a caption would.
        if (LeftPressBeside(form_, event)) {
            OnFrameCommand(SC_MOVE_CAPTION);
            return true;
        }
        return false;
    }
    // The button panel and its background are left out: they drag the window but do not toggle it.
    if (event->type() == QEvent::MouseButtonDblClick
        && (widget == form_.imgContentTop1 || widget == form_.labVersion || widget == form_.imgWebTop1)) {
        ToggleMaximized();
        return true;
    }
    if (LeftPressBeside(*widget, event)) {
        if (const int command = FrameCommandFor(widget))
            OnFrameCommand(command);
        // The press ends here either way: it must not drag the window from below.
        return true;
    }
    return false;
}

void TMainFrame::ToggleMaximized()
{
    // Only asks for the change: 2 becomes 0, and anything else becomes 2. FMaximizedState is left
    // to the handler, and without a handler nothing happens.
    if (OnSetMaximizedState)
        OnSetMaximizedState(form_.State.FMaximizedState == 2 ? 0 : 2);
}

void TMainFrame::btnFormCloseClick()
{
    // Decided afresh on each click: with FCloseToTray set the close only hides or minimises the
    // window, otherwise it goes on to quit.
    form_.State.FReallyClose = !form_.State.FCloseToTray;
    form_.close();
}

void TMainFrame::btnFormMinimumClick()
{
    form_.showMinimized();
}

void TMainFrame::QueryEndSession()
{
    // Closes nothing itself; the flag makes the next FormCloseQuery skip the tray branch.
    form_.State.FReallyClose = true;
}

bool TMainFrame::AskYesNo(const QString& text, const QString& caption) const
{
    if (steps_.AskYesNo)
        return steps_.AskYesNo(text, caption);
    // Dismissing the box without an answer counts as no.
    return QMessageBox::question(&form_, caption, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

bool TMainFrame::FormCloseQuery()
{
    // A close after the shutdown is accepted at once, so the steps below do not run twice.
    if (closed_)
        return true;
    TMainWindowState& state = form_.State;
    // FClosing marks that the first pass is done. Another close during the wait also skips this
    // block and goes straight to the shutdown, without waiting longer.
    if (!state.FClosing) {
        if (state.FCloseToTray && !state.FReallyClose) {
            if (steps_.HideToTray) {
                steps_.HideToTray();
                return false;
            }
            // Without a tray the hidden window could not be reached again: minimise instead.
            if (steps_.TrayAvailable ? steps_.TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable()) {
                state.FInTray = true;
                form_.hide();
            } else {
                form_.showMinimized();
            }
            return false;
        }
        // Both questions come before any window is closed, so answering no leaves the chats open.
        if (session_ && session_->ChatList().Count() > 0
            && !AskYesNo(LangStr("RiloMain", "080_msg"), LangStr("RiloMain", "081_msg")))
            return false;
        if (steps_.AnyChatHasTransfers && steps_.AnyChatHasTransfers()) {
            if (!AskYesNo(LangStr("RiloMain", "102_msg"), LangStr("RiloMain", "082_msg")))
                return false;
            if (steps_.ReleaseChatTransfers)
                steps_.ReleaseChatTransfers();
        }
        if (steps_.CloseWindows)
            steps_.CloseWindows();
        if (steps_.SavePlacement)
            steps_.SavePlacement();
        if (session_ && session_->Active()) {
            // The flags and the listener are set before Disconnect: should the stream end within
            // that call, the event still finds its listener and the next query finds FClosing set.
            state.FClosing = true;
            state.FNoReconnect = true;
            WaitForDisconnect();
            session_->Stream()->Disconnect();
            return false;
        }
    }

    // The second pass: the stream has ended (or there was none).
    closeWait_->Stop();
    disconnectListener_.Reset();
    if (!state.FInTray)
        form_.hide();
    if (steps_.StopHooks)
        steps_.StopHooks();
    // The order matters: the position is saved through the session's preferences, so that happens
    // before the session is stopped. The null pointer then keeps later code from using it.
    if (session_) {
        if (steps_.CloseSessionWindows)
            steps_.CloseSessionWindows();
        if (steps_.RemoveSessionListeners)
            steps_.RemoveSessionListeners();
        // A file that cannot be written must not stop the close half-way.
        SavePrefsOrReport(&form_, [this] { session_->Prefs().SavePosition(form_); });
        if (steps_.StopClientSession)
            steps_.StopClientSession();
        session_ = nullptr;
    }
    if (steps_.FreeTrayIcon)
        steps_.FreeTrayIcon();
    closed_ = true;
    return true;
}

void TMainFrame::FormClose()
{
    if (steps_.RemoveTrayIcon)
        steps_.RemoveTrayIcon();
}

void TMainFrame::WaitForDisconnect()
{
    // Whichever comes first, the event or the timer, ends in PostClose.
    disconnectListener_
        = session_->Listen(EventSessionDisconnected, [this](const QString&, TXMLTag*) { PostClose(); });
    closeWait_->Start(kCloseWaitMs);
}

void TMainFrame::CloseWaitOver()
{
    // The server never ended the stream: end it here, as its end would have.
    if (session_ && session_->Active())
        session_->HandleDisconnected();
    PostClose();
}

void TMainFrame::PostClose()
{
    // After the handler that fired: the session may still be dispatching its event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!closed_)
                form_.close();
        },
        Qt::QueuedConnection);
}

} // namespace rilo
