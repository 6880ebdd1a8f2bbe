/*
 * Lays out the confirmation box and ties its lifetime to the modal registry. The constructor
 * registers the finished form as its last step, and the destructor takes it out again; both do
 * without a registry when none is given.
 */
#include "ui/message_box_dlg.h"

#include "text/language_strings.h"
#include "ui/modal_form_manager.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace rilo {

// The owner is remembered but not made the Qt parent, so its destruction does not delete the box.
TfrmMessageBoxDlg::TfrmMessageBoxDlg(QWidget* owner, TModalFormManager* modalForms)
    : QDialog(nullptr)
    , labMessage(new QLabel(this))
    , btnOk(new QPushButton(this))
    , btnCancel(new QPushButton(this))
    , owner_(owner)
    , modalForms_(modalForms)
{
    setObjectName(u"frmMessageBoxDlg"_s);
    // exec() deletes the box as it returns, so create it with new and use only the result
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(321, 135);

    labMessage->setObjectName(u"labMessage"_s);
    labMessage->setGeometry(16, 8, 295, 78);
    labMessage->setAlignment(Qt::AlignCenter);
    labMessage->setWordWrap(true);
    labMessage->setTextFormat(Qt::PlainText);

    btnOk->setObjectName(u"btnOk"_s);
    btnOk->setGeometry(77, 101, 75, 25);
    btnOk->setDefault(true);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnCancel->setGeometry(177, 101, 75, 25);
    QObject::connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setWindowTitle(LangStr("ChatRecord", "1005_msg"));
    btnOk->setText(LangStr("MsgAudioRecorder", "020_fac"));
    btnCancel->setText(LangStr("MsgAudioRecorder", "021_fac"));

    if (modalForms_)
        modalForms_->RegisterForm(this, TModalFormManager::CloseModeClose);
}

TfrmMessageBoxDlg::~TfrmMessageBoxDlg()
{
    // The registry is held by a plain pointer and must outlive the box.
    if (modalForms_)
        modalForms_->UnregisterForm(this);
}

} // namespace rilo
