#pragma once

// The rows of the contact list: group rows, contact rows and the grey row of an empty group,
// over the session's roster and presence database. A contact row names its contact by bare
// JID only and looks the roster item up whenever it needs it, so that a row never reaches an
// item the roster has freed (pushes, removals, disconnection).

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace rilo {

class TJabberRosterItem;
class TJabberSession;

// Pictures of the 24-pixel list the rows show.
inline constexpr int kImageGroupExpanded = 36;
inline constexpr int kImageGroupCollapsed = 37;

enum class TRosterRowKind { Group, Contact, EmptyGroup };

struct TRosterRow {
    TRosterRowKind Kind = TRosterRowKind::Group;
    // Group row: the group's name; contact row: the display text; empty-group row: empty.
    QString Text;
    // The group the row belongs to (a group row's own name).
    QString Group;
    // Contact row: the lower-cased bare JID of the contact.
    QString Jid;
    // Group rows: 36 expanded, 37 collapsed; -1 for the empty-group row; contact rows: the
    // picture is worked out when painted.
    int Image = -1;
};

// The settings the rows obey.
struct TRosterDisplaySettings {
    bool InlineStatus = false;
    bool ShowIdiograph = false;
    bool OnlyOnline = false;
    QString TransportGroup;
};

// What a row shows when painted.
struct TRosterRowLook {
    QString Caption;
    int Image = -1;
    bool Bold = false;
    bool Grey = false;
};

// The name of the group of the contacts without a group (RiloMain/007_msg).
QString DefaultGroupName(const TJabberSession& session);

class TRosterModel : public QAbstractListModel {
public:
    enum TRole { ImageRole = Qt::UserRole + 1, KindRole, GroupRole, JidRole, BoldRole, GreyRole };

    explicit TRosterModel(TJabberSession& session, QObject* parent = nullptr);

    TRosterDisplaySettings Settings;
    // After an expanded group was listed again (the roster snapshot follows).
    std::function<void()> OnGroupUpdated;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    int Count() const { return static_cast<int>(rows_.size()); }
    const TRosterRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
    // The roster item of a contact row; nullptr for other rows and for a contact the roster
    // no longer holds.
    TJabberRosterItem* ItemOf(int row) const;
    // The first group row of the name; -1 when none.
    int FindGroupRow(const QString& name) const;
    // The row after the group row's last row (the next group row or the end).
    int GroupEnd(int groupRow) const;

    // The display text of a contact: name (or JID), alias when shown, user part, sign.
    QString DisplayText(const TJabberRosterItem& item) const;
    // Caption and picture of the row by the current roster, presences and privacy actions.
    TRosterRowLook Look(int row) const;

    void ExpandGroup(const QString& name);
    void CollapseGroup(const QString& name);
    // Lists an expanded group's contacts again; false when the group has no expanded row.
    bool UpdateGroup(const QString& name);
    void DeleteGroup(const QString& name);
    // Drops the contact's rows under groups it left, then updates its groups.
    void RefreshItem(const QString& jid);
    // The same after a presence of the contact, which changes no group's members: its rows
    // are kept and only sorted again.
    void RefreshPresence(const QString& jid);
    // Every group row afresh, collapsed, then each expanded.
    void RebuildList();
    // A collapsed group row for each group of the roster but the transport group that has none.
    void AddGroupRows();
    // Appends a collapsed group row with the name; its index.
    int AppendGroupRow(const QString& name);
    void SetGroupName(int row, const QString& name);
    void RemoveRowAt(int row);
    void Clear();
    // Group rows by group, each followed by its contacts.
    void Sort();
    // Expands every group row, from the last row to the first.
    void ExpandAll();

    // While updates are suspended, sorting waits until they resume.
    void BeginUpdate() { ++updateDepth_; }
    void EndUpdate();

    // Group counts are kept until the roster or a presence changes.
    void ForgetCounts() const { counts_.clear(); }

private:
    // The group's caption row is drawn anew (its counts changed).
    void RepaintGroupRow(const QString& group);

    // Sorts the rows in [first, last).
    void SortRange(int first, int last);
    // Sorts now, or once updates resume.
    void SortBlock(int groupRow);
    void RemoveRange(int first, int last);
    // The rows an expanded group shows: its contacts, or the grey row when it has none.
    std::vector<TRosterRow> GroupRows(const QString& group) const;
    // The same of the group's items as the roster lists them.
    std::vector<TRosterRow> GroupRows(const QString& group, const std::vector<TJabberRosterItem*>& items) const;
    // Inserts the rows below the group row and marks it expanded.
    void ExpandGroupAt(int groupRow, const std::vector<TRosterRow>& rows);
    void InsertRows(int at, const std::vector<TRosterRow>& rows);
    std::pair<int, int> GroupCounts(const QString& group) const;
    // Online (less those that block the user) and all of a group's items.
    static std::pair<int, int> CountItems(const std::vector<TJabberRosterItem*>& items);

    TJabberSession& session_;
    std::vector<TRosterRow> rows_;
    int updateDepth_ = 0;
    bool sortPending_ = false;
    mutable QHash<QString, std::pair<int, int>> counts_;
    // The groups each listed contact was last seen in, kept in step with the roster events.
    QHash<QString, QStringList> lastGroups_;
};

// The MIME type of a contact row dragged inside the list: the bare JID as UTF-8.
inline constexpr char kRosterJidMimeType[] = "application/x-rilo-roster-jid";

} // namespace rilo
