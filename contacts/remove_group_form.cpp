/*
 * Removes a contact group after its contacts have been given another one. ShowRemoveGroup decides
 * first: the default group is refused, an empty group goes at once, and any other group opens the
 * dialog. There the user picks a target from the remaining groups, and btnOKClick regroups each
 * contact before it drops the group from the roster. The boolean result tells the caller whether
 * the group went, so Cancel yields false.
 */
#include "contacts/remove_group_form.h"

#include "core/jabber_session.h"
#include "text/language_strings.h"
#include "ui/frame_buttons.h"
#include "ui/modal_form_manager.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

TfrmGrpRemove::TfrmGrpRemove(TJabberSession& session, const QString& group, TModalFormManager* modalForms)
    : QDialog(nullptr)
    , Label1(new QLabel(LangStr("Roster", "414"), this))
    , cboNewGroup(new QComboBox(this))
    , frameButtons1(new TframeButtons(this))
    , session_(session)
    , group_(group)
    , modalForms_(modalForms)
{
    setObjectName(u"frmGrpRemove"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    // A taskbar entry of its own.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(FormatLangStr(LangStr("Roster", "411"), { group }));
    Label1->setObjectName(u"Label1"_s);
    cboNewGroup->setObjectName(u"cboNewGroup"_s);
    frameButtons1->setObjectName(u"frameButtons1"_s);
    frameButtons1->btnOK->setText(LangStr("MsgAudioRecorder", "020_fac"));
    frameButtons1->btnCancel->setText(LangStr("MsgAudioRecorder", "021_fac"));
    frameButtons1->setFixedHeight(40);
    // Drops every connection made to the button's signals so far, so that a click runs btnOKClick
    // alone and the dialog closes only after the contacts have moved.
    frameButtons1->btnOK->disconnect();
    connect(frameButtons1->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    QStringList targets = session_.Roster().GroupNames();
    targets.removeAll(group_);
    targets.sort();
    cboNewGroup->addItems(targets);
    // Without another group the index is -1 and the current text is empty; btnOKClick then just
    // takes the contacts out of this group.
    cboNewGroup->setCurrentIndex(targets.isEmpty() ? -1 : 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 0);
    layout->addWidget(Label1);
    layout->addWidget(cboNewGroup);
    layout->addStretch(1);
    layout->addWidget(frameButtons1);
    setFixedSize(300, 130);

    if (modalForms_)
        modalForms_->RegisterForm(this, TModalFormManager::CloseModeClose);
}

TfrmGrpRemove::~TfrmGrpRemove()
{
    if (modalForms_)
        modalForms_->UnregisterForm(this);
}

void TfrmGrpRemove::btnOKClick()
{
    TJabberRoster& roster = session_.Roster();
    const QString target = cboNewGroup->currentText();
    // Other memberships survive. With A being removed and C as the target, a contact in A and B
    // ends in B and C.
    for (TJabberRosterItem* item : roster.GetGroupItems(group_, false)) {
        item->groups.removeAll(group_);
        // A contact already in the target group stays there once.
        if (!target.isEmpty() && !item->groups.contains(target))
            item->groups.append(target);
        item->Update();
    }
    // Comes after the loop, which still finds the contacts by the old group's name.
    roster.RemoveGroup(group_);
    accept();
}

bool ShowRemoveGroup(TJabberSession& session, const QString& group, TModalFormManager* modalForms)
{
    if (group == LangStr("RiloMain", "007_msg")) {
        // The refusal holds without a user interface too; then just the notice and the sound are
        // left out.
        if (TSessionUi* ui = session.Context().Ui) {
            ui->ShowRiser(LangStr("Roster", "412"));
            ui->PlayNotifySound(1);
        }
        return false;
    }
    if (session.Roster().GetGroupSize(group) == 0) {
        session.Roster().RemoveGroup(group);
        return true;
    }
    auto* dialog = new TfrmGrpRemove(session, group, modalForms);
    // The result has to be taken straight from exec(), since the dialog deletes itself before that
    // call returns.
    return dialog->exec() == QDialog::Accepted;
}

} // namespace rilo
