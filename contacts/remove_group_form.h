#pragma once

// The removal of a contact group: its contacts move to another group first.

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;

namespace rilo {

class TJabberSession;
class TModalFormManager;
class TframeButtons;

class TfrmGrpRemove : public QDialog {
public:
    // modalForms may be null.
    TfrmGrpRemove(TJabberSession& session, const QString& group, TModalFormManager* modalForms);
    ~TfrmGrpRemove() override;

    // OK: the group's contacts move to the chosen group and the group goes.
    void btnOKClick();

    QLabel* Label1;
    QComboBox* cboNewGroup;
    TframeButtons* frameButtons1;

private:
    TJabberSession& session_;
    QString group_;
    TModalFormManager* modalForms_;
};

// Removes the group, asking where its contacts go when it has any; true when the group is gone
// and the caller may delete its row. The default group is refused.
bool ShowRemoveGroup(TJabberSession& session, const QString& group, TModalFormManager* modalForms);

} // namespace rilo
