#pragma once

#include "ui/public_function_skin.h"

#include <QLabel>

#include <functional>

class QEnterEvent;
class QMouseEvent;

namespace rilo {

class TImageList;

// The skinned push button of the windows: a picture that shows one image of its image list by
// state (mouse outside, mouse inside, pressed, disabled). Skins replace the list's images and
// then let the button draw its image again.
class TImageButton : public QLabel, public TImageButtonRedraw {
public:
    explicit TImageButton(QWidget* parent = nullptr);

    // The source of the pictures, not owned; nullptr: the button never changes its picture.
    TImageList* ImageList() const { return imageList_; }
    void SetImageList(TImageList* list) { imageList_ = list; }

    // The image of each state; -1 none (a negative value is stored as -1).
    int EnableFalseImagIndex() const { return enableFalseImagIndex_; }
    int MouseEnterImageIndex() const { return mouseEnterImageIndex_; }
    int MouseLeaveImageIndex() const { return mouseLeaveImageIndex_; }
    int MouseDownImageIndex() const { return mouseDownImageIndex_; }
    void SetEnableFalseImagIndex(int index);
    void SetMouseEnterImageIndex(int index);
    void SetMouseLeaveImageIndex(int index);
    void SetMouseDownImageIndex(int index);
    // Shows four pictures of the list from the first: leave, disabled, down, enter (the order
    // of the four-picture strips), and takes their size.
    void UseStrip(TImageList& list, int first);

    // The button's own enabled state; setting it enables the control and shows the enter or
    // leave image (enabled) or the disabled image.
    bool XEnabled() const { return xEnabled_; }
    void SetXEnabled(bool value);

    // Copies the list's image into the picture, unless there is no list, the index is out of
    // range or the image is already shown.
    void ShowImage(int index);
    // The same, also when the image is already shown (after a skin changed the list).
    void RedrawImage(int index);
    // The strip loader's redraw: the shown image, or with none the leave image when enabled,
    // else the disabled image.
    void RedrawImage() override;
    // -1: none.
    int GetShownImageIndex() const { return shownImageIndex_; }
    // The mouse cursor lies within the control's screen rectangle, edges included.
    bool CursorInside() const;

    // The mouse entering and leaving and the left button going down and up, as the button's own
    // events run them; a form forwards those of a label it lays over the button.
    void MouseEnter();
    void MouseLeave();
    void LeftButtonDown();
    void LeftButtonUp();

    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    // A left click (press and release over the enabled button).
    std::function<void()> OnClick;
    // A left-button press, before the pressed image shows.
    std::function<void()> OnMouseDown;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CopyImage(int index, bool again);

    bool pressed_ = false;
    bool inside_ = false;
    bool xEnabled_ = true;
    TImageList* imageList_ = nullptr;
    int enableFalseImagIndex_ = -1;
    int mouseEnterImageIndex_ = -1;
    int mouseLeaveImageIndex_ = -1;
    int mouseDownImageIndex_ = -1;
    int shownImageIndex_ = -1;
};

} // namespace rilo
