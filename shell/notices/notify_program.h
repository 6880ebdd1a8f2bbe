#pragma once

// The program's toasts, sounds and notifications until its main window exists: the desktop
// stands in for the main window's part of them.

#include "core/listener_handle.h"
#include "core/session_services.h"
#include "core/timer.h"
#include "shell/startup/headless_client.h"
#include "ui/sound_player.h"
#include "ui/window_services.h"

#include <memory>

namespace rilo {

class TRiserWindowMgr;
struct TSessionContext;

// The desktop in the main window's place: no main window, tray, dock pages or console yet; flashing and
// bringing forward act on the window itself; presence toasts are allowed from 20 s after a
// login on.
class TDesktopShellWindow : public TShellWindowServices {
public:
    explicit TDesktopShellWindow(TClientLog log);

    QWidget* MainWindow() override { return nullptr; }
    bool GetLastInputInfo(std::uint32_t&) override { return false; }
    void DebugLog(const QString&) override { }
    void IqResult(const QString&, TXMLTag*) override { }

    // No main window to dock into, minimise or blink in the tray.
    bool IsMinimized() override { return false; }
    QWidget* DockHostPage(const QString&) override { return nullptr; }
    void StopTrayAlert() override { }

    bool ApplicationActive() override;
    QWidget* ActiveWindow() override;
    void FlashWindow(QWidget* window) override;
    void TrayAlert() override { }
    void BringToFront(QWidget* window) override;
    bool PresenceToastsAllowed() override { return presenceToasts_; }
    void SetPresetAccount(const QString& account) override;

    // Holds the presence toasts back for 20 s after each login of the session.
    void Watch(TJabberSession& session);

private:
    TClientLog log_;
    bool presenceToasts_ = false;
    std::unique_ptr<TTimer> timPres_;
    TListenerHandle sessionListener_;
};

// What the core calls in the shell: the notification routine for the main window, the
// operating system's version and the idle time; web pages are only logged until their
// window exists.
class TProgramShellServices : public TShellServices {
public:
    TProgramShellServices(TSessionContext& context, TShellWindowServices& windows, TClientLog log);

    void DoNotify(const QString& prefKey, const QString& text, int image) override;
    void OpenPage(const QString& caption, const QString& content, bool isText, int height, int width,
        int left, int top) override;
    QString GetOSVersionText() override;
    std::int64_t IdleMilliseconds() override;

private:
    TSessionContext& context_;
    TShellWindowServices& windows_;
    TClientLog log_;
};

// The session's user interface that shows its toasts, error boxes and plays its sounds, and
// logs them.
class TToastUi : public THeadlessUi {
public:
    explicit TToastUi(TClientLog log);
    void ShowRiser(const QString& text) override;
    void PlayNotifySound(int kind) override;
    // Logged, and shown in a box that the user closes (the start-up ends after it).
    void ShowErrorBox(const QString& text) override;

    // Whether boxes are shown: not off screen, where nobody could close them.
    bool ShowBoxes;
};

// Everything of the above for one program run: the sound card, the toast manager and the
// services, bound to the session context.
class TProgramNotifications {
public:
    // The desktop is the main window's services (or stands in for them); the player plays the
    // notification sounds (none without one).
    TProgramNotifications(TSessionContext& context, TClientLog log, TDesktopShellWindow& desktop,
        std::unique_ptr<TWavePlayer> player = nullptr);
    ~TProgramNotifications();

    TToastUi& Ui() { return ui_; }
    TShellServices& Shell() { return shell_; }
    // The main window's services, or the desktop in their place.
    TDesktopShellWindow& Desktop() { return desktop_; }
    // TNotifyController on the session (which the desktop then watches for logins).
    std::unique_ptr<TClientObject> CreateNotifyController(TJabberSession& session);

private:
    TToastUi ui_;
    TDesktopShellWindow& desktop_;
    TProgramShellServices shell_;
    std::unique_ptr<TWavePlayer> player_;
    std::unique_ptr<TRiserWindowMgr> risers_;
};

} // namespace rilo
