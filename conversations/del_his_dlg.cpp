/*
 * Asks a yes-or-no style question through two radio buttons and leaves the answer in them for the
 * caller to read once the dialog is accepted. The constructor registers the dialog and the
 * destructor takes it off again, so the form manager has to outlive it.
 */
#include "conversations/del_his_dlg.h"

#include "text/language_strings.h"
#include "ui/modal_form_manager.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace rilo {

TfrmDelHisDlg::TfrmDelHisDlg(QWidget* owner, TModalFormManager* modalForms)
    : QDialog(owner)
    , rbnDelPart(new QRadioButton(LangStr("ChatRecord", "1006_msg"), this))
    , rbtDelAll(new QRadioButton(LangStr("ChatRecord", "1007_msg"), this))
    , btnOk(new QPushButton(LangStr("MsgAudioRecorder", "020_fac"), this))
    , btnCancel(new QPushButton(LangStr("MsgAudioRecorder", "021_fac"), this))
    , modalForms_(modalForms)
{
    setWindowTitle(LangStr("ChatRecord", "1005_msg"));
    setFixedSize(263, 146);
    // Both buttons share this parent, so Qt unchecks this one when the other is chosen.
    rbtDelAll->setChecked(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 16, 12);
    layout->addWidget(rbnDelPart);
    layout->addWidget(rbtDelAll);
    layout->addStretch();
    layout->addLayout(buttons);

    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The manager may be null; the dialog then works without being registered.
    if (modalForms_)
        modalForms_->RegisterForm(this, TModalFormManager::CloseModeClose);
}

TfrmDelHisDlg::~TfrmDelHisDlg()
{
    if (modalForms_)
        modalForms_->UnregisterForm(this);
}

} // namespace rilo
