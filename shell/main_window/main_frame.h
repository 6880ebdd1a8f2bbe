#pragma once

// The main window's own frame: the window region cut from the corner pictures, dragging and
// sizing by the frame pictures, simple and full mode, minimise, and closing in two passes
// (the first asks the stream to end, the second shuts the client down).

#include "core/listener_handle.h"
#include "core/timer.h"
#include "ui/window_frame.h"

#include <QImage>
#include <QObject>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QWidget;

namespace rilo {

class TJabberSession;
class TfrmRiloMain;

// The main window is never 53 pixels high or less.
inline constexpr int kMainWindowMinimumHeight = 54;

// Sets the frame pictures' cursors: the sizing ones on the sides and corners and on the top
// and bottom edges, or the plain arrow.
void SetFrameCursors(TfrmRiloMain& form, bool sides, bool topAndBottom);

// What closing the main window does outside the frame; an empty step does nothing.
struct TMainCloseSteps {
    // A question with yes and no buttons; true for yes. Empty: a message box.
    std::function<bool(const QString& text, const QString& caption)> AskYesNo;
    // Whether a chat window holds a file transfer, and telling every chat window that its
    // transfers may be dropped.
    std::function<bool()> AnyChatHasTransfers;
    std::function<void()> ReleaseChatTransfers;
    // Closes the chat windows, the voice chat, the subscription dialogs, the recent-calls
    // window and the own vCard window.
    std::function<void()> CloseWindows;
    // TfrmRiloMain.SavePlacement.
    std::function<void()> SavePlacement;
    // Stops the idle-time hooks and removes the window hooks.
    std::function<void()> StopHooks;
    // With a session: closes the XML console and the contact list window and unloads the
    // plug-ins.
    std::function<void()> CloseSessionWindows;
    // Removes the window's listeners on the session.
    std::function<void()> RemoveSessionListeners;
    // StopClientSession.
    std::function<void()> StopClientSession;
    // Frees the tray icon (at the end of the close) and removes it (when the form closes).
    std::function<void()> FreeTrayIcon;
    std::function<void()> RemoveTrayIcon;
    // Whether the desktop shows tray icons. Empty: asks the desktop.
    std::function<bool()> TrayAvailable;
    // Hides the window to the tray (the tray's own FInTray); empty: the frame hides it.
    std::function<void()> HideToTray;
};

class TMainFrame : public QObject {
public:
    // The longest wait for the stream to end after a close; then the close goes on as if
    // the session had disconnected.
    static constexpr int kCloseWaitMs = 5000;

    // The session may be absent.
    TMainFrame(
        TfrmRiloMain& form, TJabberSession* session, const TTimerSource& timers, TMainCloseSteps steps);
    ~TMainFrame() override;

    // TfrmRiloMain.SetViewMode.
    void SetViewMode(bool full);
    // The region from the form's corner pictures (FormResize, FormShow, a new skin).
    void ApplyCornerRegion();
    // The command a press on the frame picture runs now, or 0 for none.
    int FrameCommandFor(const QWidget* picture) const;

    // The close sources of the frame itself.
    void btnFormCloseClick();
    void btnFormMinimumClick();
    // The desktop session ends: the next close quits.
    void QueryEndSession();

    // FormCloseQuery: false refuses the close.
    bool FormCloseQuery();
    // FormClose.
    void FormClose();

    // Runs the system command of a frame picture (the window system's move or resize).
    std::function<void(int command)> OnFrameCommand;
    // TfrmRiloMain.SetMaximizedState (state 0 or 2).
    std::function<void(int state)> OnSetMaximizedState;
    // The caption of the contact list window's mode item.
    std::function<void(const QString& caption)> OnModeCaption;
    // Whether the close has gone through (the second pass ran).
    bool Closed() const { return closed_; }
    // Whether the first pass waits for the stream to end.
    bool WaitingForDisconnect() const { return closeWait_->IsActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool AskYesNo(const QString& text, const QString& caption) const;
    void ToggleMaximized();
    // Waits for the stream to end: the close goes on at "/session/disconnected" or after
    // the bounded wait.
    void WaitForDisconnect();
    void CloseWaitOver();
    void PostClose();

    TfrmRiloMain& form_;
    TJabberSession* session_;
    TMainCloseSteps steps_;
    std::unique_ptr<TTimer> closeWait_;
    TListenerHandle disconnectListener_;
    bool closed_ = false;
};

} // namespace rilo
