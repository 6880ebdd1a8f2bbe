#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QPainter;

namespace rilo {

// The bitmap-drawn slider of the volume controls and the players' progress bars: a value on
// a ruler with a draggable thumb and tick marks, a progress band (SelStart of SelEnd) drawn
// over the ruler, a sunken frame or a thin border, and events at the start and end of a
// thumb drag.
class TRxSlider : public QWidget {
public:
    enum TSliderOrientation { soHorizontal, soVertical };
    enum TSliderOption : unsigned {
        soShowFocus = 1,
        soShowPoints = 2,
        soSmooth = 4,
        soRulerOpaque = 8,
        soThumbOpaque = 16,
    };
    using TSliderOptions = unsigned;
    enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
    // The images, in the order of the bits of UserImages.
    enum TSliderImage { siHThumb, siHRuler, siVThumb, siVRuler, siHProcess, siVProcess };
    static constexpr int kImageCount = 6;

    explicit TRxSlider(QWidget* parent = nullptr);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    int Value() const { return value_; }
    int Increment() const { return increment_; }
    TSliderOrientation Orientation() const { return orientation_; }
    TSliderOptions Options() const { return options_; }
    TBevelCut BevelStyle() const { return bevelStyle_; }
    int EdgeSize() const { return edgeSize_; }
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    std::uint16_t ProcessImgePlace() const { return processImgePlace_; }
    bool Ctl3D() const { return ctl3D_; }
    bool HaveBorder() const { return haveBorder_; }
    int Indent() const { return indent_; }

    // Clamped to MinValue..MaxValue; OnChange when the value differs.
    void SetValue(int value);
    // Ignored when the range would be empty; Increment shrinks to the range.
    void SetMinValue(int value);
    void SetMaxValue(int value);
    // Throws std::invalid_argument unless 1 <= value <= MaxValue - MinValue.
    void SetIncrement(int value);
    void SetOrientation(TSliderOrientation orientation);
    void SetOptions(TSliderOptions options);
    void SetBevelStyle(TBevelCut style);
    // Ignored unless twice the value is below the ruler image's length.
    void SetEdgeSize(int value);
    void SetSelStart(int value);
    void SetSelEnd(int value);
    void SetProcessImgePlace(std::uint16_t value) { processImgePlace_ = value; }
    void SetCtl3D(bool value);
    void SetHaveBorder(bool value);
    // Ignored below 1.
    void SetIndent(int value);

    // An empty image brings the built-in one back (and the image's opaque option off).
    void SetImage(TSliderImage which, const QImage& image);
    const QImage& Image(TSliderImage which) const { return images_[which]; }
    // Bit n set: image n was set by the user.
    std::uint8_t UserImages() const { return userImages_; }

    // Where the thumb is drawn, and the ruler, in the control's coordinates.
    QRect ThumbRect() const;
    QRect RulerRect() const;

    QSize sizeHint() const override { return QSize(150, 40); }

    // The value changed (also while dragging and when set from code).
    std::function<void()> OnChange;
    // A user action that may have changed the value ended.
    std::function<void()> OnChanged;
    // Draws the tick marks in place of the default ones.
    std::function<void(QPainter&)> OnDrawPoints;
    std::function<void()> OnThumbMoveBegin;
    std::function<void()> OnThumbMoveEnd;
    // The user's wheel handler, called after the wheel moved the value; returns "handled".
    std::function<bool(const QWheelEvent&)> OnMouseWheel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool Horizontal() const { return orientation_ == soHorizontal; }
    int BevelWidth() const { return bevelStyle_ == bvNone ? 0 : 1; }
    const QImage& ThumbImage() const { return images_[Horizontal() ? siHThumb : siVThumb]; }
    const QImage& RulerImage() const { return images_[Horizontal() ? siHRuler : siVRuler]; }
    const QImage& ProcessImage() const { return images_[Horizontal() ? siHProcess : siVProcess]; }
    QSize GlyphSize() const;

    // Where ruler, thumb and tick marks go for the current size; made again after every
    // change of size, orientation, bevel, indent, edge or image.
    struct TLayout {
        QSize size { -1, -1 };
        QImage ruler;
        QPoint rulerPos;
        // The thumb's edge across the axis.
        int thumbAcross = 0;
        QRect pointsRect;
        int travel = 0;
    };
    const TLayout& Layout() const;
    void AdjustElements();
    QImage BuildRuler(int length) const;
    // The thumb's leading edge along the axis for a value.
    int ValueToPos(int value) const;
    // The value of a thumb whose leading edge is there (dragging).
    int PosToValue(int position) const;
    // The value of a click on the ruler.
    int ClickToValue(QPoint point) const;
    void FireChanged();
    void Step(int direction);

    void DrawBevel(QPainter& painter) const;
    void DrawRuler(QPainter& painter) const;
    void DrawPoints(QPainter& painter) const;
    void DrawFrame(QPainter& painter) const;
    void DrawThumb(QPainter& painter) const;

    int minValue_ = 0;
    int maxValue_ = 100;
    int value_ = 0;
    int increment_ = 10;
    TSliderOrientation orientation_ = soHorizontal;
    TSliderOptions options_ = soShowFocus | soShowPoints | soSmooth;
    TBevelCut bevelStyle_ = bvNone;
    int edgeSize_ = 2;
    int selStart_ = 0;
    int selEnd_ = 0;
    std::uint16_t processImgePlace_ = 2;
    bool ctl3D_ = true;
    bool haveBorder_ = false;
    int indent_ = 2;
    std::array<QImage, kImageCount> images_;
    std::uint8_t userImages_ = 0;

    mutable TLayout layout_;

    // Interaction.
    bool dragging_ = false;
    bool paging_ = false;
    int valueAtPress_ = 0;
    QPoint hitOffset_;
};

} // namespace rilo
