#pragma once

#include <QString>

#include <cstdint>

class QWidget;

namespace rilo {

class TXMLTag;

// What the shared routines need of the main window and of the desktop; the main window
// installs the real one, tests a fake.
class TShellWindowServices {
public:
    virtual ~TShellWindowServices() = default;
    // The main window; nullptr before it exists.
    virtual QWidget* MainWindow() = 0;
    // GetLastInputInfo: the tick (milliseconds of the system's uptime clock) of the user's last
    // input; false when no idle source is available.
    virtual bool GetLastInputInfo(std::uint32_t& lastInputTick) = 0;
    // DebugLog: a line to the XML console; nothing while the console is closed.
    virtual void DebugLog(const QString& text) = 0;
    // IqResult: the main window's default handler of query replies.
    virtual void IqResult(const QString& event, TXMLTag* tag) = 0;

    // Docking and the tray
    // TfrmRiloMain.IsMinimized: the main window is minimised or hidden in the tray.
    virtual bool IsMinimized() = 0;
    // The page of the main window's centre page control that takes docked windows, by name
    // ("pagroster", "pagtemp", "pagvoip", "pagaudio", "pagvideo", compared without regard to
    // case); nullptr when there is no such page.
    virtual QWidget* DockHostPage(const QString& pageName) = 0;
    // Stops the tray icon's alert blinking when it runs.
    virtual void StopTrayAlert() = 0;

    // Notifications
    // Whether the user works in this application now.
    virtual bool ApplicationActive() = 0;
    // The window the user works in; nullptr for none.
    virtual QWidget* ActiveWindow() = 0;
    // Flashes the window's caption and taskbar entry (QApplication::alert).
    virtual void FlashWindow(QWidget* window) = 0;
    // Starts the blinking of the main window's tray icon.
    virtual void TrayAlert() = 0;
    // Brings the window to the front (ForceForegroundWindow).
    virtual void BringToFront(QWidget* window) = 0;
    // The main window's switch that allows presence toasts (on some seconds after the start).
    virtual bool PresenceToastsAllowed() = 0;
    // The account the add-contact command fills in next.
    virtual void SetPresetAccount(const QString& account) = 0;
};

// The chat windows' emoticon table: the name of an emoticon number.
class TEmoticonTable {
public:
    virtual ~TEmoticonTable() = default;
    virtual QString EmoticonName(int number) const = 0;
};

} // namespace rilo
