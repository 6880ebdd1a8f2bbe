#pragma once

#include <QString>

class QWidget;

namespace rilo {

class TJabberSession;
class TShellWindowServices;

// Bits of a notification preference.
enum : int {
    NotifyToast = 0x01,
    NotifyFlash = 0x04,
    NotifyTray = 0x10,
    NotifyFront = 0x20,
};

// The notification routine: runs the flags of the integer preference for the window (nullptr:
// the main window), quiet while another application is active (unless "notify_active"), while
// the session is paused, or for the window the user works in (unless "notify_active_win"); then
// plays the contact sound when "notify_sounds" is on. Image index 1 shows no toast. Toasts and
// sounds go through the live toast manager; nothing happens without a session.
void DoNotify(TJabberSession* session, TShellWindowServices* windows, QWidget* window, const QString& prefKey,
    const QString& text, int imageIndex);

} // namespace rilo
