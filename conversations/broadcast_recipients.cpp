/*
 * Keeps the choice of recipients in selected_, a list of JIDs that does not depend on which rows
 * exist, and draws the check boxes from it. A mouse press is noted by the event filter first; the
 * click that follows compares the box with that note and tells RowClicked whether to tick or to
 * fold. RowClicked then changes selected_ or the group, and SyncChecks writes the outcome back to
 * the rows. Fill has to run before there are rows to click.
 */
#include "conversations/broadcast_recipients.h"

#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "text/language_strings.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <memory>

namespace rilo {

namespace {

constexpr int kExpandedPicture = 36;
constexpr int kCollapsedPicture = 37;

QString RowJid(const QListWidgetItem* row)
{
    return row ? row->data(kRowJidRole).toString() : QString();
}

} // namespace

TRecipientList::TRecipientList(const TPickerContext& context, TPickerListView* view, TRules rules,
    std::function<void(const QString&)> toast, QObject* parent)
    : QObject(parent)
    , context_(context)
    , view_(view)
    , rules_(std::move(rules))
    , toast_(std::move(toast))
{
    // Mouse events reach a scroll area's viewport and key events the view itself, so the filter is
    // needed on both.
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
    // A double click is a click too.
    auto clicked = [this](QListWidgetItem* row) {
        // A box that was unchecked at the press and is checked now means a tick; a click on the
        // name leaves the box as it was and folds the group. The note is cleared before
        // RowClicked, which can refresh the rows.
        const bool changed = row == pressedRow_ && row->checkState() != pressedState_;
        pressedRow_ = nullptr;
        RowClicked(row, changed);
    };
    connect(view_, &QListWidget::itemClicked, this, clicked);
    connect(view_, &QListWidget::itemDoubleClicked, this, clicked);
}

void TRecipientList::Fill(const QStringList& selected)
{
    for (const QString& jid : selected)
        Select(jid, true);
    QStringList names = context_.Session.Roster().GroupNames();
    // Contacts without a group belong to the default group.
    const QString fallback = LangStr("RiloMain", "007_msg");
    // Added only when the roster does not name it already, so the default group does not appear
    // twice.
    if (!names.contains(fallback))
        names << fallback;
    for (const QString& name : names)
        Groups.Add(std::make_unique<TGroup>(
            context_, name, nullptr, false, kExpandedPicture, kCollapsedPicture, view_, &Groups));
    // The rows must exist before SyncChecks, which finds the headers by row number.
    TGroup::RefreshRows(Groups, 0);
    SyncChecks();
}

std::vector<TJabberRosterItem*> TRecipientList::SelectedItems() const
{
    std::vector<TJabberRosterItem*> items;
    for (const QString& jid : selected_) {
        if (TJabberRosterItem* item = context_.Session.Roster().Find(jid))
            items.push_back(item);
    }
    return items;
}

// Compares without regard to case, keeps the spelling and place of the first tick, and ignores a
// repeated tick or untick. The empty JID that RowJid gives for no row is dropped here.
void TRecipientList::Select(const QString& jid, bool selected)
{
    if (jid.isEmpty())
        return;
    qsizetype at = 0;
    while (at < selected_.size() && selected_[at].compare(jid, Qt::CaseInsensitive) != 0)
        ++at;
    if (selected && at == selected_.size())
        selected_ << jid;
    else if (!selected && at < selected_.size())
        selected_.removeAt(at);
}

// Reads on from the header until the indent changes: with a header in row 3, contacts in 4 and 5
// and the next header in 6, it returns rows 4 and 5. HeaderRow must be current.
QList<QListWidgetItem*> TRecipientList::ContactRows(const TGroup& group) const
{
    QList<QListWidgetItem*> rows;
    for (int row = group.HeaderRow + 1; row < view_->count(); ++row) {
        QListWidgetItem* item = view_->item(row);
        if (TPickerListView::Indent(item) != 1)
            break;
        rows << item;
    }
    return rows;
}

// Walks up to the nearest row without indent, starting with the row itself, so a header finds its
// own group. A row of -1 gives null.
TGroup* TRecipientList::GroupOfRow(int row) const
{
    for (; row >= 0; --row) {
        const QListWidgetItem* item = view_->item(row);
        if (TPickerListView::Indent(item) == 0)
            return Groups.At(item->data(kRowGroupRole).toInt());
    }
    return nullptr;
}

void TRecipientList::SyncChecks()
{
    for (int row = 0; row < view_->count(); ++row) {
        QListWidgetItem* item = view_->item(row);
        if (TPickerListView::Indent(item) == 1)
            item->setCheckState(
                selected_.contains(RowJid(item), Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
    // Headers come after the contact rows because they are worked out from those boxes. A folded
    // group has no rows to read and keeps its own Checked; an unfolded group without a ticked
    // contact loses its tick, even one just set.
    for (int i = 0; i < Groups.Count(); ++i) {
        TGroup& group = *Groups.At(i);
        if (!group.Collapsed) {
            const QList<QListWidgetItem*> rows = ContactRows(group);
            group.Checked = std::any_of(rows.begin(), rows.end(),
                [](const QListWidgetItem* row) { return row->checkState() == Qt::Checked; });
        }
        if (QListWidgetItem* header = view_->item(group.HeaderRow))
            header->setCheckState(group.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

// RowClicked takes an empty answer as permission, so both rule texts need content. Denied wins
// when both apply, and a JID that is not in the roster is not refused.
QString TRecipientList::RefusalOf(const QString& jid) const
{
    const TJabberRosterItem* item = context_.Session.Roster().Find(jid);
    if (!item)
        return QString();
    if (item->IsDenied())
        return rules_.DeniedText;
    if (item->IsBlocked())
        return rules_.BlockedText;
    return QString();
}

bool TRecipientList::BlockedEitherWay(const QString& jid) const
{
    const TJabberRosterItem* item = context_.Session.Roster().Find(jid);
    return item && (item->IsDenied() || item->IsBlocked());
}

void TRecipientList::RowClicked(QListWidgetItem* row, bool checkChanged)
{
    if (!row)
        return;
    // The list has already switched the box when the click arrives, so its state is the user's
    // wish. A click beside the box just confirms the current state.
    if (TPickerListView::Indent(row) == 1) {
        const QString jid = RowJid(row);
        if (row->checkState() == Qt::Checked) {
            const QString refusal = RefusalOf(jid);
            if (refusal.isEmpty()) {
                Select(jid, true);
            } else {
                row->setCheckState(Qt::Unchecked);
                if (toast_)
                    toast_(refusal);
            }
        } else {
            Select(jid, false);
        }
        SyncChecks();
        return;
    }
    TGroup* group = GroupOfRow(view_->row(row));
    if (!group)
        return;
    if (!checkChanged) {
        // Folding keeps the group's ticks in the list.
        if (!group->Collapsed) {
            for (const QListWidgetItem* contact : ContactRows(*group))
                Select(RowJid(contact), contact->checkState() == Qt::Checked);
        }
        group->Collapsed = !group->Collapsed;
        TGroup::RefreshRows(Groups, group->Position);
    } else {
        group->Checked = row->checkState() == Qt::Checked;
        // A folded group has no contact rows, so its members come from the roster instead.
        if (group->Collapsed) {
            // Blocked contacts too: the send leaves them out.
            for (const TJabberRosterItem* item : context_.Session.Roster().GetGroupItems(group->Name, false))
                Select(item->jid->BareJid(), group->Checked);
        } else {
            for (const QListWidgetItem* contact : ContactRows(*group)) {
                const QString jid = RowJid(contact);
                if (!group->Checked)
                    Select(jid, false);
                else if (!rules_.BlockTestOnGroup || !BlockedEitherWay(jid))
                    Select(jid, true);
            }
        }
    }
    SyncChecks();
}

bool TRecipientList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // The filter sees the press before the list does, so this is the state from before the
        // click. A press on empty space leaves no row.
        pressedRow_ = view_->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        pressedState_ = pressedRow_ ? pressedRow_->checkState() : Qt::Unchecked;
    } else if (watched == view_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Space would switch a box without a click, and selected_ would not learn of it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace rilo
