#pragma once

// The recipient list of the broadcast composer and the SMS picker: every roster group as a
// row with a check box, its contacts below it while it is unfolded, and the ticked contacts
// kept by bare JID across folding and unfolding.

#include "contacts/contact_pickers.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

class QListWidgetItem;

namespace rilo {

class TJabberRosterItem;

class TRecipientList : public QObject {
public:
    struct TRules {
        // The toasts of a ticked contact the user blocks, or that blocks the user.
        QString DeniedText;
        QString BlockedText;
        // Ticking an unfolded group leaves out the contacts blocked in either direction.
        bool BlockTestOnGroup = true;
    };

    TRecipientList(const TPickerContext& context, TPickerListView* view, TRules rules,
        std::function<void(const QString&)> toast, QObject* parent = nullptr);

    // One unfolded group per roster group, the given contacts (bare JIDs) ticked.
    void Fill(const QStringList& selected);
    // A click on a row; checkChanged: its check box changed with the click.
    void RowClicked(QListWidgetItem* row, bool checkChanged);

    // The ticked contacts' bare JIDs, in the order of ticking.
    const QStringList& SelectedContacts() const { return selected_; }
    // Their roster items (contacts that left the roster are left out).
    std::vector<TJabberRosterItem*> SelectedItems() const;

    TGroupList Groups;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Select(const QString& jid, bool selected);
    QList<QListWidgetItem*> ContactRows(const TGroup& group) const;
    TGroup* GroupOfRow(int row) const;
    // Every contact row shows whether its contact is ticked; every unfolded group's box
    // whether one of its rows is.
    void SyncChecks();
    bool BlockedEitherWay(const QString& jid) const;
    // The toast for a contact that may not be ticked; empty when it may.
    QString RefusalOf(const QString& jid) const;

    TPickerContext context_;
    TPickerListView* view_;
    TRules rules_;
    std::function<void(const QString&)> toast_;
    QStringList selected_;
    QListWidgetItem* pressedRow_ = nullptr;
    Qt::CheckState pressedState_ = Qt::Unchecked;
};

} // namespace rilo
