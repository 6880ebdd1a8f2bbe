#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace rilo {

class TModalFormManager;

// The OK/Cancel confirmation box. The caller sets the caption and labMessage and runs it
// modally; OK gives QDialog::Accepted. It is registered with the modal-window registry
// (closed by CloseAll) from its creation to its destruction, and closing it frees it.
class TfrmMessageBoxDlg : public QDialog {
public:
    // owner: the form that opened the box; modalForms may be null.
    TfrmMessageBoxDlg(QWidget* owner, TModalFormManager* modalForms);
    ~TfrmMessageBoxDlg() override;

    QWidget* Owner() const { return owner_; }

    QLabel* labMessage;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    QPointer<QWidget> owner_;
    TModalFormManager* modalForms_;
};

} // namespace rilo
