#pragma once

#include <QFrame>
#include <QWidget>

class QPushButton;

namespace rilo {

// The OK/Cancel strip at the bottom of several dialogs: a line along its top and the two
// buttons at its right end. OK accepts and Cancel rejects the dialog the strip sits in.
class TframeButtons : public QWidget {
public:
    explicit TframeButtons(QWidget* parent = nullptr);

    QFrame* Bevel1;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutButtons();
    void CloseDialog(int result);
};

} // namespace rilo
