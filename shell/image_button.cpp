/*
 * Draws a label as a button with pictures from an image list for the normal, hovered, pressed and
 * disabled states. Mouse events update the inside and pressed flags, choose an index and pass it
 * to CopyImage, which does the drawing; the optional handlers are then told. While the left button
 * is held, entering and leaving change no picture.
 */
#include "shell/image_button.h"

#include "shell/image_list.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QSize>

namespace rilo {

namespace {

// Folds every negative index into -1, so -7 is stored as -1; CopyImage draws nothing for it.
int NoneWhenNegative(int index)
{
    return index < 0 ? -1 : index;
}

void Fire(const std::function<void()>& handler)
{
    if (handler)
        handler();
}

} // namespace

TImageButton::TImageButton(QWidget* parent)
    : QLabel(parent)
    , xEnabled_(isEnabled())
{
}

void TImageButton::SetEnableFalseImagIndex(int index)
{
    enableFalseImagIndex_ = NoneWhenNegative(index);
}

void TImageButton::SetMouseEnterImageIndex(int index)
{
    mouseEnterImageIndex_ = NoneWhenNegative(index);
}

void TImageButton::SetMouseLeaveImageIndex(int index)
{
    mouseLeaveImageIndex_ = NoneWhenNegative(index);
}

void TImageButton::SetMouseDownImageIndex(int index)
{
    mouseDownImageIndex_ = NoneWhenNegative(index);
}

void TImageButton::SetXEnabled(bool value)
{
    xEnabled_ = value;
    setEnabled(value);
    if (value)
        ShowImage(inside_ ? mouseEnterImageIndex_ : mouseLeaveImageIndex_);
    else
        ShowImage(enableFalseImagIndex_);
}

void TImageButton::ShowImage(int index)
{
    CopyImage(index, false);
}

void TImageButton::RedrawImage(int index)
{
    CopyImage(index, true);
}

// Draws the current index again after the list got new pictures. If nothing has been drawn yet,
// the enabled state picks the index.
void TImageButton::RedrawImage()
{
    if (shownImageIndex_ >= 0)
        RedrawImage(shownImageIndex_);
    else
        RedrawImage(xEnabled_ ? mouseLeaveImageIndex_ : enableFalseImagIndex_);
}

void TImageButton::CopyImage(int index, bool again)
{
    // Without "again", an index already on show is skipped, even if its picture in the list has
    // changed since.
    if (!imageList_ || index < 0 || index >= imageList_->Count() || (!again && index == shownImageIndex_))
        return;
    const QPixmap picture = QPixmap::fromImage(imageList_->Image(index));
    if (picture.isNull())
        return;
    setPixmap(picture);
    // Recorded only after a successful draw, so a failed index can be tried again.
    shownImageIndex_ = index;
}

bool TImageButton::CursorInside() const
{
    // The right and bottom edges belong to it too.
    const QRect screenRect(mapToGlobal(QPoint(0, 0)), size() + QSize(1, 1));
    // For a 60 by 20 button at (100, 50) this accepts x from 100 to 160 and y from 50 to 70.
    return screenRect.contains(QCursor::pos());
}

void TImageButton::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    inside_ = true;
    if (xEnabled_ && !pressed_)
        ShowImage(mouseEnterImageIndex_);
    Fire(OnMouseEnter);
}

void TImageButton::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    inside_ = false;
    if (xEnabled_ && !pressed_)
        ShowImage(mouseLeaveImageIndex_);
    Fire(OnMouseLeave);
}

void TImageButton::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    // The handler runs before xEnabled_ is read, so one that disables the button keeps its
    // disabled picture.
    Fire(OnMouseDown);
    if (xEnabled_)
        ShowImage(mouseDownImageIndex_);
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if (!xEnabled_)
        return;
    const bool over = inside_ && CursorInside();
    ShowImage(over ? mouseEnterImageIndex_ : mouseLeaveImageIndex_);
    // Releasing outside the button is no click. The handler comes last, so a picture it sets is
    // not overwritten.
    if (rect().contains(event->position().toPoint()))
        Fire(OnClick);
}

} // namespace rilo
