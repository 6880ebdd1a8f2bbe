#pragma once

#include "shell/main_window/main_window_services.h"

#include <QString>

class QAction;
class QWidget;

namespace rilo {

class TJabberSession;
class TfrmRiloMain;

// The presence items' tags (the show they send: 0 none, 1 "chat", 2 "away", 3 "xa", 4 "dnd")
// are kept as the actions' data.
inline constexpr int kPresenceTagAvailable = 0;
inline constexpr int kPresenceTagLunch = 2;
inline constexpr int kPresenceTagAway = 3;
inline constexpr int kPresenceTagBusy = 4;
// The show a presence tag sends.
QString ShowOfPresenceTag(int tag);

// The property that marks the custom-presence entries of presCustom (the entries the window
// was built with stay when they are rebuilt) and the one holding their picture's index.
inline constexpr char kCustomPresenceProperty[] = "customPresence";
inline constexpr char kImageIndexProperty[] = "imageIndex";

// The texts of the language table for the window's controls other than the menus: the labels'
// captions and the buttons' hints, found among the window's children by name (the web pane's
// labels are there only once it is).
void ApplyControlCaptions(QWidget& window);

// The texts of the window's menus, labels and hints from the language table.
void ApplyMainWindowCaptions(TfrmRiloMain& form);

// The menus' enabling rules, captions and commands of the main window.
class TMainMenus {
public:
    // Connects the commands of the window's menus.
    TMainMenus(
        TfrmRiloMain& form, TJabberSession& session, TMainWindowHost& host, TMainWindowServices& services);
    TMainMenus(const TMainMenus&) = delete;
    TMainMenus& operator=(const TMainMenus&) = delete;

    // Group 1: the items that need a session; group 2: the contact commands.
    void EnableMenuGroup(int group, bool enabled);
    // The connected-only items of the main and tray menus, and the custom presences.
    void restoreMenus(bool connected);
    // The texts of the menus, labels and hints from the language table (once, at window
    // creation).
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
    // Closes every window docked in panTemp.
    void CloseTempPageWindows();
    void SetRelatorItems(bool enabled);
    void RebuildGroupList();
    // While a call is talking: asks first; false when the user refused.
    bool ConfirmEndCall();
    void SendCustomPresence(int index);

    TfrmRiloMain& form_;
    TJabberSession& session_;
    TMainWindowHost& host_;
    TMainWindowServices& services_;
};

} // namespace rilo
