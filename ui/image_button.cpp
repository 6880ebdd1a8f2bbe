/*
 * A label that picks its picture from an image list by mouse and enabled state. The Qt event
 * handlers pass to MouseEnter, MouseLeave, LeftButtonDown and LeftButtonUp, which keep inside_ and
 * pressed_ current and choose an index. Every picture change goes through CopyImage, which
 * remembers the index shown so that a repeated request costs nothing unless a redraw is forced.
 */
#include "ui/image_button.h"

#include "ui/image_list.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QSize>

namespace rilo {

namespace {

int NoneWhenNegative(int index)
{
    return index < 0 ? -1 : index;
}

void Fire(const std::function<void()>& handler)
{
    // Calling an empty std::function would throw, so an unset handler is skipped.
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

void TImageButton::UseStrip(TImageList& list, int first)
{
    // With first = 4, leave is 4, disabled 5, down 6 and enter 7. The picture itself does not
    // change until the next ShowImage or redraw.
    imageList_ = &list;
    SetMouseLeaveImageIndex(first);
    SetEnableFalseImagIndex(first + 1);
    SetMouseDownImageIndex(first + 2);
    SetMouseEnterImageIndex(first + 3);
    setFixedSize(list.Width(), list.Height());
}

void TImageButton::SetXEnabled(bool value)
{
    xEnabled_ = value;
    setEnabled(value);
    // inside_ is tracked while disabled as well, so enabling the button under the mouse shows the
    // enter image at once.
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

void TImageButton::RedrawImage()
{
    if (shownImageIndex_ >= 0)
        RedrawImage(shownImageIndex_);
    else
        RedrawImage(xEnabled_ ? mouseLeaveImageIndex_ : enableFalseImagIndex_);
}

void TImageButton::CopyImage(int index, bool again)
{
    if (!imageList_ || index < 0 || index >= imageList_->Count() || (!again && index == shownImageIndex_))
        return;
    const QPixmap picture = QPixmap::fromImage(imageList_->Image(index));
    // shownImageIndex_ stays as it was, so it still names the picture on display and a later
    // request for this index is tried again.
    if (picture.isNull())
        return;
    setPixmap(picture);
    shownImageIndex_ = index;
}

bool TImageButton::CursorInside() const
{
    // The right and bottom edges belong to it too.
    const QRect screenRect(mapToGlobal(QPoint(0, 0)), size() + QSize(1, 1));
    return screenRect.contains(QCursor::pos());
}

void TImageButton::MouseEnter()
{
    inside_ = true;
    // While the button is held down the pressed image stays; LeftButtonUp picks the next one.
    if (xEnabled_ && !pressed_)
        ShowImage(mouseEnterImageIndex_);
    Fire(OnMouseEnter);
}

void TImageButton::MouseLeave()
{
    inside_ = false;
    if (xEnabled_ && !pressed_)
        ShowImage(mouseLeaveImageIndex_);
    Fire(OnMouseLeave);
}

void TImageButton::LeftButtonDown()
{
    pressed_ = true;
    Fire(OnMouseDown);
    // Read after the handler has run: if OnMouseDown disabled the button, its disabled image is
    // left in place.
    if (xEnabled_)
        ShowImage(mouseDownImageIndex_);
}

void TImageButton::LeftButtonUp()
{
    pressed_ = false;
    // Qt holds back the leave event while a mouse button is down, so inside_ can be out of date
    // here and the real cursor position is checked too.
    if (xEnabled_)
        ShowImage(inside_ && CursorInside() ? mouseEnterImageIndex_ : mouseLeaveImageIndex_);
}

void TImageButton::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    MouseEnter();
}

void TImageButton::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    MouseLeave();
}

void TImageButton::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        LeftButtonDown();
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    LeftButtonUp();
    // The release image is set before OnClick runs, and a release dragged off the button is no
    // click.
    if (xEnabled_ && rect().contains(event->position().toPoint()))
        Fire(OnClick);
}

} // namespace rilo
