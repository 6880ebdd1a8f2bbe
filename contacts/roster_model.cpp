/*
 * Keeps a flat list of rows in which each group row is followed by the rows it shows, and serves
 * it to Qt views. A group row's Image doubles as its state: other methods compare it with
 * kImageGroupExpanded to tell whether contacts are listed below. Roster and presence events enter
 * through RefreshItem and RefreshPresence, which adjust rows, drop cached counts and signal
 * repaints, while captions and pictures are worked out in Look when a view asks. Sorting is put
 * off while updateDepth_ is above zero, so row numbers hold during bulk changes and one full sort
 * follows.
 */
#include "contacts/roster_model.h"

#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "platform/system_text.h"
#include "text/language_strings.h"

#include <QMimeData>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A contact row's key: the item's JID as the roster keeps it (the bare JID, or the full JID of an
// item kept under one), lower-cased.
QString RowKey(const TJabberRosterItem& item)
{
    return item.jid->FullJid().toLower();
}

// The key of the rows of a contact the roster may no longer hold (then its bare JID).
QString RowKey(const TJabberRosterItem* item, const QString& jid)
{
    // Both branches end in lower case, so the result can be compared with == against the Jid of
    // rows and used as a key of lastGroups_.
    return item ? RowKey(*item) : TJabberID(jid).BareJid().toLower();
}

// The order of the rows of one group: the group row leads, then the grey row, then contacts.
int KindRank(TRosterRowKind kind)
{
    // The enum declares Contact before EmptyGroup, so its own values would not give this order.
    // GroupEnd depends on the group row coming first.
    switch (kind) {
    case TRosterRowKind::Group:
        return 0;
    case TRosterRowKind::EmptyGroup:
        return 1;
    case TRosterRowKind::Contact:
        break;
    }
    return 2;
}

// A row's sort key, worked out once per sort.
struct TSortKey {
    bool IsDefault = false;
    QString Group;
    int Rank = 0;
    // Set for contacts without an entry in the presence database, which places them after those
    // that have one.
    bool NoPresence = false;
    QString Text;
    // The row's position before the sort; SortRange uses it to see whether anything moved and to
    // map old rows to new ones.
    int Row = 0;
};

bool SortsBefore(const TSortKey& a, const TSortKey& b)
{
    // When just one side is in the default group the other goes first, so the default group ends
    // up last whatever its name.
    if (a.IsDefault != b.IsDefault)
        return b.IsDefault;
    if (a.Group != b.Group) {
        const int order = QString::localeAwareCompare(a.Group, b.Group);
        if (order != 0)
            return order < 0;
    }
    if (a.Rank != b.Rank)
        return a.Rank < b.Rank;
    // Presence outranks the name: a contact "zoe" with presence stands above "adam" without.
    if (a.NoPresence != b.NoPresence)
        return b.NoPresence;
    return QString::localeAwareCompare(a.Text, b.Text) < 0;
}

// The picture of a contact by its privacy action, request and presence, before the gender.
int ContactImage(const QString& action, const QString& ask, const TJabberPres* presence, bool& showStatus)
{
    // The tests run by precedence: privacy action, then a pending request, then presence. The
    // action must arrive in lower case. With "deny" and a presence of "away" the result is 14, not
    // 2.
    showStatus = false;
    if (action == "deny"_L1) {
        showStatus = presence != nullptr;
        return presence ? 14 : 15;
    }
    if (action == "stop"_L1)
        return 15;
    if (action == "block"_L1)
        return 0;
    // From here on the status text may be shown whenever there is a presence. showStatus is true
    // only with a non-null presence, and Look relies on that.
    showStatus = presence != nullptr;
    if (ask == "subscribe"_L1)
        return 5;
    if (!presence)
        return 0;
    if (presence->show == "away"_L1)
        return 2;
    if (presence->show == "xa"_L1)
        return 6;
    if (presence->show == "dnd"_L1)
        return 3;
    // A presence with any other show value, an empty one included, gets the plain picture.
    return 1;
}

int GirlImage(int image)
{
    // Pictures 0 to 6 map to 68 to 74 by the fixed offset. 14 and 15 would give 82 and 83 that
    // way, so they are mapped by hand.
    if (image == 14)
        return 78;
    if (image == 15)
        return 79;
    return image + 68;
}

} // namespace

QString DefaultGroupName(const TJabberSession& session)
{
    // The result serves as a key as well as a caption: SortRange compares it with the rows' Group,
    // and RefreshItem and RefreshPresence use it for contacts without groups. The fallback keeps
    // it from being empty.
    const QString text = session.Context().PrefEnvironment.LangStr("RiloMain", "007_msg");
    return text.isEmpty() ? u"其他联系人"_s : text;
}

TRosterModel::TRosterModel(TJabberSession& session, QObject* parent)
    : QAbstractListModel(parent)
    , session_(session)
{
}

int TRosterModel::rowCount(const QModelIndex& parent) const
{
    // In a flat list only the invisible root has children; a valid parent is a row and has none.
    return parent.isValid() ? 0 : Count();
}

QVariant TRosterModel::data(const QModelIndex& index, int role) const
{
    // Row uses at(), which throws when out of range, so a stale index is turned away here with an
    // empty value.
    if (!index.isValid() || index.row() >= Count())
        return {};
    const TRosterRow& row = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Caption and picture are computed afresh on each request. A change in the roster or
        // presences therefore reaches the screen only after dataChanged makes the view ask again.
        return Look(index.row()).Caption;
    case ImageRole:
        return Look(index.row()).Image;
    case BoldRole:
        return row.Kind == TRosterRowKind::Group;
    case GreyRole:
        return row.Kind == TRosterRowKind::EmptyGroup;
    case KindRole:
        return static_cast<int>(row.Kind);
    case GroupRole:
        return row.Group;
    case JidRole:
        return row.Jid;
    default:
        return {};
    }
}

Qt::ItemFlags TRosterModel::flags(const QModelIndex& index) const
{
    // Dropping is allowed for an invalid index too, which is how Qt asks about the empty space of
    // the view.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (index.isValid() && index.row() < Count() && Row(index.row()).Kind == TRosterRowKind::Contact)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList TRosterModel::mimeTypes() const
{
    // The URI list is here for drops coming in; mimeData itself offers only the JID type.
    return { QString::fromLatin1(kRosterJidMimeType), u"text/uri-list"_s };
}

QMimeData* TRosterModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first contact row among the indexes is carried, and the caller owns the data. With
    // no contact row the result is null, and Qt's views then start no drag.
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && Row(index.row()).Kind == TRosterRowKind::Contact) {
            auto* data = new QMimeData;
            data->setData(QString::fromLatin1(kRosterJidMimeType), Row(index.row()).Jid.toUtf8());
            return data;
        }
    }
    return nullptr;
}

TJabberRosterItem* TRosterModel::ItemOf(int row) const
{
    // The range test must come before Row, whose at() throws on a bad index.
    if (row < 0 || row >= Count() || Row(row).Kind != TRosterRowKind::Contact)
        return nullptr;
    return session_.Roster().Find(Row(row).Jid);
}

int TRosterModel::FindGroupRow(const QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (rows_[static_cast<size_t>(i)].Kind == TRosterRowKind::Group
            && rows_[static_cast<size_t>(i)].Text == name)
            return i;
    }
    return -1;
}

int TRosterModel::GroupEnd(int groupRow) const
{
    // Relies on a group's rows standing directly below it. For a collapsed group the result is
    // groupRow + 1, so the range between is empty.
    int row = groupRow + 1;
    while (row < Count() && Row(row).Kind != TRosterRowKind::Group)
        ++row;
    return row;
}

QString TRosterModel::DisplayText(const TJabberRosterItem& item) const
{
    QString text = item.GetDisplayName();
    const TJabberProfile* profile = session_.ActiveProfile();
    // An alias replaces the name only when the active profile asks for it; without a profile the
    // name stays.
    if (profile && profile->ShowAlias && !item.alias.isEmpty())
        text = item.alias;
    if (text.isEmpty() && item.jid)
        text = item.jid->User();
    // An empty text is returned bare, without the sign, because GroupRows takes it to mean that
    // the item gets no row.
    if (text.isEmpty())
        return text;
    // Trim only decides whether there is a sign to show; the sign itself is added as stored. Name
    // "Ann" with sign "busy" gives "Ann(busy)".
    if (Settings.ShowIdiograph && !Trim(item.sign).isEmpty())
        text += u'(' + item.sign + u')';
    return text;
}

std::pair<int, int> TRosterModel::CountItems(const std::vector<TJabberRosterItem*>& items)
{
    // Online: with presence, less those that block the user.
    const auto online = std::count_if(items.begin(), items.end(),
        [](const TJabberRosterItem* item) { return item->IsOnline() && !item->IsBlocked(); });
    return { static_cast<int>(online), static_cast<int>(items.size()) };
}

std::pair<int, int> TRosterModel::GroupCounts(const QString& group) const
{
    // Painting asks for the counts again and again, so they are cached to spare a roster walk each
    // time. Whoever changes members or presences must remove the entry first, or the old numbers
    // are painted.
    const auto found = counts_.constFind(group);
    if (found != counts_.constEnd())
        return *found;
    const std::pair<int, int> counts = CountItems(session_.Roster().GetGroupItems(group, false));
    counts_.insert(group, counts);
    return counts;
}

TRosterRowLook TRosterModel::Look(int row) const
{
    const TRosterRow& r = Row(row);
    TRosterRowLook look;
    switch (r.Kind) {
    case TRosterRowKind::Group: {
        const auto [online, total] = GroupCounts(r.Text);
        // A group "Friends" with 2 of 5 items online reads "Friends(2/5)".
        look.Caption = u"%1(%2/%3)"_s.arg(r.Text).arg(online).arg(total);
        look.Image = r.Image;
        look.Bold = true;
        return look;
    }
    case TRosterRowKind::EmptyGroup:
        look.Caption = LangStr("Roster", "368");
        look.Grey = true;
        return look;
    case TRosterRowKind::Contact:
        break;
    }
    const TJabberRosterItem* item = session_.Roster().Find(r.Jid);
    // The roster may have dropped the contact before its row is removed; the text stored in the
    // row then stands in.
    if (!item) {
        look.Caption = r.Text;
        look.Image = 0;
        return look;
    }
    // Built from the item, not from the row's stored Text. That Text is what SortRange orders by,
    // and UpdateGroup brings it up to date.
    look.Caption = DisplayText(*item);
    const TJabberPres* presence = session_.PPDB().BestPres(r.Jid);
    bool showStatus = false;
    look.Image = ContactImage(session_.GetPrivacyAction(r.Jid).toLower(), item->ask, presence, showStatus);
    // showStatus already implies a presence, so the pointer needs no test of its own.
    if (showStatus && Settings.InlineStatus && !presence->status.isEmpty())
        look.Caption += u'(' + presence->status + u')';
    if (item->gender == "girl"_L1)
        look.Image = GirlImage(look.Image);
    return look;
}

// ---- changing the rows ----

std::vector<TRosterRow> TRosterModel::GroupRows(const QString& group) const
{
    // One walk of the roster gives the rows and the group's counts.
    return GroupRows(group, session_.Roster().GetGroupItems(group, false));
}

std::vector<TRosterRow> TRosterModel::GroupRows(
    const QString& group, const std::vector<TJabberRosterItem*>& items) const
{
    // Counted before the online filter below, so the total in the caption includes contacts that
    // OnlyOnline hides.
    counts_.insert(group, CountItems(items));
    std::vector<TRosterRow> rows;
    int listed = 0;
    for (const TJabberRosterItem* item : items) {
        if (Settings.OnlyOnline && !item->IsOnline())
            continue;
        // Counts what passes the filter, even an item whose text is empty and that gets no row;
        // the grey row appears only when nothing passed.
        ++listed;
        const QString text = DisplayText(*item);
        if (!text.isEmpty())
            rows.push_back({ TRosterRowKind::Contact, text, group, RowKey(*item), 0 });
    }
    if (listed == 0)
        rows.push_back({ TRosterRowKind::EmptyGroup, QString(), group, QString(), -1 });
    return rows;
}

void TRosterModel::InsertRows(int at, const std::vector<TRosterRow>& rows)
{
    // With no rows, the inclusive last index below would fall before the first, a range Qt does
    // not accept.
    if (rows.empty())
        return;
    // Qt wants the last row inclusive: two rows inserted at 3 are announced as 3 to 4.
    beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.begin() + at, rows.begin(), rows.end());
    endInsertRows();
}

void TRosterModel::RemoveRange(int first, int last)
{
    // The range is half-open, while Qt's is inclusive: 4 and 7 remove rows 4 to 6. An empty range
    // is normal here, as when a collapsed group is collapsed again.
    if (first >= last)
        return;
    beginRemoveRows({}, first, last - 1);
    rows_.erase(rows_.begin() + first, rows_.begin() + last);
    endRemoveRows();
}

void TRosterModel::RemoveRowAt(int row)
{
    if (row >= 0 && row < Count())
        RemoveRange(row, row + 1);
}

void TRosterModel::ExpandGroup(const QString& name)
{
    const int groupRow = FindGroupRow(name);
    if (groupRow >= 0)
        ExpandGroupAt(groupRow, GroupRows(name));
}

void TRosterModel::ExpandGroupAt(int groupRow, const std::vector<TRosterRow>& rows)
{
    // Suspending updates makes SortBlock only mark a sort as pending, so groupRow stays valid
    // throughout. The outermost EndUpdate then sorts the whole list. The group must be collapsed
    // on entry, as rows are inserted without looking at what is already below it.
    BeginUpdate();
    InsertRows(groupRow + 1, rows);
    rows_[static_cast<size_t>(groupRow)].Image = kImageGroupExpanded;
    emit dataChanged(index(groupRow), index(groupRow));
    SortBlock(groupRow);
    EndUpdate();
}

void TRosterModel::CollapseGroup(const QString& name)
{
    const int groupRow = FindGroupRow(name);
    if (groupRow < 0)
        return;
    // The contacts' rows are really removed, not hidden; ExpandGroup builds them again from the
    // roster.
    RemoveRange(groupRow + 1, GroupEnd(groupRow));
    rows_[static_cast<size_t>(groupRow)].Image = kImageGroupCollapsed;
    emit dataChanged(index(groupRow), index(groupRow));
}

bool TRosterModel::UpdateGroup(const QString& name)
{
    const int groupRow = FindGroupRow(name);
    if (groupRow < 0 || Row(groupRow).Image != kImageGroupExpanded)
        return false;
    // Rows that stay are kept (and with them the selection); the others go or come.
    std::vector<TRosterRow> wanted = GroupRows(name);
    // Maps each wanted row's JID to its position in wanted; the grey row, which has no JID, goes
    // under the empty key.
    QHash<QString, size_t> wantedAt;
    for (size_t i = 0; i < wanted.size(); ++i)
        wantedAt.insert(wanted[i].Kind == TRosterRowKind::Contact ? wanted[i].Jid : QString(), i);
    std::vector<bool> kept(wanted.size(), false);
    // Runs from the bottom up so that a removal does not shift rows still to be visited. With a,
    // b, c shown and b, c, d wanted, c and b are kept, a is removed, and d is left to be added.
    for (int row = GroupEnd(groupRow) - 1; row > groupRow; --row) {
        TRosterRow& r = rows_[static_cast<size_t>(row)];
        const auto found = wantedAt.constFind(r.Kind == TRosterRowKind::Contact ? r.Jid : QString());
        // A row goes when it is no longer wanted, when another row already took its place, or when
        // the kinds differ. The loop must continue at once, since r refers into rows_ and the
        // removal shifts what lies there.
        if (found == wantedAt.constEnd() || kept[*found] || wanted[*found].Kind != r.Kind) {
            RemoveRowAt(row);
            continue;
        }
        kept[*found] = true;
        if (r.Text != wanted[*found].Text) {
            r.Text = wanted[*found].Text;
            emit dataChanged(index(row), index(row));
        }
    }
    std::vector<TRosterRow> added;
    for (size_t i = 0; i < wanted.size(); ++i) {
        // Moving out of wanted is fine at this point because the loop above, its last reader, has
        // finished.
        if (!kept[i])
            added.push_back(std::move(wanted[i]));
    }
    // The end is looked up again because removals may have moved it. New rows go in at the bottom,
    // and SortBlock puts them in place.
    InsertRows(GroupEnd(groupRow), added);
    SortBlock(groupRow);
    if (OnGroupUpdated)
        OnGroupUpdated();
    return true;
}

void TRosterModel::DeleteGroup(const QString& name)
{
    const int groupRow = FindGroupRow(name);
    if (groupRow >= 0)
        RemoveRange(groupRow, GroupEnd(groupRow));
}

void TRosterModel::RefreshItem(const QString& jid)
{
    // A full JID finds its contact, or the item kept under that full JID.
    const TJabberRosterItem* item = session_.Roster().Find(jid);
    // Without an item, groups stays empty, so the loop further down removes the contact's rows
    // from every group.
    const QString key = RowKey(item, jid);
    QStringList groups;
    if (item)
        groups = item->groups.isEmpty() ? QStringList { DefaultGroupName(session_) } : item->groups;
    // The counts of the groups the contact was in and is in now change.
    const QStringList lastGroupsBefore = lastGroups_.value(key);
    for (const QString& group : lastGroupsBefore + groups)
        counts_.remove(group);
    // Replaced only after the old groups were copied, since both sets are needed: for a contact
    // moved from Work to Home, Work loses the row, Home is listed again, and both captions are
    // repainted.
    if (item)
        lastGroups_.insert(key, groups);
    else
        lastGroups_.remove(key);
    for (int row = Count() - 1; row >= 0; --row) {
        const TRosterRow& r = Row(row);
        if (r.Kind == TRosterRowKind::Contact && r.Jid == key && !groups.contains(r.Group))
            RemoveRowAt(row);
    }
    // UpdateGroup does nothing for a collapsed group or one without a row, so no contact appears
    // under a folded group, and no group row is created.
    for (const QString& group : groups)
        UpdateGroup(group);
    // The "(online/total)" captions changed, folded groups' too.
    for (const QString& group : lastGroupsBefore + groups)
        RepaintGroupRow(group);
}

void TRosterModel::RepaintGroupRow(const QString& group)
{
    // Only asks for a repaint. The cached counts must be gone or renewed by then, or the caption
    // comes back unchanged.
    const int groupRow = FindGroupRow(group);
    if (groupRow >= 0)
        emit dataChanged(index(groupRow), index(groupRow));
}

void TRosterModel::RefreshPresence(const QString& jid)
{
    const TJabberRosterItem* item = session_.Roster().Find(jid);
    const QString key = RowKey(item, jid);
    // Whether a contact is listed at all depends on its presence only for these.
    if (!item || Settings.OnlyOnline || key == session_.GetBareJid().toLower()) {
        RefreshItem(jid);
        return;
    }
    const QStringList groups
        = item->groups.isEmpty() ? QStringList { DefaultGroupName(session_) } : item->groups;
    for (const QString& group : groups) {
        // Dropped before any repaint below, so that the caption is counted afresh even for a
        // folded group.
        counts_.remove(group);
        const int groupRow = FindGroupRow(group);
        if (groupRow < 0)
            continue;
        if (Row(groupRow).Image != kImageGroupExpanded) {
            // A folded group shows only its caption, whose counts changed.
            emit dataChanged(index(groupRow), index(groupRow));
            continue;
        }
        const int end = GroupEnd(groupRow);
        int row = groupRow + 1;
        while (row < end && Row(row).Jid != key)
            ++row;
        // The roster has the contact in this group but no row shows it, so the whole group is
        // listed again.
        if (row == end) {
            UpdateGroup(group);
            continue;
        }
        // Both repaints are signalled before sorting, since row may belong to another contact
        // afterwards.
        emit dataChanged(index(groupRow), index(groupRow));
        emit dataChanged(index(row), index(row));
        // A presence that came or went can change the contact's place, as those without one sort
        // last within the group.
        SortBlock(groupRow);
        if (OnGroupUpdated)
            OnGroupUpdated();
    }
}

void TRosterModel::AddGroupRows()
{
    for (const QString& name : session_.Roster().GroupNames()) {
        // Skipping names that already have a row lets this run on a filled list. New rows land at
        // the end until a sort.
        if (name != Settings.TransportGroup && FindGroupRow(name) < 0)
            AppendGroupRow(name);
    }
}

int TRosterModel::AppendGroupRow(const QString& name)
{
    const int at = Count();
    beginInsertRows({}, at, at);
    // The name goes into Group as well as Text, because sorting places rows by Group while
    // FindGroupRow looks at Text.
    rows_.push_back({ TRosterRowKind::Group, name, name, QString(), kImageGroupCollapsed });
    endInsertRows();
    return at;
}

void TRosterModel::SetGroupName(int row, const QString& name)
{
    // The group's own rows move with it.
    const int end = GroupEnd(row);
    // Changes the rows only; the roster is not touched and nothing is sorted here.
    rows_.at(static_cast<size_t>(row)).Text = name;
    for (int r = row; r < end; ++r)
        rows_[static_cast<size_t>(r)].Group = name;
    emit dataChanged(index(row), index(end - 1));
}

void TRosterModel::Clear()
{
    // Counts and remembered groups describe the rows being dropped, so they go too. The model
    // reset also invalidates the views' indexes and selection.
    ForgetCounts();
    lastGroups_.clear();
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void TRosterModel::RebuildList()
{
    BeginUpdate();
    Clear();
    // Every group is collapsed here, so the contacts' own refresh adds no row.
    AddGroupRows();
    // Updates are suspended, so this only marks the sort as pending; the rows move once, at the
    // last EndUpdate, after all groups are filled.
    Sort();
    ExpandAll();
    EndUpdate();
}

void TRosterModel::ExpandAll()
{
    // One walk of the roster for all groups: a walk per group made a large roster's login
    // quadratic.
    const QHash<QString, std::vector<TJabberRosterItem*>> items = session_.Roster().GetItemsByGroup();
    // A named empty list lets the choice below yield a reference instead of copying a vector; a
    // group without items then gets its grey row.
    const std::vector<TJabberRosterItem*> none;
    BeginUpdate();
    // Going from the last row up, each insertion falls below the groups still to come. With groups
    // at 0, 1 and 2, filling 2 leaves 0 and 1 where they were.
    for (int row = Count() - 1; row >= 0; --row) {
        if (Row(row).Kind != TRosterRowKind::Group)
            continue;
        // A copy, not a reference, because inserting rows can reallocate rows_.
        const QString name = Row(row).Text;
        const auto found = items.constFind(name);
        ExpandGroupAt(row, GroupRows(name, found == items.constEnd() ? none : *found));
    }
    EndUpdate();
}

// ---- sorting ----

void TRosterModel::EndUpdate()
{
    // A call without a matching BeginUpdate leaves the depth at zero instead of going negative.
    if (updateDepth_ > 0)
        --updateDepth_;
    // Which block asked for the sort is not recorded, so the whole list is sorted. Inner calls of
    // nested updates do nothing here.
    if (updateDepth_ == 0 && sortPending_) {
        sortPending_ = false;
        SortRange(0, Count());
    }
}

void TRosterModel::Sort()
{
    if (updateDepth_ > 0)
        sortPending_ = true;
    else
        SortRange(0, Count());
}

void TRosterModel::SortBlock(int groupRow)
{
    if (updateDepth_ > 0)
        sortPending_ = true;
    else
        SortRange(groupRow + 1, GroupEnd(groupRow));
}

void TRosterModel::SortRange(int first, int last)
{
    if (last - first < 2)
        return;
    const QString defaultGroup = DefaultGroupName(session_);
    const TJabberPPDB& ppdb = session_.PPDB();
    std::vector<TSortKey> keys;
    keys.reserve(static_cast<size_t>(last - first));
    for (int row = first; row < last; ++row) {
        const TRosterRow& r = Row(row);
        // Lower-cased once here, so that comparisons ignore case without converting again. Group
        // and grey rows never count as lacking presence.
        keys.push_back({ r.Group == defaultGroup, r.Group.toLower(), KindRank(r.Kind),
            r.Kind == TRosterRowKind::Contact && !ppdb.HasEntry(r.Jid), r.Text.toLower(), row });
    }
    // Stable, so rows with equal keys keep their order and do not jump about at each refresh.
    std::stable_sort(keys.begin(), keys.end(), SortsBefore);
    bool moved = false;
    for (size_t i = 0; i < keys.size(); ++i)
        moved |= keys[i].Row != first + static_cast<int>(i);
    // An unchanged order sends no layout signals, which spares the views a needless relayout on
    // most presence changes that move nothing.
    if (!moved)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Indexed by old row less first, giving the new row. With first = 5 and sorted old rows 7, 5,
    // 6 it holds 6, 7, 5: old row 5 moves to 6, 6 to 7 and 7 to 5.
    std::vector<int> newRowOf(static_cast<size_t>(last - first));
    std::vector<TRosterRow> sorted;
    sorted.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        newRowOf[static_cast<size_t>(keys[i].Row - first)] = first + static_cast<int>(i);
        // Rows are gathered in a separate vector first, since writing straight into rows_ would
        // overwrite some not yet moved.
        sorted.push_back(std::move(rows_[static_cast<size_t>(keys[i].Row)]));
    }
    std::move(sorted.begin(), sorted.end(), rows_.begin() + first);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // Views hold selection and current row as persistent indexes. Each gets its counterpart at the
    // same position in the second list, and those outside the sorted range stay as they are.
    for (const QModelIndex& old : from) {
        const int row = old.row();
        to.append(row >= first && row < last ? index(newRowOf[static_cast<size_t>(row - first)]) : old);
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace rilo
