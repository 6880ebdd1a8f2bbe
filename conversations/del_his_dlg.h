#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;

namespace rilo {

class TModalFormManager;

// Asks whether the history viewer deletes the selected entries or all of them. It is on the
// modal-window registry (closed by CloseAll) from its creation to its destruction.
class TfrmDelHisDlg : public QDialog {
public:
    TfrmDelHisDlg(QWidget* owner, TModalFormManager* modalForms);
    ~TfrmDelHisDlg() override;

    QRadioButton* rbnDelPart;
    QRadioButton* rbtDelAll;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    TModalFormManager* modalForms_;
};

} // namespace rilo
