#pragma once

// Modal dialogs that choose contacts from the roster: one contact from collapsible groups
// (TfrmSelChatRoster), up to five with check boxes (TfrmSelAudioRoster), up to five from the
// check-box tree (TSelSendAudioForm). The group rows (TGroup) serve the recipient pickers of the
// broadcast and SMS windows too.

#include "contacts/frame_tree_roster.h"
#include "ui/image_list.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace rilo {

class TJabberRosterItem;
class TJabberSession;
class TModalFormManager;
class TGroup;

// The rows' data roles: a group row holds its group's position, a contact row its bare JID.
inline constexpr int kRowIndentRole = Qt::UserRole + 1;
inline constexpr int kRowGroupRole = Qt::UserRole + 2;
inline constexpr int kRowJidRole = Qt::UserRole + 3;

// The group list of a picker, in the roster's group order, from name to group.
class TGroupList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TGroup* At(int index) const;
    int IndexOf(const QString& name) const;
    TGroup* Add(std::unique_ptr<TGroup> group);

private:
    std::vector<std::unique_ptr<TGroup>> items_;
};

// What the rows of a picker need: the session (roster, presences, blocks) and the pictures.
struct TPickerContext {
    TJabberSession& Session;
    const TImageList* StatusImages = nullptr;
};

// Whether a roster item of a group may be listed (and chosen): not blocked by the user, not
// excluded, no pending ask, a caption, and not the own account without presence.
bool IsPickableContact(TJabberSession& session, const TJabberRosterItem& item, const QStringList* exclusion);
// The roster's items of a group that may be listed, in roster order.
std::vector<TJabberRosterItem*> PickableGroupItems(
    TJabberSession& session, const QString& group, const QStringList* exclusion);

// The list view of the list pickers: one column, group rows at indent 0 and contact rows at
// indent 1, pictures of the status image list.
class TPickerListView : public QListWidget {
public:
    // checkBoxes: every row has a check box.
    explicit TPickerListView(bool checkBoxes, QWidget* parent = nullptr);
    // The row's indent (0 group, 1 contact).
    static int Indent(const QListWidgetItem* row);
    // Appends (row -1) or inserts a row.
    QListWidgetItem* AddRow(int row, const QString& caption, int picture, int indent, const QImage& image);

    const bool CheckBoxes;
};

class TGroup {
public:
    TGroup(const TPickerContext& context, const QString& name, const QStringList* exclusion, bool collapsed,
        int expandedPicture, int collapsedPicture, TPickerListView* listView, TGroupList* groupList);

    // Rebuilds the list view from the group at the position to the last.
    static void RefreshRows(TGroupList& groups, int position);

    TGroupList* GroupList;
    TPickerListView* ListView;
    const QStringList* Exclusion;
    QString Name;
    int HeaderRow = -1;
    int Position = -1;
    int ExpandedPicture;
    int CollapsedPicture;
    bool Collapsed;
    bool Checked = false;

    const TPickerContext& Context() const { return context_; }

private:
    void AddRows();

    TPickerContext context_;
};

// The frame of the two list pickers: the label, the list and the two buttons, one group per
// roster group; registered with the modal windows while it lives.
class TListPickerDialog : public QDialog {
public:
    ~TListPickerDialog() override;

    std::function<void(const QString& text)> Toast;

    TPickerListView* livRoster;
    QLabel* lblInfo;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    TGroupList Groups;

protected:
    TListPickerDialog(const TPickerContext& context, TModalFormManager* modals, const QString& name,
        const QString& info, bool checkBoxes, QWidget* parent);
    // One group per roster group, in the roster's order, then the rows.
    void AddRosterGroups(const QStringList* exclusion, bool collapsed);

    TPickerContext context_;
    TModalFormManager* modals_;
};

// One contact of the roster.
class TfrmSelChatRoster : public TListPickerDialog {
public:
    TfrmSelChatRoster(const TPickerContext& context, TModalFormManager* modals, QWidget* parent = nullptr);

    // The roster item of the selected contact row; null without one.
    TJabberRosterItem* SelectedItem() const;
    // The selected contact row's bare JID; empty without one.
    QString SelectedJid() const;

    void livRosterClick(QListWidgetItem* row);
    void btnOKClick();
    void btnCancelClick();
};

// A recipient of the recorder's list: its JID and its send state (1: sent).
struct TPickerRecipient {
    QString Jid;
    int SendState = 0;
};

// Up to five contacts, chosen with check boxes.
class TfrmSelAudioRoster : public TListPickerDialog {
public:
    // exclusion: bare JIDs never shown (may be null); recipients: the caller's list.
    TfrmSelAudioRoster(const TPickerContext& context, const QStringList* exclusion,
        const std::vector<TPickerRecipient>& recipients, TModalFormManager* modals,
        QWidget* parent = nullptr);

    // The chosen contacts' bare JIDs, in the order of choosing.
    const QStringList& ChosenJids() const { return chosen_; }
    std::vector<TJabberRosterItem*> Chosen() const;

    // A click on a row; checkChanged: its check box changed with the click.
    void RowClicked(QListWidgetItem* row, bool checkChanged);
    void btnOKClick();
    void btnCancelClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Choose(const QString& jid, bool chosen);
    void SyncRowChecks(int fromRow);
    // The contact rows below the group's header.
    QList<QListWidgetItem*> ContactRows(const TGroup& group) const;
    void WriteGroupChecks(const TGroup& group);
    // The group's flag and header check: any of its contact rows checked.
    void RefreshGroupCheck(TGroup& group);
    TGroup* GroupOfRow(int row) const;

    const QStringList* exclusion_;
    QStringList chosen_;
    Qt::CheckState pressedState_ = Qt::Unchecked;
    QListWidgetItem* pressedRow_ = nullptr;
};

// Up to five contacts from the check-box tree.
class TSelSendAudioForm : public QDialog {
public:
    // The result of the cancel button.
    static constexpr int mrNo = 7;

    TSelSendAudioForm(TJabberSession& session, const TImageList* statusImages, QWidget* parent = nullptr);
    ~TSelSendAudioForm() override;

    void btnResetClick();
    void btnOKClick();
    void btnCancelClick();

    std::function<void(const QString& text)> Toast;

    QGroupBox* GroupBox1;
    TframeTreeRoster* frameTreeRoster;
    QPushButton* btnReset;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

} // namespace rilo
