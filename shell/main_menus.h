#pragma once

#include "shell/main_window_services.h"

#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace rilo {

class TJabberSession;

// The main window's menus and their items, named as the window names them. The view may build
// them with BuildMainMenus or hand over its own.
struct TMainMenuItems {
    // The main menu, never shown: its connected-only items and the custom presences.
    QMenu* MainMenu1 = nullptr;
    QAction* mnuConference = nullptr;
    QAction* mnuPassword = nullptr;
    QAction* mnuContacts = nullptr;
    QAction* mnuPresence = nullptr;
    QAction* mnuRegistration = nullptr;
    QAction* mnuMyVCard = nullptr;
    QAction* mnuVCard = nullptr;
    QAction* mnuBrowser = nullptr;
    QAction* mnuNewAccount = nullptr;
    QMenu* presCustom = nullptr;

    // Main menu button.
    QMenu* popMenu = nullptr;
    QMenu* menMyStatus = nullptr;
    QAction* dd1 = nullptr;
    QAction* MenuItem7 = nullptr;
    QAction* MenuItem8 = nullptr;
    QAction* MenuItem9 = nullptr;
    QAction* MenuItem10 = nullptr;
    QAction* menLogin = nullptr;
    QAction* menCancel = nullptr;
    QAction* menSet = nullptr;
    QAction* popSetMode = nullptr;
    QAction* menExit = nullptr;

    // Contacts button.
    QMenu* popRelator = nullptr;
    QAction* menShowToImage = nullptr;
    QAction* munShowNumber = nullptr;
    QAction* mnuRenameGrp = nullptr;
    QMenu* mnuChangeGrp = nullptr;
    QAction* menAutoPop = nullptr;
    QAction* menTextChat = nullptr;
    QAction* MenuItem17 = nullptr;
    QAction* mnuAudioChat = nullptr;
    QAction* menCallRelator = nullptr;
    QAction* mnuVideoChat = nullptr;
    QAction* mnuCallerRecord = nullptr;
    QAction* mnuHistory = nullptr;

    // Help button.
    QMenu* popHelp = nullptr;
    QAction* mnuSendFile = nullptr;
    QAction* meuHelpSubject = nullptr;
    QAction* mnuAbout = nullptr;

    // Status button.
    QMenu* popStatus = nullptr;
    QAction* N3 = nullptr;
    QAction* N24 = nullptr;
    QAction* N26 = nullptr;
    QAction* N30 = nullptr;
    QAction* N33 = nullptr;
    QAction* N35 = nullptr;

    // Tray icon.
    QMenu* popTray = nullptr;
    QAction* trayShow = nullptr;
    QMenu* trayPresence = nullptr;
    QAction* Online1 = nullptr;
    QAction* Busy2 = nullptr;
    QAction* Lunch1 = nullptr;
    QAction* ExtendedAway2 = nullptr;
    QAction* trayInvisible = nullptr;
    QAction* trayMessage = nullptr;
    QAction* trayConnect = nullptr;
    QAction* trayLogout = nullptr;
    QAction* trayHelp = nullptr;
    QAction* trayAbout = nullptr;
    QAction* trayExit = nullptr;
};

// The presence items' tags (the show they send: 0 none, 1 "chat", 2 "away", 3 "xa", 4 "dnd")
// are kept as the actions' data.
inline constexpr int kPresenceTagAvailable = 0;
inline constexpr int kPresenceTagLunch = 2;
inline constexpr int kPresenceTagAway = 3;
inline constexpr int kPresenceTagBusy = 4;
// The show a presence tag sends.
QString ShowOfPresenceTag(int tag);

// The items of presCustom that stay when the custom presences are rebuilt.
inline constexpr int kFixedCustomPresenceItems = 2;

// Creates the menus and their items in their order, each named (object name) as the window
// names it, owned by the parent. The video-chat item is hidden.
void BuildMainMenus(TMainMenuItems& items, QWidget* parent);

// The texts of the language table for the window's own controls other than the menus: the
// labels' captions and the buttons' hints, found among the window's children by name.
void ApplyControlCaptions(QWidget& window);

// The menus' enabling rules, captions and commands of the main window.
class TMainMenus {
public:
    TMainMenus(
        TMainMenuItems& items, TJabberSession& session, TMainWindowHost& host, TMainWindowServices& services);
    TMainMenus(const TMainMenus&) = delete;
    TMainMenus& operator=(const TMainMenus&) = delete;

    TMainMenuItems& Items() { return items_; }

    // Group 1: the items that need a session; group 2: the contact commands.
    void EnableMenuGroup(int group, bool enabled);
    // The connected-only items of the main and tray menus, and the custom presences.
    void restoreMenus(bool connected);
    // The menu texts from the language table (once, at window creation).
    void ApplyCaptions();

    // Before popRelator opens.
    void popRelatorPopup();

    // Commands.
    void presAvailableClick(QAction* item);
    void PresInvisibleClick();
    // Opens popStatus at the bottom centre of the button.
    void btnFindClick(QWidget* btnFind);
    void menSetClick();
    void menLoginClick();
    void menCancelClick();
    void menExitClick();
    void mnuChangeGroupClick(QAction* item);
    void btnCallRelatorClick();
    void menTextChatClick();
    void mnuHelpClick();
    void mnuAboutClick();
    void btnAddRosterClick();
    void btnRecentCalledClick();
    void btnRecentCalledCloseClick();
    void btnCalledRecordClick();

    // Log out: closes the modal windows and chats, resets the failure count, disconnects.
    void Logout();

private:
    void ConnectCommands();
    void SetRelatorItems(bool enabled);
    void RebuildGroupList();
    // While a call is talking: asks first; false when the user refused.
    bool ConfirmEndCall();
    void SendCustomPresence(int index);

    TMainMenuItems& items_;
    TJabberSession& session_;
    TMainWindowHost& host_;
    TMainWindowServices& services_;
};

} // namespace rilo
