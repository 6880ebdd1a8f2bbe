/*
 * Builds a set of pop-up menus under one parent widget and captions them in a second step. The
 * constructor's initialiser list creates menus and actions with object names but blank texts.
 * ApplyCaptions then fills the texts from the language strings, so it has to run before a menu is
 * shown. Running it again only overwrites the texts; the actions themselves stay the same objects.
 */
#include "contacts/roster_menus.h"

#include "text/language_strings.h"

#include <QAction>
#include <QMenu>

namespace rilo {

namespace {

// The menu owns the new action, and entries appear in the order of these calls. The text stays
// empty until ApplyCaptions sets it.
QAction* AddEntry(QMenu* menu, const char* name, bool checkable = false)
{
    auto* action = menu->addAction(QString());
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    return action;
}

QMenu* NewMenu(QWidget* parent, const char* name)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

} // namespace

// Members are initialised in the order the header declares them, not in the order of this list. A
// menu must therefore be declared before its entries, and moving a declaration also moves the
// entry on screen. The comma expressions at N27 and popBlock add a separator just before the entry
// is created.
TRosterMenus::TRosterMenus(QWidget* parent)
    : popRoster(NewMenu(parent, "popRoster"))
    , MenuItem1(AddEntry(popRoster, "MenuItem1"))
    , MenuItem2(AddEntry(popRoster, "MenuItem2"))
    , N6(AddEntry(popRoster, "N6"))
    , popAudioChat(AddEntry(popRoster, "popAudioChat"))
    , N22(AddEntry(popRoster, "N22"))
    , N32(AddEntry(popRoster, "N32"))
    , N23(AddEntry(popRoster, "N23"))
    , N25(AddEntry(popRoster, "N25"))
    , N20(AddEntry(popRoster, "N20"))
    , N27((popRoster->addSeparator(), AddEntry(popRoster, "N27")))
    , N28(AddEntry(popRoster, "N28"))
    , N26(AddEntry(popRoster, "N26"))
    , popBlock((popRoster->addSeparator(), AddEntry(popRoster, "popBlock")))
    , popRename(AddEntry(popRoster, "popRename"))
    , popAlias(AddEntry(popRoster, "popAlias", true))
    , popCancelRename(AddEntry(popRoster, "popCancelRename"))
    , N33(AddEntry(popRoster, "N33"))
    , popChangeGrp(NewMenu(popRoster, "popChangeGrp"))
    , popGroup(NewMenu(parent, "popGroup"))
    , popRenameGrp(AddEntry(popGroup, "popRenameGrp"))
    , popGroupRemove(AddEntry(popGroup, "popGroupRemove"))
    , MenuItem4(AddEntry(popGroup, "MenuItem4"))
    , B1(AddEntry(popGroup, "B1"))
    , M1(AddEntry(popGroup, "M1"))
    , mnuExpandGrp(AddEntry(popGroup, "mnuExpandGrp"))
    , popActions(NewMenu(parent, "popActions"))
    , popBroadCastMsg(AddEntry(popActions, "popBroadCastMsg"))
    , popAddContact(AddEntry(popActions, "popAddContact"))
    , popAddGroup(AddEntry(popActions, "popAddGroup"))
    , popFindContract(AddEntry(popActions, "popFindContract"))
    , N44(AddEntry(popActions, "N44"))
    , popShowAlias_Actions(AddEntry(popActions, "popShowAlias_Actions", true))
    , popIdiograph(AddEntry(popActions, "popIdiograph", true))
    , popMode(AddEntry(popActions, "popMode"))
{
    // Creating popChangeGrp with popRoster as its parent only settles ownership; addMenu is what
    // makes it appear as a submenu, here below N33.
    popRoster->addSeparator();
    popRoster->addMenu(popChangeGrp);
    popRoster->addSeparator();
    // Both entries exist but start hidden. MenuItem2 also gets no text in ApplyCaptions, so
    // showing it takes a caption as well.
    MenuItem2->setVisible(false);
    N44->setVisible(false);
}

void TRosterMenus::ApplyCaptions()
{
    // Pairs each action with its text; an entry added to the constructor needs a line here or it
    // stays blank. popAlias and popShowAlias_Actions use the same key, 418, and so read alike.
    const std::pair<QAction*, QString> captions[] = {
        { MenuItem1, LangStr("Roster", "301_popRoster") },
        { N6, LangStr("Roster", "303_popRoster") },
        { popAudioChat, LangStr("Roster", "304_popRoster") },
        { N22, LangStr("Roster", "305_popRoster") },
        { N32, LangStr("Roster", "306_popRoster") },
        { N23, LangStr("Roster", "307_popRoster") },
        { N25, LangStr("Roster", "308_popRoster") },
        { N20, LangStr("Roster", "391_popRoster") },
        { N27, LangStr("ChatRecord", "1001_fac") },
        { N28, LangStr("Roster", "310_popRoster") },
        { N26, LangStr("Roster", "311_popRoster") },
        { popBlock, LangStr("Roster", "356") },
        { popRename, LangStr("Roster", "419") },
        { popAlias, LangStr("Roster", "418") },
        { popCancelRename, LangStr("Roster", "392") },
        { N33, LangStr("Roster", "313_popRoster") },
        { popRenameGrp, LangStr("RiloMain", "014_men") },
        { popGroupRemove, LangStr("Roster", "322_popGroup") },
        { MenuItem4, LangStr("Roster", "323_popGroup") },
        { B1, LangStr("Roster", "324_popGroup") },
        { M1, LangStr("Roster", "325_popGroup") },
        { mnuExpandGrp, LangStr("Roster", "326_popGroup") },
        { popBroadCastMsg, LangStr("Roster", "315_popActions") },
        { popAddContact, LangStr("Roster", "316_popActions") },
        { popAddGroup, LangStr("Roster", "317_popActions") },
        { popFindContract, LangStr("Roster", "318_popActions") },
        { N44, LangStr("Roster", "319_popActions") },
        { popShowAlias_Actions, LangStr("Roster", "418") },
        { popIdiograph, LangStr("Roster", "416") },
        { popMode, LangStr("Roster", "320_popActions") },
    };
    for (const auto& [action, caption] : captions)
        action->setText(caption);
    // A submenu is a QMenu, not a QAction, so it cannot go in the table; its title is the text
    // popRoster shows for it.
    popChangeGrp->setTitle(LangStr("Roster", "314_popRoster"));
}

} // namespace rilo
