#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QWidget;

namespace rilo {

class TImageButton;
class TImageList;
class TJabberSession;
class TTimer;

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

// The controls of the main window that show the own presence.
struct TTrayControls {
    TImageList* imglst16 = nullptr;
    TImageList* ImgLst24b = nullptr;
    TImageButton* btnFind = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblRiloID = nullptr;
    // The tray icon's menu.
    QMenu* popTray = nullptr;
};

// The main window's tray icon with its tip and alert blinking, the presence index that drives
// it and the status display, and the window's hiding to the tray and coming back.
class TMainTray : public QObject {
public:
    struct TOptions {
        // Whether the desktop has a tray; empty: QSystemTrayIcon::isSystemTrayAvailable.
        std::function<bool()> TrayAvailable;
        // The own gender text ("girl" picks the other status pictures).
        std::function<QString()> OwnGender;
    };

    // The timer is the main window's timTrayAlert.
    TMainTray(QWidget& window, TTimer& alertTimer, TTrayControls controls, TOptions options = {});
    ~TMainTray() override;

    void SetSession(TJabberSession* session) { session_ = session; }

    // AddTrayIcon: the first picture of ImgLst24b, the tip "RILO".
    void AddTrayIcon();
    void RemoveTrayIcon();
    QSystemTrayIcon* TrayIcon() const { return icon_; }
    // SetTrayTip: keeps the tip cut (CutTrayTip) and shows it.
    void SetTrayTip(const QString& tip);
    const QString& TrayTip() const { return trayTip_; }
    // SetOwnNick: the caption becomes the user name and the nickname in brackets, the tip "RILO "
    // and the caption.
    void SetOwnNick(const QString& nick);
    const QString& GetOwnNick() const { return ownNick_; }

    // SetPresenceIcon: the tray picture, the status button and the status label.
    void SetPresenceIcon(int presenceIndex);
    int PresenceIndex() const { return presenceIndex_; }

    // Blinking of the tray icon until the user comes to the window.
    void StartTrayAlert();
    void StopTrayAlert();
    bool TrayAlertOn() const { return trayAlertOn_; }

    // WMTrayNotify: what a click on the icon does.
    void TrayActivated(QSystemTrayIcon::ActivationReason reason);
    // "TaskbarCreated": the desktop's tray came back; the icon is added again as it was.
    void TaskbarCreated();

    // FInTray: the window is hidden to the tray.
    bool InTray() const { return inTray_; }
    // TfrmRiloMain.IsMinimized.
    bool IsMinimized() const;
    // Minimises the window and hides it to the tray; without a tray (where a hidden window
    // could not be reached again) it is only minimised.
    void HideToTray();
    // trayShowClick: back from the tray (or from minimised), in the foreground.
    void RestoreFromTray();
    // WMShowClient (message 10024): RestoreFromTray and the taskbar button flashes.
    void ShowClient();

private:
    bool TrayAvailable() const;
    void ShowTrayImage(const TImageList* list, int index);
    void AlertTick();

    QWidget& window_;
    TTimer& alertTimer_;
    TTrayControls controls_;
    TOptions options_;
    TJabberSession* session_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr;
    QString trayTip_;
    QString ownNick_;
    int presenceIndex_ = 0;
    bool trayAlertOn_ = false;
    bool inTray_ = false;
};

} // namespace rilo
