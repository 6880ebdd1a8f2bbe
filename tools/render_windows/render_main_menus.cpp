// The main window's pop-up menus with the texts of the language table.

#include "render_registry.h"

#include "shell/main_window/main_form.h"
#include "shell/main_window/main_menus.h"
#include "text/language_strings.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

// The captions are put on the form before the first menu is pictured. The menus belong to the
// form, so it stays alive through all the pictures.
RILO_RENDER("main_menus")
{
    rilo::LoadLanguageStrings(QString(), 936);
    rilo::TfrmRiloMain form;
    rilo::ApplyMainWindowCaptions(form);
    const std::pair<const char*, QMenu*> menus[] = {
        { "main", form.popMenu },
        { "my_status", form.menMyStatus->menu() },
        { "tools", form.MainMenu1 },
        { "contacts", form.popRelator },
        { "help", form.popHelp },
        { "status", form.popStatus },
        { "tray", form.popTray },
    };
    for (const auto& [state, menu] : menus) {
        // A menu that never popped up has not been laid out yet, so it is given its size here.
        menu->adjustSize();
        shots.Shot(QString::fromLatin1(state), *menu);
        menu->hide();
    }
    // Logged out: the connected-only items are off.
    for (QAction* item : form.popRelator->actions())
        item->setEnabled(false);
    // This comes last, since the items stay disabled and would spoil the ordinary picture of the
    // same menu.
    shots.Shot(u"contacts_logged_out"_s, *form.popRelator);
}
