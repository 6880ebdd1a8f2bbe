/*
 * Builds the list pickers as flat lists whose group headers and contact rows differ by an indent
 * role, and wraps the check-box tree in a third dialog. The list pickers create their TGroup
 * objects first; RefreshRows then turns these into rows, and folding a group rebuilds everything
 * below its header. Rows and group-wide choices are filtered by the same IsPickableContact. With
 * check boxes, the chosen JIDs and not the rows hold the selection: boxes are written to that list
 * before rows are deleted and read back afterwards. Row pointers are thus short-lived, while group
 * positions stay fixed.
 */
#include "contacts/contact_pickers.h"

#include "contacts/roster_model.h"
#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "ui/modal_form_manager.h"

#include <QEvent>
#include <QKeyEvent>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Tested when OK is clicked, not while boxes are being checked, so a selection may exceed it for a
// while. Five contacts pass, a sixth brings the toast.
constexpr int kMaxChosen = 5;
constexpr int kIndentWidth = 24;

// Moves each row right by its indent.
class TIndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shifted = option;
        shifted.rect.setLeft(option.rect.left() + index.data(kRowIndentRole).toInt() * kIndentWidth);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    // Needs the same shift as paint: the base class finds the check box from the rectangle it
    // gets, so a different one would make clicks miss the drawn box. A contact row at indent 1
    // starts 24 pixels to the right.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        QStyleOptionViewItem shifted = option;
        shifted.rect.setLeft(option.rect.left() + index.data(kRowIndentRole).toInt() * kIndentWidth);
        return QStyledItemDelegate::editorEvent(event, model, shifted, index);
    }
};

// A name of nothing but spaces counts as missing and gives the JID's user part, so the JID must
// not be null then. A real name is returned untrimmed.
QString Caption(const TJabberRosterItem& item)
{
    return Trim(item.name).isEmpty() ? item.jid->User() : item.name;
}

void DefaultToast(TJabberSession& session, const QString& text)
{
    if (session.Context().Ui)
        session.Context().Ui->ShowRiser(text);
}

QPushButton* Button(QWidget* parent, const QString& name, const QString& caption, const QRect& bounds)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(bounds);
    return button;
}

// Gives an empty string for a null row and for a group header, which carries no JID role.
QString RowJid(const QListWidgetItem* row)
{
    return row ? row->data(kRowJidRole).toString() : QString();
}

// The roster's group names in its order, the default group included.
QStringList RosterGroups(TJabberSession& session)
{
    QStringList groups = session.Roster().GroupNames();
    const QString fallback = LangStr("RiloMain", "007_msg");
    // The default group goes last when the roster does not name it; the check keeps it from being
    // listed twice.
    if (!groups.contains(fallback))
        groups << fallback;
    return groups;
}

} // namespace

// ---- rows ----

bool IsPickableContact(TJabberSession& session, const TJabberRosterItem& item, const QStringList* exclusion)
{
    // Comes first because the tests below, Caption among them, dereference the JID.
    if (!item.jid)
        return false;
    const QString bare = item.jid->BareJid();
    if (session.IsDenied(bare) || (exclusion && exclusion->contains(bare, Qt::CaseInsensitive)))
        return false;
    if (item.ask == u"subscribe"_s || Caption(item).isEmpty())
        return false;
    // The own account is listed only while a presence is stored for its bare JID.
    const bool own = bare.compare(session.GetBareJid(), Qt::CaseInsensitive) == 0;
    return !own || session.PPDB().FindPres(bare, QString());
}

std::vector<TJabberRosterItem*> PickableGroupItems(
    TJabberSession& session, const QString& group, const QStringList* exclusion)
{
    // The lookup returns a vector of its own to filter, and erase_if keeps the order of what
    // remains. The pointers still refer to the roster's items.
    std::vector<TJabberRosterItem*> items = session.Roster().GetGroupItems(group, false);
    std::erase_if(
        items, [&](const TJabberRosterItem* item) { return !IsPickableContact(session, *item, exclusion); });
    return items;
}

// An index outside the list gives null, which RefreshRows and the click handlers rely on instead
// of checking ranges themselves.
TGroup* TGroupList::At(int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

int TGroupList::IndexOf(const QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (items_[static_cast<size_t>(i)]->Name == name)
            return i;
    }
    return -1;
}

// The position is taken before the push, so it equals the group's index: the first group gets 0.
// Header rows store this number to find their group again, which works because groups are never
// removed or reordered. The returned pointer survives later additions, since the vector moves only
// the owning pointers.
TGroup* TGroupList::Add(std::unique_ptr<TGroup> group)
{
    group->Position = Count();
    items_.push_back(std::move(group));
    return items_.back().get();
}

TPickerListView::TPickerListView(bool checkBoxes, QWidget* parent)
    : QListWidget(parent)
    , CheckBoxes(checkBoxes)
{
    setObjectName(u"livRoster"_s);
    setIconSize(QSize(24, 24));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not take ownership of a delegate, so the parent argument is what deletes it.
    setItemDelegate(new TIndentDelegate(this));
}

// Null gives -1, so callers comparing with 0 or 1 treat a missing row as neither group nor
// contact.
int TPickerListView::Indent(const QListWidgetItem* row)
{
    return row ? row->data(kRowIndentRole).toInt() : -1;
}

QListWidgetItem* TPickerListView::AddRow(
    int row, const QString& caption, int picture, int indent, const QImage& image)
{
    auto* item = new QListWidgetItem(caption);
    item->setData(kRowIndentRole, indent);
    item->setData(Qt::UserRole, picture);
    if (!image.isNull())
        item->setIcon(QIcon(QPixmap::fromImage(image)));
    // The flag alone shows no box; a row gets one once a check state is set. Each new row starts
    // unchecked, so the caller must restore its state.
    if (CheckBoxes) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (row < 0)
        addItem(item);
    else
        insertItem(row, item);
    return item;
}

TGroup::TGroup(const TPickerContext& context, const QString& name, const QStringList* exclusion,
    bool collapsed, int expandedPicture, int collapsedPicture, TPickerListView* listView,
    TGroupList* groupList)
    : GroupList(groupList)
    , ListView(listView)
    , Exclusion(exclusion)
    , Name(name)
    , ExpandedPicture(expandedPicture)
    , CollapsedPicture(collapsedPicture)
    , Collapsed(collapsed)
    , context_(context)
{
}

// Keeps the rows above and the header of the group at the position, deletes the rest and appends
// it anew. With that header in row 3, rows 0 to 3 stay. A first build has no header yet and starts
// from an empty list at position 0. Pointers to rows below the kept header are invalid afterwards,
// and later headers come back unchecked.
void TGroup::RefreshRows(TGroupList& groups, int position)
{
    TGroup* first = groups.At(position);
    if (!first)
        return;
    QListWidget* view = first->ListView;
    const int keep = first->HeaderRow >= 0 ? first->HeaderRow + 1 : 0;
    // takeItem hands the row over to the caller, so it has to be deleted here.
    while (view->count() > keep)
        delete view->takeItem(view->count() - 1);
    // Their headers were just deleted; -1 makes AddRows create new ones at their new rows.
    for (int i = position + 1; i < groups.Count(); ++i)
        groups.At(i)->HeaderRow = -1;

    view->setUpdatesEnabled(false);
    for (int i = position; i < groups.Count(); ++i)
        groups.At(i)->AddRows();
    view->setUpdatesEnabled(true);
}

// Expects the list to end right before this group's header, or at the header if it was kept,
// because rows without a presence are simply appended. RefreshRows guarantees this by going
// through the groups in order.
void TGroup::AddRows()
{
    const TImageList* images = context_.StatusImages;
    // A missing image list or an index outside it gives a null image, so the row is still added
    // without a picture.
    auto picture = [images](int index) {
        return images && index >= 0 && index < images->Count() ? images->Image(index) : QImage();
    };
    if (HeaderRow < 0) {
        QListWidgetItem* header = ListView->AddRow(-1, Name, CollapsedPicture, 0, QImage());
        header->setData(kRowGroupRole, Position);
        HeaderRow = ListView->row(header);
    }
    QListWidgetItem* header = ListView->item(HeaderRow);
    const int headerPicture = Collapsed ? CollapsedPicture : ExpandedPicture;
    header->setData(Qt::UserRole, headerPicture);
    header->setIcon(QIcon(QPixmap::fromImage(picture(headerPicture))));
    if (Collapsed)
        return;
    TJabberSession& session = context_.Session;
    // Inserting below the header reverses the contacts that have a presence, while the others keep
    // roster order. With A present, B absent and C present, the rows become C, A, B.
    for (TJabberRosterItem* item : PickableGroupItems(session, Name, Exclusion)) {
        const TJabberPres* presence = session.PPDB().FindPres(item->jid->BareJid(), QString());
        const int index = ContactPicture(session, *item, presence);
        // Contacts with a presence come first, right below the header.
        QListWidgetItem* row
            = ListView->AddRow(presence ? HeaderRow + 1 : -1, Caption(*item), index, 1, picture(index));
        row->setData(kRowJidRole, item->jid->BareJid());
    }
}

// ---- the list pickers ----

TListPickerDialog::TListPickerDialog(const TPickerContext& context, TModalFormManager* modals,
    const QString& name, const QString& info, bool checkBoxes, QWidget* parent)
    : QDialog(parent)
    , context_(context)
    , modals_(modals)
{
    setObjectName(name);
    setWindowTitle(LangStr("MsgAudioRecorder", "017_fac"));
    setFixedSize(260, 360);
    lblInfo = new QLabel(info, this);
    lblInfo->setObjectName(u"lblInfo"_s);
    lblInfo->setGeometry(10, 8, 240, 18);
    livRoster = new TPickerListView(checkBoxes, this);
    livRoster->setGeometry(10, 30, 240, 286);
    btnOK = Button(this, u"btnOK"_s, LangStr("MsgAudioRecorder", "020_fac"), { 94, 326, 75, 24 });
    btnCancel = Button(this, u"btnCancel"_s, LangStr("MsgAudioRecorder", "021_fac"), { 175, 326, 75, 24 });
    Toast = [this](const QString& text) { DefaultToast(context_.Session, text); };
    if (modals_)
        modals_->RegisterForm(this, 0);
}

TListPickerDialog::~TListPickerDialog()
{
    if (modals_)
        modals_->UnregisterForm(this);
}

// Creates the group objects only; no row exists until the caller runs RefreshRows. The exclusion
// list is kept as a pointer, so it must outlive the dialog.
void TListPickerDialog::AddRosterGroups(const QStringList* exclusion, bool collapsed)
{
    for (const QString& name : RosterGroups(context_.Session))
        Groups.Add(std::make_unique<TGroup>(
            context_, name, exclusion, collapsed, kImageGroupExpanded, kImageGroupCollapsed, livRoster, &Groups));
}

// ---- one contact ----

TfrmSelChatRoster::TfrmSelChatRoster(
    const TPickerContext& context, TModalFormManager* modals, QWidget* parent)
    : TListPickerDialog(context, modals, u"frmSelChatRoster"_s, LangStr("RiloMain", "084_msg"), false, parent)
{
    AddRosterGroups(nullptr, true);
    // Opened before the rows are built, so a single RefreshRows shows the first group unfolded and
    // the others folded.
    if (TGroup* first = Groups.At(0))
        first->Collapsed = false;
    TGroup::RefreshRows(Groups, 0);

    connect(
        livRoster, &QListWidget::itemClicked, this, [this](QListWidgetItem* row) { livRosterClick(row); });
    connect(livRoster, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* row) {
        if (TPickerListView::Indent(row) == 1)
            accept();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// Contact rows are left to the selection. The clicked header itself survives the rebuild, so the
// row pointer stays valid.
void TfrmSelChatRoster::livRosterClick(QListWidgetItem* row)
{
    if (TPickerListView::Indent(row) != 0)
        return;
    TGroup* group = Groups.At(row->data(kRowGroupRole).toInt());
    if (!group)
        return;
    group->Collapsed = !group->Collapsed;
    TGroup::RefreshRows(Groups, group->Position);
}

// The current row can be unselected, so both are checked; a selected group header also gives an
// empty JID.
QString TfrmSelChatRoster::SelectedJid() const
{
    const QListWidgetItem* row = livRoster->currentItem();
    return row && row->isSelected() && TPickerListView::Indent(row) == 1 ? RowJid(row) : QString();
}

TJabberRosterItem* TfrmSelChatRoster::SelectedItem() const
{
    const QString jid = SelectedJid();
    return jid.isEmpty() ? nullptr : context_.Session.Roster().Find(jid);
}

void TfrmSelChatRoster::btnOKClick()
{
    if (SelectedJid().isEmpty())
        Toast(LangStr("RiloMain", "084_msg"));
    else
        accept();
}

void TfrmSelChatRoster::btnCancelClick()
{
    reject();
}

// ---- up to five, with check boxes ----

TfrmSelAudioRoster::TfrmSelAudioRoster(const TPickerContext& context, const QStringList* exclusion,
    const std::vector<TPickerRecipient>& recipients, TModalFormManager* modals, QWidget* parent)
    : TListPickerDialog(
        context, modals, u"frmSelAudioRoster"_s, LangStr("AudioInfoUnit", "030_fac"), true, parent)
    , exclusion_(exclusion)
{
    // Runs before any rows exist, so the first SyncRowChecks can show these choices. Recipients
    // already sent to, or not found in the roster, are left out, and the roster item's bare JID is
    // stored in place of the caller's spelling.
    for (const TPickerRecipient& recipient : recipients) {
        if (recipient.SendState == 1)
            continue;
        if (TJabberRosterItem* item = context_.Session.Roster().Find(recipient.Jid))
            Choose(item->jid->BareJid(), true);
    }
    AddRosterGroups(exclusion_, false);
    TGroup::RefreshRows(Groups, 0);
    // Header checks are derived from contact checks, so the contacts come first. All groups are
    // unfolded at this point, so RefreshGroupCheck finds their rows.
    SyncRowChecks(0);
    for (int i = 0; i < Groups.Count(); ++i)
        RefreshGroupCheck(*Groups.At(i));

    livRoster->viewport()->installEventFilter(this);
    livRoster->installEventFilter(this);
    auto clicked = [this](QListWidgetItem* row) {
        // The view toggles the box before it reports the click, so a state differing from the one
        // at the press means the box was hit, not the text.
        const bool changed = row == pressedRow_ && row->checkState() != pressedState_;
        // Cleared before RowClicked, which may delete rows and would leave the pointer dangling.
        pressedRow_ = nullptr;
        RowClicked(row, changed);
    };
    connect(livRoster, &QListWidget::itemClicked, this, clicked);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// JIDs no longer found in the roster are skipped, so the result can be shorter than ChosenJids.
std::vector<TJabberRosterItem*> TfrmSelAudioRoster::Chosen() const
{
    std::vector<TJabberRosterItem*> items;
    for (const QString& jid : chosen_) {
        if (TJabberRosterItem* item = context_.Session.Roster().Find(jid))
            items.push_back(item);
    }
    return items;
}

// Repeating a call changes nothing, so a contact listed in several groups is counted once.
// Unchecking and checking again moves the contact to the end of the order.
void TfrmSelAudioRoster::Choose(const QString& jid, bool chosen)
{
    qsizetype at = 0;
    while (at < chosen_.size() && chosen_[at].compare(jid, Qt::CaseInsensitive) != 0)
        ++at;
    if (chosen && at == chosen_.size())
        chosen_ << jid;
    else if (!chosen && at < chosen_.size())
        chosen_.removeAt(at);
}

// Headers keep their state. Setting a check state does not emit itemClicked, so this does not lead
// back into RowClicked.
void TfrmSelAudioRoster::SyncRowChecks(int fromRow)
{
    for (int row = fromRow; row < livRoster->count(); ++row) {
        QListWidgetItem* item = livRoster->item(row);
        if (TPickerListView::Indent(item) == 1)
            item->setCheckState(
                chosen_.contains(RowJid(item), Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

// Stops at the next header, so a folded group gives an empty list.
QList<QListWidgetItem*> TfrmSelAudioRoster::ContactRows(const TGroup& group) const
{
    QList<QListWidgetItem*> rows;
    for (int row = group.HeaderRow + 1; row < livRoster->count(); ++row) {
        QListWidgetItem* item = livRoster->item(row);
        if (TPickerListView::Indent(item) != 1)
            break;
        rows << item;
    }
    return rows;
}

void TfrmSelAudioRoster::WriteGroupChecks(const TGroup& group)
{
    for (const QListWidgetItem* row : ContactRows(group))
        Choose(RowJid(row), row->checkState() == Qt::Checked);
}

void TfrmSelAudioRoster::RefreshGroupCheck(TGroup& group)
{
    const QList<QListWidgetItem*> rows = ContactRows(group);
    group.Checked = std::any_of(rows.begin(), rows.end(),
        [](const QListWidgetItem* row) { return row->checkState() == Qt::Checked; });
    if (QListWidgetItem* header = livRoster->item(group.HeaderRow))
        header->setCheckState(group.Checked ? Qt::Checked : Qt::Unchecked);
}

TGroup* TfrmSelAudioRoster::GroupOfRow(int row) const
{
    for (; row >= 0; --row) {
        const QListWidgetItem* item = livRoster->item(row);
        if (TPickerListView::Indent(item) == 0)
            return Groups.At(item->data(kRowGroupRole).toInt());
    }
    return nullptr;
}

// A click on a header's text folds or unfolds the group, one on its box chooses or drops the
// group's contacts, and one on a contact changes that contact alone.
void TfrmSelAudioRoster::RowClicked(QListWidgetItem* row, bool checkChanged)
{
    if (!row)
        return;
    if (TPickerListView::Indent(row) == 0) {
        TGroup* group = GroupOfRow(livRoster->row(row));
        if (!group)
            return;
        if (!checkChanged) {
            // Must come before the rebuild, which deletes the rows holding these checks.
            if (!group->Collapsed)
                WriteGroupChecks(*group);
            group->Collapsed = !group->Collapsed;
            TGroup::RefreshRows(Groups, group->Position);
            // The rebuild made new, unchecked headers for the later groups; their Checked flags
            // survived in the group objects. The clicked header was kept and needs no restoring.
            for (int i = group->Position + 1; i < Groups.Count(); ++i) {
                const TGroup* later = Groups.At(i);
                livRoster->item(later->HeaderRow)
                    ->setCheckState(later->Checked ? Qt::Checked : Qt::Unchecked);
            }
        } else {
            group->Checked = row->checkState() == Qt::Checked;
            if (group->Collapsed) {
                // Only the contacts the rows would list: the exclusions hold in a folded group too.
                for (const TJabberRosterItem* item :
                    PickableGroupItems(context_.Session, group->Name, exclusion_))
                    Choose(item->jid->BareJid(), group->Checked);
            } else {
                for (const QListWidgetItem* contact : ContactRows(*group))
                    Choose(RowJid(contact), group->Checked);
            }
        }
        // Rows created by the rebuild start unchecked and get their boxes from the chosen list
        // here.
        SyncRowChecks(group->HeaderRow + 1);
        return;
    }
    Choose(RowJid(row), row->checkState() == Qt::Checked);
    // The contact's rows in its other groups follow, and so do their groups' checks: a stale
    // check would be written back into the chosen list when its group is folded.
    SyncRowChecks(0);
    for (int i = 0; i < Groups.Count(); ++i) {
        // A folded group has no contact rows, so refreshing it would clear its check although its
        // contacts may still be chosen.
        if (!Groups.At(i)->Collapsed)
            RefreshGroupCheck(*Groups.At(i));
    }
}

// Counts the chosen list rather than visible boxes, so contacts in folded groups count too.
void TfrmSelAudioRoster::btnOKClick()
{
    if (chosen_.isEmpty())
        Toast(LangStr("RiloMain", "084_msg"));
    else if (chosen_.size() <= kMaxChosen)
        accept();
    else
        Toast(LangStr("MsgAudioRecorder", "013_msg"));
}

void TfrmSelAudioRoster::btnCancelClick()
{
    reject();
}

bool TfrmSelAudioRoster::eventFilter(QObject* watched, QEvent* event)
{
    // Remembers the box before the view can toggle it. The second press of a double click arrives
    // as its own event type and needs the same treatment. Empty space gives a null row, and the
    // event still goes on to the view.
    if (watched == livRoster->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        pressedRow_ = livRoster->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        pressedState_ = pressedRow_ ? pressedRow_->checkState() : Qt::Unchecked;
    } else if (watched == livRoster && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Swallowed because the space key would toggle a box without an itemClicked signal,
        // leaving the chosen list out of step with the rows.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- up to five, from the tree ----

TSelSendAudioForm::TSelSendAudioForm(TJabberSession& session, const TImageList* statusImages, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"SelSendAudioForm"_s);
    setWindowTitle(LangStr("MsgAudioRecorder", "017_fac"));
    setFixedSize(300, 400);
    GroupBox1 = new QGroupBox(LangStr("MsgAudioRecorder", "018_fac"), this);
    GroupBox1->setObjectName(u"GroupBox1"_s);
    GroupBox1->setGeometry(8, 8, 284, 346);
    frameTreeRoster = new TframeTreeRoster(session, statusImages, GroupBox1);
    frameTreeRoster->setGeometry(8, 22, 268, 316);
    btnReset = Button(this, u"btnReset"_s, LangStr("MsgAudioRecorder", "019_fac"), { 8, 364, 90, 26 });
    btnOK = Button(this, u"btnOK"_s, LangStr("MsgAudioRecorder", "020_fac"), { 136, 364, 75, 26 });
    btnCancel = Button(this, u"btnCancel"_s, LangStr("MsgAudioRecorder", "021_fac"), { 217, 364, 75, 26 });
    // Holds the session by reference, so the session must outlive the dialog.
    Toast = [&session](const QString& text) { DefaultToast(session, text); };
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    frameTreeRoster->InitTree();
    frameTreeRoster->FillTree(false);
}

TSelSendAudioForm::~TSelSendAudioForm()
{
    // The frame is a child widget, deleted only after this body by the base class, so it can still
    // be used here.
    frameTreeRoster->DoneTree();
}

void TSelSendAudioForm::btnResetClick()
{
    if (QTreeWidgetItem* root = frameTreeRoster->RootNode())
        frameTreeRoster->SetNodeCheck(root, kNodeUnchecked);
}

// Accepts an empty selection, unlike the check-box list, which asks for at least one contact.
void TSelSendAudioForm::btnOKClick()
{
    if (frameTreeRoster->GetCheckedContacts().size() <= kMaxChosen)
        accept();
    else
        Toast(LangStr("MsgAudioRecorder", "022_fac"));
}

void TSelSendAudioForm::btnCancelClick()
{
    // Differs from the 0 that Escape gives through reject, so the caller can tell the button from
    // a dismissed dialog.
    done(mrNo);
}

} // namespace rilo
