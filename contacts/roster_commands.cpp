// The contact list's menus, commands, inline editor, search and drag and drop.

#include "contacts/roster_window.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "text/text_filter.h"

#include <QAction>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Names of groups and aliases are at most this long.
constexpr int kMaxNameLength = 50;
// Files sent or received at one time through one chat window.
constexpr int kMaxFilePages = 5;
// The inline editor's width.
constexpr int kEditorWidth = 101;

} // namespace

// True while our request to see the contact's presence is unanswered. Subscription "none" with ask
// "subscribe" is pending; "both" with the same ask is not, because the presence already arrives.
bool TfrmRosterWindow::IsPending(const TJabberRosterItem& item) const
{
    return (item.subscription == "from"_L1 || item.subscription == "none"_L1 || item.subscription.isEmpty())
        && item.ask == "subscribe"_L1;
}

// ---- pop-up menus ----

void TfrmRosterWindow::LvUsersContextPopup(const QPoint& pos)
{
    const int row = LvUsers->RowAt(pos);
    if (row >= 0 && model_->Row(row).Kind == TRosterRowKind::EmptyGroup)
        return;
    // Kind 1 is a contact row and 2 a group row. A click below the rows clears the selection and
    // leaves 0, which leads to the background menu at the end.
    int kind = 0;
    if (row < 0) {
        LvUsers->selectionModel()->clearSelection();
        LvUsers->selectionModel()->clearCurrentIndex();
        GetSelectionKind();
    } else {
        kind = GetSelectionKind(row);
    }
    const QPoint globalPos = LvUsers->viewport()->mapToGlobal(pos);
    TRosterMenus& m = *Menus;
    // Moves the selection to the clicked row before a menu opens, because the menu commands act on
    // the selected row and not on the mouse position.
    auto select = [this, row] {
        LvUsers->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
    };
    if (kind == 1) {
        select();
        PreparePopRoster();
        Popup(m.popRoster, globalPos);
        return;
    }
    // The transport group gets no group menu, so it can't be renamed or removed from there. It
    // falls through to the background menu.
    if (kind == 2 && CurrentGroup != TransportGroup) {
        select();
        const bool expanded = model_->Row(row).Image == kImageGroupExpanded;
        m.mnuExpandGrp->setText(
            expanded ? LangStr("Roster", "326_popGroup") : LangStr("Roster", "327_popGroup"));
        Popup(m.popGroup, globalPos);
        return;
    }
    // The two add entries show only when nothing is selected. A right click on the transport
    // group's row arrives here with the selection as it was, so an earlier selection hides them.
    const bool nothingSelected = LvUsers->selectionModel()->selectedRows().isEmpty();
    m.popAddContact->setVisible(nothingSelected);
    m.popAddGroup->setVisible(nothingSelected);
    Popup(m.popActions, globalPos);
}

void TfrmRosterWindow::PreparePopRoster()
{
    TRosterMenus& m = *Menus;
    const TJabberRosterItem* item = CurrentItem();
    const bool pending = item && IsPending(*item);
    // Sets each entry both ways, which also undoes what an earlier pending contact left disabled.
    for (QAction* action : m.popRoster->actions())
        action->setEnabled(!pending);
    if (pending) {
        // A pending contact keeps two commands: the change of group and N26. The submenu is
        // enabled through its menuAction(), the entry that stands for it in the parent menu.
        m.popChangeGrp->menuAction()->setEnabled(true);
        m.N26->setEnabled(true);
        return;
    }
    m.N25->setEnabled(false);
    const bool denied = item && session_.IsDeniedJid(*item->jid);
    m.popBlock->setText(denied ? LangStr("Roster", "357") : LangStr("Roster", "356"));
    m.N22->setEnabled(true);
}

// Rebuilds the submenu of groups each time, so that it follows the roster. clear() also deletes
// the old entries, since the submenu is their parent.
void TfrmRosterWindow::popRosterPopup()
{
    TRosterMenus& m = *Menus;
    m.popChangeGrp->clear();
    for (const QString& group : session_.Roster().GroupNames()) {
        auto* entry = new QAction(group, m.popChangeGrp);
        // The group is captured by value, because the entry is triggered long after the loop
        // variable has gone.
        connect(entry, &QAction::triggered, this, [this, group] { mnuChangeGroupClick(group); });
        const QList<QAction*> current = m.popChangeGrp->actions();
        // Each entry goes in front of the first one, which reverses the order: groups A, B, C are
        // listed as C, B, A. The first entry finds an empty menu and is appended through the null
        // position.
        m.popChangeGrp->insertAction(current.isEmpty() ? nullptr : current.first(), entry);
    }
    const TJabberProfile* profile = session_.ActiveProfile();
    m.popAlias->setChecked(profile && profile->ShowAlias);
    for (QAction* hidden : { m.N23, m.popCancelRename }) {
        hidden->setEnabled(false);
        hidden->setVisible(false);
    }
}

// ---- contact commands ----

void TfrmRosterWindow::popChatClick()
{
    const TJabberRosterItem* item = CurrentItem();
    if (!item)
        return;
    if (session_.IsDeniedJid(*item->jid)) {
        Toast(item->jid->User() + LangStr("RiloMain", "089_msg"));
        return;
    }
    Services().OpenChatWindow(item->jid->BareJid());
}

void TfrmRosterWindow::N6Click()
{
    const TJabberRosterItem* item = CurrentItem();
    if (!item)
        return;
    // The checks run from denied to blocked to offline, and the first that applies gives the one
    // notice shown. No file dialog opens in these cases.
    if (item->IsDenied()) {
        Toast(LangStr("ChatWin", "060_msg") + u',' + LangStr("ChatWin", "062_msg"));
        return;
    }
    if (item->IsBlocked()) {
        Toast(LangStr("ChatWin", "061_msg") + u',' + LangStr("ChatWin", "062_msg"));
        return;
    }
    if (!item->IsOnline()) {
        Toast(LangStr("ChatWin", "001_msg"), true);
        return;
    }
    // Copied before the file dialog, during which the roster item may change or go; from here on
    // the code uses this string and not the item.
    const QString jid = item->jid->BareJid();
    int pages = 0;
    if (Services().CanAddFilePage(jid, pages)) {
        const QPointer<TfrmRosterWindow> self(this);
        const QStringList files = ChooseFiles();
        if (!self)
            return; // the list went while the files were chosen
        // The limit counts the pages already open. With 3 pages, 2 more files make 5 and pass,
        // while 3 make 6 and the whole choice is refused, not just the surplus. A cancelled choice
        // with no files sends nothing and goes on to restore the chat window.
        if (files.size() + pages > kMaxFilePages) {
            Toast(LangStr("Roster", "361"), true);
            return;
        }
        for (const QString& file : files)
            Services().StartFileSendInChat(jid, file);
    }
    Services().RestoreChatWindow(jid);
}

void TfrmRosterWindow::popAudioChatClick()
{
    const TJabberRosterItem* item = CurrentItem();
    if (!item) {
        Toast(LangStr("Roster", "372"), true);
        return;
    }
    // A voice chat needs a full JID, one with a resource. It is taken from the roster item if that
    // has one, otherwise from the sender of a presence stored for the bare JID. If both fail, the
    // contact can't be reached and a riser says so.
    QString target = item->jid->Resource().isEmpty() ? QString() : item->jid->FullJid();
    if (target.isEmpty()) {
        if (const TJabberPres* presence = session_.PPDB().FindPres(item->jid->BareJid(), QString()))
            target = presence->FromJid().FullJid();
    }
    if (target.isEmpty()) {
        Services().ShowRiserAction(LangStr("Roster", "373"), item->jid->Jid(), u"AudioInfo"_s);
        if (TSessionUi* ui = session_.Context().Ui)
            ui->PlayNotifySound(1);
        return;
    }
    if (Services().HasSoundCard())
        Services().StartVoiceChat(target);
    else
        Services().ShowNoSoundCardMessage();
}

void TfrmRosterWindow::N20Click()
{
    if (!Services().HasSoundCard()) {
        Services().ShowNoSoundCardMessage();
        return;
    }
    Services().btnWebLeaveWordClick();
    if (Services().CanSwitchToFullMode())
        Services().btnDoneModeClick();
}

void TfrmRosterWindow::N27Click()
{
    if (const TJabberRosterItem* item = CurrentItem())
        Services().ShowMessageHistory(item->jid->BareJid());
}

void TfrmRosterWindow::N15Click()
{
    const TJabberRosterItem* item = CurrentItem();
    if (!item) {
        Toast(LangStr("RiloMain", "084_msg"));
        return;
    }
    // A contact with an open subscription request is passed over without a notice.
    if (item->ask.isEmpty())
        Services().ShowCallRecords(item->jid->User());
}

void TfrmRosterWindow::N26Click()
{
    if (GetSelectionKind() != 1)
        return;
    if (const TJabberRosterItem* item = CurrentItem())
        Services().ShowProfile(item->jid->BareJid());
}

void TfrmRosterWindow::popBlockClick()
{
    TJabberRosterItem* item = CurrentItem();
    if (!item)
        return;
    // One command serves both ways, and this is the same test that chose the menu text in
    // PreparePopRoster, so the action matches the caption.
    if (session_.IsDeniedJid(*item->jid))
        item->Allow();
    else
        item->Deny();
}

void TfrmRosterWindow::popRemoveClick()
{
    if (const TJabberRosterItem* item = CurrentItem())
        Services().ShowRemoveContact(
            item->jid->Jid(), item->groups.isEmpty() ? QString() : item->groups.first());
}

void TfrmRosterWindow::popRenameClick()
{
    const TJabberRosterItem* item = CurrentItem();
    if (!item)
        return;
    // Kept apart from CurrentJid, so that the new alias still goes to this contact if the
    // selection moves while the editor is open. CommitAlias looks the contact up by it.
    RenameJid = CurrentJid;
    InputQuery.OldContactName = item->GetDisplayName();
    RenameMode = RenameAlias;
    OpenEditor(InputQuery.OldContactName);
}

void TfrmRosterWindow::popAliasClick()
{
    if (TJabberProfile* profile = session_.ActiveProfile())
        profile->ShowAlias = !profile->ShowAlias;
    // Runs without a profile as well; then the setting stays as it was and the list is just built
    // again.
    RebuildList();
}

void TfrmRosterWindow::popIdiographClick()
{
    ShowIdiograph = !ShowIdiograph;
    // The model keeps its own copy of the setting, so it has to be set before the rebuild.
    model_->Settings.ShowIdiograph = ShowIdiograph;
    RebuildList();
}

void TfrmRosterWindow::mnuChangeGroupClick(const QString& group)
{
    const TJabberRosterItem* item = CurrentItem();
    // Just the first group is compared. A contact in A and B for which B is chosen passes this
    // test and is sent with B alone.
    if (!item || (!item->groups.isEmpty() && item->groups.first() == group))
        return;
    // The roster set names the contact, its JID and the one group, nothing else.
    TJabberRosterItem moved(&session_);
    moved.jid = std::make_unique<TJabberID>(item->jid->Jid());
    moved.name = item->GetDisplayName();
    moved.groups = QStringList { group };
    moved.Update();
}

// ---- group and background commands ----

void TfrmRosterWindow::popGrpRenameClick()
{
    // With an edit already open, the command finishes that edit and starts no new one.
    if (RenameMode != RenameNone) {
        edtInputQueryWExit();
        return;
    }
    const QModelIndexList selected = LvUsers->selectionModel()->selectedRows();
    if (selected.isEmpty() || model_->Row(selected.first().row()).Kind != TRosterRowKind::Group)
        return;
    InputQuery.OldGroupName = model_->Row(selected.first().row()).Text;
    if (IsReservedGroupName(session_, InputQuery.OldGroupName)) {
        Toast(LangStr("Roster", "362"), true);
        return;
    }
    // A persistent index follows its row when others are inserted or removed and turns invalid
    // when the row itself goes, which CommitGroupRename checks.
    RenameRow = QPersistentModelIndex(selected.first());
    RenameMode = RenameGroup;
    OpenEditor(InputQuery.OldGroupName);
}

void TfrmRosterWindow::popGrpRemoveClick()
{
    // The command has two uses. With a selection it removes that group; without one it opens the
    // removal of contacts by group, with no group preset.
    if (!LvUsers->selectionModel()->selectedRows().isEmpty()) {
        if (GetSelectionKind() != 2)
            return;
        // Copied so that the row deleted afterwards belongs to the group asked about, even if
        // CurrentGroup changes during the call.
        const QString group = CurrentGroup;
        if (Services().ShowRemoveGroup(group))
            model_->DeleteGroup(group);
        return;
    }
    Services().ShowRemoveGroupContacts(GetSelectedContacts(false));
}

void TfrmRosterWindow::M1Click()
{
    Services().ShowBroadcastComposer();
}

// Adds a provisional row with a default name and opens the editor on it. The roster hears of the
// group only in CommitNewGroup, which takes the row out again if the name is refused.
void TfrmRosterWindow::BeginNewGroup()
{
    // An edit still open is committed first; otherwise the new mode and row would replace its own
    // and its text would be lost.
    if (RenameMode != RenameNone)
        edtInputQueryWExit();
    const QString name = LangStr("RiloMain", "013_msg");
    const int row = model_->AppendGroupRow(name);
    LvUsers->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
    LvUsers->scrollToBottom();
    RenameMode = RenameNewGroup;
    RenameRow = QPersistentModelIndex(model_->index(row));
    InputQuery.NewGroup.clear();
    OpenEditor(name);
}

void TfrmRosterWindow::ToggleGroup(int row)
{
    const TRosterRow& r = model_->Row(row);
    if (r.Text.isEmpty())
        return;
    // Copied before the rows change, as r may refer to a row inside the model.
    const QString name = r.Text;
    if (r.Image == kImageGroupExpanded) {
        model_->CollapseGroup(name);
        // Text 326 goes with an expanded group and 327 with a collapsed one, as in
        // LvUsersContextPopup.
        Menus->mnuExpandGrp->setText(LangStr("Roster", "327_popGroup"));
    } else {
        model_->ExpandGroup(name);
        Menus->mnuExpandGrp->setText(LangStr("Roster", "326_popGroup"));
    }
    LvUsers->viewport()->update();
}

void TfrmRosterWindow::mnuExpandGrpClick()
{
    const QModelIndexList selected = LvUsers->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        LvUsersClick(selected.first().row());
}

void TfrmRosterWindow::LvUsersClick(int row)
{
    if (row < 0 || row >= model_->Count())
        return;
    if (GetSelectionKind(row) == 2)
        ToggleGroup(row);
}

// Searches in two steps. Contacts of a collapsed group have no rows, so the roster is searched
// first and the group of the match expanded if need be; then the rows are searched for the name
// and the hit is selected.
void TfrmRosterWindow::FindContact()
{
    QString text;
    if (!AskText(LangStr("Roster", "318_popActions"), LangStr("Roster", "408"), text))
        return;
    const TJabberRoster& roster = session_.Roster();
    for (int i = 0; i < roster.Count(); ++i) {
        const TJabberRosterItem* item = roster.GetItem(i);
        if (item->GetDisplayName() != text)
            continue;
        const QString group = item->groups.isEmpty() ? DefaultGroupName(session_) : item->groups.first();
        const int groupRow = model_->FindGroupRow(group);
        // A group counts as collapsed when it is the last row or another group follows directly.
        // The test for the last row must come first, since it keeps groupRow + 1 within the model.
        if (groupRow >= 0
            && (groupRow == model_->Count() - 1 || model_->Row(groupRow + 1).Kind == TRosterRowKind::Group))
            model_->ExpandGroup(group);
        break;
    }
    for (int row = 0; row < model_->Count(); ++row) {
        const TJabberRosterItem* item = model_->ItemOf(row);
        if (item && item->GetDisplayName().compare(text, Qt::CaseInsensitive) == 0) {
            LvUsers->selectionModel()->setCurrentIndex(
                model_->index(row), QItemSelectionModel::ClearAndSelect);
            // Set by hand, so that the commands that follow find this contact as the current one.
            CurrentJid = model_->Row(row).Jid;
            LvUsers->scrollTo(model_->index(row));
            return;
        }
    }
    Toast(LangStr("Roster", "409"), true);
}

// ---- keyboard, double click, drag and drop ----

bool TfrmRosterWindow::LvUsersKeyDown(int key)
{
    const QModelIndexList selected = LvUsers->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return false;
    const int row = selected.first().row();
    const int kind = GetSelectionKind(row);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (kind == 1)
            LvUsersDblClick();
        else if (kind == 2)
            ToggleGroup(row);
        return kind != 0;
    }
    if (key == Qt::Key_Delete) {
        if (kind == 1) {
            const TJabberRosterItem* item = CurrentItem();
            // A pending contact can't be removed with Delete, just as its menu entry is disabled.
            if (!item || IsPending(*item))
                return false;
            popRemoveClick();
            return true;
        }
        if (kind == 2) {
            popGrpRemoveClick();
            // The key counts as used even if the group stays, for instance after Cancel.
            return true;
        }
    }
    return false;
}

void TfrmRosterWindow::LvUsersDblClick()
{
    if (GetSelectionKind() != 1)
        return;
    const TJabberRosterItem* item = CurrentItem();
    if (IsPending(*item)) {
        Toast(LangStr("Roster", "423"));
        return;
    }
    // The setting opens a chat for the values 0 and 2; with any other value a double click does
    // nothing here.
    const int chat = session_.Prefs().GetInt(u"roster_chat"_s);
    if (chat == 0 || chat == 2)
        Services().OpenChatWindow(item->jid->BareJid());
}

void TfrmRosterWindow::LvUsersDragDrop(const QString& jid, int targetRow)
{
    if (targetRow < 0 || targetRow >= model_->Count())
        return;
    const TRosterRow& target = model_->Row(targetRow);
    // A drop on a contact or on the row of an empty group counts as a drop on the group it belongs
    // to.
    const QString group = target.Kind == TRosterRowKind::Group ? target.Text : target.Group;
    TJabberRosterItem* item = session_.Roster().Find(jid);
    if (!item || group.isEmpty())
        return;
    // A contact without a group is already in the default group.
    const bool inGroup
        = item->groups.contains(group) || (item->groups.isEmpty() && group == DefaultGroupName(session_));
    if (inGroup)
        return;
    // The drop replaces all groups. A contact in A and B dropped on C ends in C alone, while a
    // drop on B has already returned above.
    item->groups = QStringList { group };
    item->Update();
}

void TfrmRosterWindow::LvUsersDropFiles(const QStringList& files, int targetRow)
{
    // Files dropped on a row that holds no contact are ignored.
    const TJabberRosterItem* item = model_->ItemOf(targetRow);
    if (!item)
        return;
    for (const QString& file : files)
        Services().StartFileSend(item->jid->FullJid(), file);
}

// ---- the inline editor ----

void TfrmRosterWindow::OpenEditor(const QString& text)
{
    const QModelIndexList selected = LvUsers->selectionModel()->selectedRows();
    QRect rect;
    if (!selected.isEmpty())
        rect = LvUsers->visualRect(selected.first());
    // The editor lies over the row's caption: with a row starting at x 0 it covers 26 to 126. It
    // takes its height from the row.
    edtInputQueryW->setGeometry(rect.left() + 26, rect.top(), kEditorWidth, rect.height());
    edtInputQueryW->setText(text);
    edtInputQueryW->show();
    edtInputQueryW->setFocus();
    // With all text selected, the first key typed replaces the old name.
    edtInputQueryW->selectAll();
}

// Ends each kind of inline edit. The mode tells which commit gets the trimmed text; the commits
// still read RenameRow and RenameJid, so these are cleared last.
void TfrmRosterWindow::edtInputQueryWExit()
{
    if (RenameMode == RenameNone)
        return;
    const int mode = RenameMode;
    // Cleared first: hiding the editor ends its editing once more.
    RenameMode = RenameNone;
    LvUsers->setFocus();
    edtInputQueryW->hide();
    const QString text = Trim(edtInputQueryW->text());
    switch (mode) {
    case RenameGroup:
        CommitGroupRename(text);
        break;
    case RenameAlias:
        CommitAlias(text);
        break;
    case RenameNewGroup:
        CommitNewGroup(text);
        break;
    default:
        break;
    }
    RenameRow = QPersistentModelIndex();
    RenameJid.clear();
}

void TfrmRosterWindow::CommitGroupRename(const QString& text)
{
    if (!RenameRow.isValid())
        return;
    const QString name = text.isEmpty() ? QString() : FilterText(text);
    // Stored before the checks, so it holds the entered name even when the rename is refused.
    InputQuery.NewGroupName = name;
    if (name == InputQuery.OldGroupName)
        return;
    // The length is taken after filtering: 50 characters pass and 51 are refused.
    if (name.size() > kMaxNameLength) {
        Toast(LangStr("Roster", "400"));
        return;
    }
    // An empty, reserved or existing name would merge groups on the server: refused here.
    if (RefuseGroupName(name))
        return;
    // The roster decides first; the row gets the new name only if the roster took it, so the two
    // don't drift apart.
    if (!session_.Roster().RenameGroup(InputQuery.OldGroupName, name)) {
        Toast(LangStr("RiloMain", "039_msg"));
        return;
    }
    model_->SetGroupName(RenameRow.row(), name);
}

// Shared by the renaming and the creation of groups. It shows the reason itself, so a caller just
// has to stop on true.
bool TfrmRosterWindow::RefuseGroupName(const QString& name) const
{
    if (name.isEmpty()) {
        Toast(LangStr("Roster", "362"));
        return true;
    }
    // The transport group is compared only when it has a name.
    if (session_.Roster().GroupNames().contains(name) || IsReservedGroupName(session_, name)
        || (!TransportGroup.isEmpty() && name == TransportGroup)) {
        Toast(LangStr("RiloMain", "039_msg"));
        return true;
    }
    return false;
}

void TfrmRosterWindow::CommitAlias(const QString& text)
{
    // Looked up again, because the contact may have left the roster while the editor was open. An
    // empty text leaves the old alias in place.
    TJabberRosterItem* item = session_.Roster().Find(RenameJid);
    if (!item || text.isEmpty())
        return;
    const QString alias = FilterText(text);
    InputQuery.NewContactName = alias;
    // An unchanged or overlong alias is dropped without a notice, and nothing is sent.
    if (alias == item->GetDisplayName() || alias.size() > kMaxNameLength)
        return;
    item->alias = alias;
    item->Update();
}

void TfrmRosterWindow::CommitNewGroup(const QString& text)
{
    // The provisional row can vanish while the editor is open, for example through a rebuild of
    // the list; then there is nothing left to name.
    if (!RenameRow.isValid())
        return;
    const int row = RenameRow.row();
    const QString name = text.isEmpty() ? QString() : FilterText(text);
    InputQuery.NewGroup = name;
    // A name that is too long cancels the new group without a word.
    if (name.size() > kMaxNameLength || RefuseGroupName(name)) {
        model_->RemoveRowAt(row);
        model_->Sort();
        return;
    }
    // The order matters: the group enters the roster before the event tells others of it, and the
    // row number is used for the last time before Sort() can move the row.
    session_.Roster().AddGroup(name);
    model_->SetGroupName(row, name);
    TXMLTag group(u"group"_s);
    group.SetAttr(u"name"_s, name);
    session_.FireEvent(EventRosterNewGroup, &group);
    model_->Sort();
}

} // namespace rilo
