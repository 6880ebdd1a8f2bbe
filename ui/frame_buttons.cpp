/*
 * A strip that places its line and two buttons by its own size and closes the dialog around it.
 * Each resize lays the children out again, and both clicks end in CloseDialog with their own
 * result code.
 */
#include "ui/frame_buttons.h"

#include <QDialog>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 7;
} // namespace

TframeButtons::TframeButtons(QWidget* parent)
    : QWidget(parent)
    , Bevel1(new QFrame(this))
    , btnOK(new QPushButton(u"确定"_s, this))
    , btnCancel(new QPushButton(u"取消"_s, this))
{
    setObjectName(u"frameButtons"_s);
    Bevel1->setObjectName(u"Bevel1"_s);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    btnOK->setObjectName(u"btnOK"_s);
    btnOK->setDefault(true);
    btnCancel->setObjectName(u"btnCancel"_s);
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { CloseDialog(QDialog::Accepted); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { CloseDialog(QDialog::Rejected); });
    resize(374, 35);
    // A hidden widget gets its resize event only when it is shown, so the first layout is done
    // directly.
    LayoutButtons();
}

void TframeButtons::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutButtons();
}

void TframeButtons::LayoutButtons()
{
    Bevel1->setGeometry(0, 0, width(), 2);
    const int top = (height() - kButtonHeight) / 2 + 1;
    // Placed from the right edge inwards: at 374 by 35, Cancel starts at 292, OK at 210, and both
    // at height 6.
    const int cancelLeft = width() - kButtonGap - kButtonWidth;
    btnCancel->setGeometry(cancelLeft, top, kButtonWidth, kButtonHeight);
    btnOK->setGeometry(cancelLeft - kButtonGap - kButtonWidth, top, kButtonWidth, kButtonHeight);
}

void TframeButtons::CloseDialog(int result)
{
    // window() is the outermost widget holding the strip; if that is not a QDialog, the click does
    // nothing.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(result);
}

} // namespace rilo
