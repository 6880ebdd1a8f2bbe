#pragma once

#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace rilo {

// The contact list's three pop-up menus with their entries, named as the window knows them.
// The window connects the commands; the menus belong to the parent widget.
struct TRosterMenus {
    explicit TRosterMenus(QWidget* parent);
    TRosterMenus(const TRosterMenus&) = delete;
    TRosterMenus& operator=(const TRosterMenus&) = delete;

    // Captions from the language table.
    void ApplyCaptions();

    // A contact row's menu.
    QMenu* popRoster;
    QAction* MenuItem1;
    QAction* MenuItem2;
    QAction* N6;
    QAction* popAudioChat;
    QAction* N22;
    QAction* N32;
    QAction* N23;
    QAction* N25;
    QAction* N20;
    QAction* N27;
    QAction* N28;
    QAction* N26;
    QAction* popBlock;
    QAction* popRename;
    QAction* popAlias;
    QAction* popCancelRename;
    QAction* N33;
    QMenu* popChangeGrp;

    // A group row's menu.
    QMenu* popGroup;
    QAction* popRenameGrp;
    QAction* popGroupRemove;
    QAction* MenuItem4;
    QAction* B1;
    QAction* M1;
    QAction* mnuExpandGrp;

    // The background's menu.
    QMenu* popActions;
    QAction* popBroadCastMsg;
    QAction* popAddContact;
    QAction* popAddGroup;
    QAction* popFindContract;
    QAction* N44;
    QAction* popShowAlias_Actions;
    QAction* popIdiograph;
    QAction* popMode;
};

} // namespace rilo
