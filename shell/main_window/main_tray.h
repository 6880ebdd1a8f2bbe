#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <optional>

class QAction;

namespace rilo {

class TImageList;
class TJabberSession;
class TfrmRiloMain;
struct TMainWindowState;

// How a presence index shows: the tray picture (of imglst16), the status button's picture
// for either gender (nothing: unchanged) and the status label's text key (nothing: unchanged).
struct TPresenceLook {
    int TrayImage = 0;
    std::optional<int> ButtonImage;
    std::optional<int> GirlButtonImage;
    const char* LabelKey = nullptr;
};
// Presence indexes: 0 offline, 1 online, 2 away, 3 do not disturb, 4 free for chat, 6 extended
// away, 8 (a presence menu item's picture), 16 invisible.
TPresenceLook PresenceLook(int presenceIndex);

// The tray tip as it is kept: shorter than 32 characters as it is, else its first 27
// characters and "...)" (a character pair is not split).
QString CutTrayTip(const QString& tip);

// The entry of a presence menu that shows the own presence; None while there is no stream
// or for "chat".
enum class TOwnPresenceEntry { None, Online, Lunch, Away, Busy, Invisible };
TOwnPresenceEntry OwnPresenceEntry(const TJabberSession* session);

// The main window's tray icon with its tip and alert blinking, the presence index that drives
// it and the status display, the window's hiding to the tray and coming back (also through the
// tray menu's trayShow), and the check of the own presence in the presence menus. Its state is
// the window's (FInTray, FTrayTip, FPresenceIndex, ...).
class TMainTray : public QObject {
public:
    struct TOptions {
        // Whether the desktop has a tray; empty: QSystemTrayIcon::isSystemTrayAvailable.
        std::function<bool()> TrayAvailable;
    };

    // Blinks with the window's timTrayAlert; the tray menu is its popTray.
    explicit TMainTray(TfrmRiloMain& form, TOptions options = {});
    ~TMainTray() override;

    void SetSession(TJabberSession* session) { session_ = session; }

    // AddTrayIcon: the first picture of ImgLst24b, the tip "RILO".
    void AddTrayIcon();
    void RemoveTrayIcon();
    QSystemTrayIcon* TrayIcon() const { return icon_; }
    // SetTrayTip: keeps the tip cut (CutTrayTip) and shows it.
    void SetTrayTip(const QString& tip);
    // SetOwnNick: the caption becomes the user name and the nickname in brackets, the tip "RILO "
    // and the caption. GetOwnNick is the window's FOwnNick.
    void SetOwnNick(const QString& nick);

    // SetPresenceIcon: the tray picture, the status button and the status label.
    void SetPresenceIcon(int presenceIndex);

    // Blinking of the tray icon until the user comes to the window.
    void StartTrayAlert();
    void StopTrayAlert();

    // WMTrayNotify: what a click on the icon does.
    void TrayActivated(QSystemTrayIcon::ActivationReason reason);
    // A right click on the icon: the tray menu at the mouse.
    void PopupTrayMenu();
    // "TaskbarCreated": the desktop's tray came back; the icon is added again as it was.
    void TaskbarCreated();

    // TfrmRiloMain.IsMinimized: minimised or hidden in the tray.
    bool IsMinimized() const;
    // Minimises the window and hides it to the tray; without a tray (where a hidden window
    // could not be reached again) it is only minimised.
    void HideToTray();
    // trayShowClick: back from the tray (or from minimised), in the foreground.
    void RestoreFromTray();
    // WMShowClient (message 10024): RestoreFromTray and the taskbar button flashes.
    void ShowClient();
    // The entries of a presence menu, checked as a radio group on pop-up.
    struct TPresenceEntries {
        QAction* online;
        QAction* away;
        QAction* lunch;
        QAction* busy;
        QAction* invisible;
    };
    // popStatusPopup, popTrayPopup, popMenuPopup: only while there is a stream.
    void CheckOwnPresence(const TPresenceEntries& entries);

private:
    bool TrayAvailable() const;
    void ShowTrayImage(const TImageList& list, int index);
    void AlertTick();

    TfrmRiloMain& form_;
    TMainWindowState& state_;
    TOptions options_;
    TJabberSession* session_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr;
};

} // namespace rilo
