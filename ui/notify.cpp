/*
 * Turns one event into tray, toast, flash and raise actions, chosen by the bits of a preference.
 * DoNotify runs its quiet checks first, and a check that stops it also stops the contact sound.
 * The actions that follow are independent of each other, and the sound comes last.
 */
#include "ui/notify.h"

#include "core/jabber_session.h"
#include "ui/riser_window.h"
#include "ui/window_services.h"

#include <QFileInfo>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

void PlayContactSound(const TPrefController& prefs)
{
    if (!prefs.GetBool(u"notify_sounds"_s))
        return;
    const QString file = prefs.GetString(u"RosterSound_path"_s);
    TRiserWindowMgr* manager = TRiserWindowMgr::Instance();
    // An empty path, a path that is no regular file, or a missing manager means silence.
    if (manager && !file.isEmpty() && QFileInfo(file).isFile())
        manager->PlayWaveFile(file, true);
}

} // namespace

void DoNotify(TJabberSession* session, TShellWindowServices* windows, QWidget* window, const QString& prefKey,
    const QString& text, int imageIndex)
{
    if (!session)
        return;
    const TPrefController& prefs = session->Prefs();
    // The bits combine: 0x05 asks for a toast and a flash.
    const int flags = prefs.GetInt(prefKey);
    if (windows && windows->ApplicationActive() && !prefs.GetBool(u"notify_active"_s))
        return;
    if (session->Paused())
        return;
    QWidget* mainWindow = windows ? windows->MainWindow() : nullptr;
    // This fallback precedes the active-window test, so a null window is judged there as the main
    // window.
    if (!window)
        window = mainWindow;
    if (window && windows && !prefs.GetBool(u"notify_active_win"_s) && window == windows->ActiveWindow())
        return;
    if ((flags & NotifyTray) && windows)
        windows->TrayAlert();
    if ((flags & NotifyToast) && imageIndex != 1) {
        ShowRiser(window, text, imageIndex);
        PlayNotifySound(1);
    }
    // A window docked into the main window has no caption of its own to flash.
    if ((flags & NotifyFlash) && window && window != mainWindow && window->isWindow() && windows)
        windows->FlashWindow(window);
    if ((flags & NotifyFront) && window && windows)
        windows->BringToFront(window);
    PlayContactSound(prefs);
}

} // namespace rilo
