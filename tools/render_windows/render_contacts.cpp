// The contact list: groups expanded and collapsed, presences of every kind, a selected row,
// the inline editor and the three pop-up menus.

#include "render_registry.h"

#include "contacts/roster_window.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "text/language_strings.h"
#include "ui/image_list.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using rilo::render::ParseXml;

// A roster of every kind of row, with presences of every kind.
void FillSession(rilo::TJabberSession& session)
{
    // The items differ on purpose: 陈七 carries action="deny", 周八 is not subscribed and still waits
    // with ask="subscribe", 吴九 has no group, and one name is too long for a narrow window. The
    // tests below find rows by these names, so a renamed contact has to be renamed there too.
    const auto roster = ParseXml(uR"(<iq type="result" id="r"><query xmlns="jabber:iq:roster">
        <item jid="100000001@127.0.0.5" name="张三" subscription="both"><group>同事</group></item>
        <item jid="100000002@127.0.0.5" name="李四" subscription="both"><group>同事</group></item>
        <item jid="100000003@127.0.0.5" name="王五" subscription="both"><group>同事</group></item>
        <item jid="100000004@127.0.0.5" name="赵六" subscription="both"><group>同事</group></item>
        <item jid="100000005@127.0.0.5" name="小红" subscription="both"><group>同学</group></item>
        <item jid="100000006@127.0.0.5" name="陈七" subscription="both" action="deny"><group>同学</group></item>
        <item jid="100000007@127.0.0.5" name="周八" subscription="none" ask="subscribe"><group>同学</group></item>
        <item jid="100000008@127.0.0.5" name="一个名字很长很长的联系人" subscription="both"><group>同学</group></item>
        <item jid="100000009@127.0.0.5" name="吴九" subscription="both"/>
        <item jid="100000010@127.0.0.5" name="郑十" subscription="both"><group>家人</group></item>
        </query></iq>)"_s);
    // The parsed answer is handed straight to the callback that takes the roster, so no connection
    // is needed.
    session.Roster().FetchCallback(rilo::EventXml, roster.get());
    // The groups in the answer above come with their contacts, so a group without contacts has to
    // be added separately.
    session.Roster().AddGroup(u"空组"_s);
    // This has to follow the fetch, which brings the contact into the roster; the result of Find
    // is used directly.
    session.Roster().Find(u"100000005@127.0.0.5"_s)->gender = u"girl"_s;
    // Contacts 4, 7, 8, 9 and 10 get no presence at all. An empty second string makes a presence
    // without children.
    const std::pair<QString, QString> presences[] = {
        { u"100000001@127.0.0.5/Vexa"_s, QString() },
        { u"100000002@127.0.0.5/Vexa"_s, u"<show>away</show><status>开会</status>"_s },
        { u"100000003@127.0.0.5/Vexa"_s, u"<show>dnd</show>"_s },
        { u"100000005@127.0.0.5/Vexa"_s, u"<show>xa</show>"_s },
        { u"100000006@127.0.0.5/Vexa"_s, QString() },
    };
    for (const auto& [from, children] : presences) {
        const auto presence
            = ParseXml(uR"(<presence from=")"_s + from + u"\">"_s + children + u"</presence>"_s);
        session.PPDB().Callback(rilo::EventXml, presence.get());
    }
}

// The menu as it opens at the row (-1: the background).
void ShotMenu(rilo::render::TShots& shots, rilo::TfrmRosterWindow& window, int row, const QString& state)
{
    QMenu* shown = nullptr;
    // The hook only remembers the menu, so nothing pops up and waits for the user. It refers to a
    // local variable and so serves this call alone; the next call puts its own hook in place.
    window.Popup = [&](QMenu* menu, const QPoint&) { shown = menu; };
    // The background point lies 2 pixels above the bottom edge of the viewport. The rows must end
    // above it, or the menu of a row would be asked for instead.
    const QPoint pos = row < 0 ? QPoint(5, window.LvUsers->viewport()->height() - 2)
                               : window.LvUsers->visualRect(window.Model().index(row)).center();
    window.LvUsersContextPopup(pos);
    if (!shown)
        return;
    // QMenu sends this signal itself only when it pops up, which does not happen here. It is sent
    // by hand so that whatever prepares the menu on it has run before the picture.
    emit shown->aboutToShow();
    shown->adjustSize();
    shots.Shot(state, *shown);
    shown->hide();
}

// Compares only the beginning of the caption, so text after the name does not matter, and returns
// the first match. Without a match it gives -1, which ShotMenu takes for the background.
int RowOf(const rilo::TfrmRosterWindow& window, const QString& caption)
{
    for (int row = 0; row < window.Model().Count(); ++row) {
        if (window.Model().Look(row).Caption.startsWith(caption))
            return row;
    }
    return -1;
}

} // namespace

RILO_RENDER("roster")
{
    rilo::LoadLanguageStrings(QString(), 936);
    QTemporaryDir dir;
    rilo::TSessionContext context(dir.path());
    rilo::TJabberSession session(dir.filePath(u"RILO.xml"_s), context);
    rilo::render::ActivateAccount(session, u"100000000"_s, u"127.0.0.5"_s, u"Vexa"_s);
    session.Prefs().SetBool(u"inline_status"_s, true);
    session.Prefs().SetInt(u"roster_bg"_s, 0xffffff);

    rilo::TImageList strip(24, 24);
    const QImage all(u":/pictures/lists/ImgLst24b.png"_s);
    // Cuts the picture into squares of 24 pixels and drops a narrower rest: a width of 100 would
    // give x = 0, 24, 48 and 72, since 96 + 24 is more than 100. A picture that fails to load has
    // the width 0 and adds nothing.
    for (int x = 0; x + 24 <= all.width(); x += 24)
        strip.Add(all.copy(x, 0, 24, 24));

    // Declared after the session and the strip, the window is destroyed before them.
    std::unique_ptr<rilo::TfrmRosterWindow> window(
        rilo::CreateDockable<rilo::TfrmRosterWindow>(context, nullptr, session, &strip, nullptr));
    window->resize(180, 560);
    FillSession(session);
    // An empty group shows its grey row.
    window->RebuildList();
    shots.Shot(u"expanded"_s, *window);

    window->LvUsersClick(RowOf(*window, u"同事"_s));
    // The row is looked up again after the first click, because collapsing a group moves the rows
    // below it.
    window->LvUsersClick(RowOf(*window, u"家人"_s));
    shots.Shot(u"collapsed"_s, *window);

    // 小红 belongs to 同学, which is still expanded, so her row can be found.
    window->LvUsers->selectionModel()->setCurrentIndex(
        window->Model().index(RowOf(*window, u"小红"_s)), QItemSelectionModel::ClearAndSelect);
    shots.Shot(u"selected"_s, *window);

    ShotMenu(shots, *window, RowOf(*window, u"小红"_s), u"menu-contact"_s);
    ShotMenu(shots, *window, RowOf(*window, u"周八"_s), u"menu-pending-contact"_s);
    ShotMenu(shots, *window, RowOf(*window, u"同学"_s), u"menu-group"_s);
    // The selection is cleared so that the menu of the background is asked for with no row
    // selected.
    window->LvUsers->selectionModel()->clearSelection();
    ShotMenu(shots, *window, -1, u"menu-background"_s);

    window->BeginNewGroup();
    shots.Shot(u"new-group"_s, *window);
}
