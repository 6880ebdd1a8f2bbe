/*
 * Draws and operates a slider made of pictures: a ruler tiled from an image, a thumb with two
 * frames and an optional fill band. Setters change a field and either ask for a repaint or drop
 * the cached geometry through AdjustElements; Layout rebuilds it when next needed, and painting,
 * hit tests and the conversions between value and pixel read from it. Mouse, keyboard and wheel
 * input reach SetValue, which clamps and calls OnChange, while OnChanged reports the end of a user
 * action. The setters keep the minimum below the maximum and the increment between 1 and the
 * range, because the conversions divide by both.
 */
#include "ui/rx_slider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QColor kGray(128, 128, 128);

// Nearest integer, halves to even.
int RoundEven(double value)
{
    // nearbyint follows the current floating-point rounding mode, which is halves to even by
    // default: 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(value));
}

QImage BuiltInImage(TRxSlider::TSliderImage which)
{
    // The order has to match TSliderImage, whose values index this table.
    static const char* const names[TRxSlider::kImageCount]
        = { "W95_HTB", "W95_HRL", "W95_VTB", "W95_VRL", "X05_HPS", "X05_VPS" };
    return QImage(u":/pictures/slider/"_s + QLatin1StringView(names[which]) + u".png"_s);
}

// The image with every pixel of the key colour made transparent.
QImage KeyedOut(const QImage& image, QRgb key)
{
    // The conversion makes a scan line an array of QRgb, which the cast below needs. The
    // comparison includes alpha, so a pixel of the same colour with another alpha stays.
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return keyed;
}

// The colour a bitmap is transparent in: its bottom-left pixel.
QRgb TransparentColor(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32).pixel(0, image.height() - 1);
}

void DrawTransparent(QPainter& painter, QPoint at, const QImage& image, bool opaque)
{
    // TransparentColor reads a pixel, so an empty image has to be turned away before it.
    if (image.isNull())
        return;
    painter.drawImage(at, opaque ? image : KeyedOut(image, TransparentColor(image)));
}

// A horizontal line from x1 to x2 or a vertical one from y1 to y2, both ends drawn.
void Line(QPainter& painter, const QColor& color, int x1, int y1, int x2, int y2)
{
    painter.setPen(color);
    painter.drawLine(x1, y1, x2, y2);
}

} // namespace

TRxSlider::TRxSlider(QWidget* parent)
    : QWidget(parent)
{
    for (int i = 0; i < kImageCount; ++i)
        images_[i] = BuiltInImage(TSliderImage(i));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would come just while a button is down, and the hand cursor
    // over the thumb would not appear on hovering.
    setMouseTracking(true);
    // Tells Qt not to clear the background first, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(150, 40);
    AdjustElements();
}

// The thumb picture holds two frames side by side, so a picture of 40 x 20 pixels gives a glyph of
// 20 x 20. This holds for the vertical thumb as well.
QSize TRxSlider::GlyphSize() const
{
    return QSize(ThumbImage().width() / 2, ThumbImage().height());
}

// ---- properties ----

void TRxSlider::SetValue(int value)
{
    value = std::clamp(value, minValue_, maxValue_);
    // The comparison is made after clamping, so asking for 120 on a slider already at its maximum
    // of 100 does not call OnChange. The field is set before the call, so the handler reads the
    // new value.
    const bool changed = value != value_;
    value_ = value;
    update();
    if (changed && OnChange)
        OnChange();
}

// A minimum at or above the maximum is ignored, which keeps the range at 1 or more. The increment
// shrinks to fit: with a maximum of 100 and an increment of 20, a minimum of 90 makes it 10. The
// closing SetValue pulls the value into the new range and may call OnChange.
void TRxSlider::SetMinValue(int value)
{
    if (value >= maxValue_)
        return;
    minValue_ = value;
    increment_ = std::min(increment_, maxValue_ - minValue_);
    update();
    SetValue(value_);
}

void TRxSlider::SetMaxValue(int value)
{
    if (value <= minValue_)
        return;
    maxValue_ = value;
    increment_ = std::min(increment_, maxValue_ - minValue_);
    update();
    SetValue(value_);
}

void TRxSlider::SetIncrement(int value)
{
    const int range = maxValue_ - minValue_;
    // Unlike the other setters, this one throws on a bad value instead of ignoring it. An
    // increment of 0 would break the divisions in PosToValue, Step and DrawPoints.
    if (value < 1 || value > range) {
        throw std::invalid_argument(
            "Value must be between " + std::to_string(1) + " and " + std::to_string(range));
    }
    increment_ = value;
    SetValue(value_);
    update();
}

void TRxSlider::SetOrientation(TSliderOrientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    AdjustElements();
}

void TRxSlider::SetOptions(TSliderOptions options)
{
    options_ = options;
    update();
}

void TRxSlider::SetBevelStyle(TBevelCut style)
{
    if (style == bevelStyle_)
        return;
    bevelStyle_ = style;
    AdjustElements();
}

void TRxSlider::SetEdgeSize(int value)
{
    const int length = Horizontal() ? RulerImage().width() : RulerImage().height();
    // Twice the edge must stay below the image's length so that at least one pixel is left to
    // tile: a 30-pixel ruler takes an edge of 14 but not 15. The check covers the current ruler
    // image; BuildRuler tests again because the image or the orientation can change later.
    if (value < 0 || 2 * value >= length || value == edgeSize_)
        return;
    edgeSize_ = value;
    AdjustElements();
}

// The selection's two numbers are stored unchecked; DrawRuler decides whether they give a band to
// draw.
void TRxSlider::SetSelStart(int value)
{
    if (value == selStart_)
        return;
    selStart_ = value;
    update();
}

void TRxSlider::SetSelEnd(int value)
{
    if (value == selEnd_)
        return;
    selEnd_ = value;
    update();
}

void TRxSlider::SetCtl3D(bool value)
{
    if (value == ctl3D_)
        return;
    ctl3D_ = value;
    update();
}

void TRxSlider::SetHaveBorder(bool value)
{
    if (value == haveBorder_)
        return;
    haveBorder_ = value;
    update();
}

void TRxSlider::SetIndent(int value)
{
    if (value < 1 || value == indent_)
        return;
    indent_ = value;
    AdjustElements();
}

void TRxSlider::SetImage(TSliderImage which, const QImage& image)
{
    const std::uint8_t bit = std::uint8_t(1u << which);
    // A null image restores the built-in picture and clears the opaque option of the thumbs or of
    // the rulers, for both orientations at once.
    if (image.isNull()) {
        images_[which] = BuiltInImage(which);
        userImages_ &= std::uint8_t(~bit);
        options_
            &= (which == siHThumb || which == siVThumb) ? ~unsigned(soThumbOpaque) : ~unsigned(soRulerOpaque);
    } else {
        images_[which] = image;
        userImages_ |= bit;
    }
    AdjustElements();
}

// ---- layout ----

QImage TRxSlider::BuildRuler(int length) const
{
    const QImage& image = RulerImage();
    const bool horizontal = Horizontal();
    QImage ruler(
        horizontal ? QSize(length, image.height()) : QSize(image.width(), length), QImage::Format_ARGB32);
    ruler.fill(Qt::transparent);
    const int imageLength = horizontal ? image.width() : image.height();
    const int edge = edgeSize_;
    const int tile = imageLength - 2 * edge;
    // Without this test a tile of 0 would be a division by zero below. The caller then gets a
    // transparent or empty ruler.
    if (image.isNull() || length <= 0 || tile <= 0)
        return ruler;

    QPainter painter(&ruler);
    // Source mode replaces pixels, alpha included, instead of blending them with the transparent
    // fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    auto copy = [&](int to, int from, int count) {
        if (horizontal)
            painter.drawImage(QPoint(to, 0), image, QRect(from, 0, count, image.height()));
        else
            painter.drawImage(QPoint(0, to), image, QRect(0, from, image.width(), count));
    };
    // The image's start, then middle tiles, then a last piece that ends with the image's end.
    const int middle = length - 2 * edge;
    // Too short for a full tile: the image's start is used up to its end edge, then the missing
    // pixels come from its very end. With an image of 30, an edge of 5 and a length of 28, the
    // first 25 pixels are followed by the image's last 3.
    if (middle < tile) {
        const int first = std::min(imageLength - edge, length);
        copy(0, 0, first);
        if (length > first)
            copy(first, imageLength - (length - first), length - first);
        return ruler;
    }
    // With an image of 30 and an edge of 5 the tile is 20. A length of 75 leaves a middle of 65,
    // so there are 4 pieces and a rest of 5: 25 pixels at 0, tiles at 25 and 45, and a last piece
    // of 10 at 65, which ends exactly at 75.
    const int pieces = middle / tile + 1;
    const int rest = middle % tile;
    copy(0, 0, imageLength - edge);
    for (int i = 1; i < pieces; ++i) {
        if (i == pieces - 1)
            copy(edge + i * tile, imageLength - edge - rest, rest + edge);
        else
            copy(edge + i * tile, edge, tile);
    }
    return ruler;
}

void TRxSlider::AdjustElements()
{
    // No widget has this size, so the next call of Layout rebuilds. Layout compares nothing but
    // the size, so a change of image, orientation, bevel, edge or indent has to come through here.
    layout_.size = QSize(-1, -1);
    update();
}

const TRxSlider::TLayout& TRxSlider::Layout() const
{
    // The cache is filled on demand from const methods. The returned reference is to the one
    // shared layout, which a later rebuild overwrites.
    if (layout_.size == size())
        return layout_;
    TLayout& l = layout_;
    l.size = size();
    const int bevel = BevelWidth();
    const int left = bevel;
    const int top = bevel;
    const int right = width() - bevel;
    const int bottom = height() - bevel;
    const QSize glyph = GlyphSize();
    const QSize rulerImage = RulerImage().size();

    if (Horizontal()) {
        const int length = std::max(0, right - left - 2 * indent_);
        l.ruler = BuildRuler(length);
        int rulerTop;
        int lowestBottom;
        // The thicker of ruler and thumb starts at the indent and the other is centred on it. With
        // no bevel, an indent of 6, a ruler 20 high and a thumb 12 high, the ruler is at 6 and the
        // thumb at 10.
        if (rulerImage.height() >= glyph.height()) {
            rulerTop = top + indent_;
            l.thumbAcross = rulerTop + (rulerImage.height() - glyph.height()) / 2;
            lowestBottom = rulerTop + rulerImage.height();
        } else {
            l.thumbAcross = top + indent_;
            rulerTop = l.thumbAcross + (glyph.height() - rulerImage.height()) / 2;
            lowestBottom = l.thumbAcross + glyph.height();
        }
        l.rulerPos = QPoint(left + indent_, rulerTop);
        l.pointsRect = QRect(
            QPoint(l.rulerPos.x(), lowestBottom + 1), QPoint(l.rulerPos.x() + length - 1, bottom - top - 1));
        // The distance the thumb's leading edge can move. It is zero or negative when the widget
        // is too short for the thumb, so code that divides by it tests for that first.
        l.travel = length - glyph.width();
    } else {
        const int length = std::max(0, bottom - top - 2 * indent_);
        l.ruler = BuildRuler(length);
        int rulerLeft;
        int widestRight;
        if (rulerImage.width() >= glyph.width()) {
            rulerLeft = left + indent_;
            l.thumbAcross = rulerLeft + (rulerImage.width() - glyph.width()) / 2;
            widestRight = rulerLeft + rulerImage.width();
        } else {
            l.thumbAcross = left + indent_;
            rulerLeft = l.thumbAcross + (glyph.width() - rulerImage.width()) / 2;
            widestRight = l.thumbAcross + glyph.width();
        }
        l.rulerPos = QPoint(rulerLeft, top + indent_);
        l.pointsRect = QRect(
            QPoint(widestRight + 1, l.rulerPos.y()), QPoint(right - left - 1, l.rulerPos.y() + length - 1));
        l.travel = length - glyph.height();
    }
    return l;
}

int TRxSlider::ValueToPos(int value) const
{
    const TLayout& l = Layout();
    // With a range of 0 to 50 and a travel of 100, value 20 lies 40 pixels from the minimum's end.
    // A horizontal slider counts from the left, a vertical one from the bottom up, so its maximum
    // is at the top.
    const int offset = RoundEven(double(l.travel) * (value - minValue_) / (maxValue_ - minValue_));
    if (Horizontal())
        return l.rulerPos.x() + offset;
    const int bottom = height() - BevelWidth();
    return std::max(l.rulerPos.y(), bottom - indent_ - GlyphSize().height() - offset);
}

// The reverse of ValueToPos, for the thumb's leading edge. Positions beyond either end give the
// minimum or the maximum.
int TRxSlider::PosToValue(int position) const
{
    const TLayout& l = Layout();
    if (l.travel <= 0)
        return minValue_;
    const int bottom = height() - BevelWidth();
    const int offset
        = Horizontal() ? position - l.rulerPos.x() : bottom - indent_ - GlyphSize().height() - position;
    int steps = RoundEven(double(offset) * (maxValue_ - minValue_) / l.travel);
    // Without soSmooth the distance from the minimum snaps to whole increments. On 0 to 100 with a
    // travel of 200 and an increment of 10, an offset of 47 gives 23.5, rounded to 24, and then
    // 20.
    if (!(options_ & soSmooth))
        steps = RoundEven(double(steps) / increment_) * increment_;
    return std::min(maxValue_, minValue_ + std::max(0, steps));
}

int TRxSlider::ClickToValue(QPoint point) const
{
    const TLayout& l = Layout();
    // With no room to move, a click leaves the value as it is.
    if (l.travel <= 0)
        return value_;
    const int range = maxValue_ - minValue_;
    // The value is not snapped to the increment: 90 pixels into a travel of 120 on 0 to 100 gives
    // 75. The ruler is longer than the travel, so a click near its far end gives a value outside
    // the range, which SetValue clamps.
    if (Horizontal())
        return minValue_ + (point.x() - l.rulerPos.x()) * range / l.travel;
    return maxValue_ - (point.y() - l.rulerPos.y()) * range / l.travel;
}

QRect TRxSlider::ThumbRect() const
{
    const TLayout& l = Layout();
    const QSize glyph = GlyphSize();
    const int along = ValueToPos(value_);
    return Horizontal() ? QRect(QPoint(along, l.thumbAcross), glyph)
                        : QRect(QPoint(l.thumbAcross, along), glyph);
}

QRect TRxSlider::RulerRect() const
{
    const TLayout& l = Layout();
    return QRect(l.rulerPos, l.ruler.size());
}

// ---- painting ----

void TRxSlider::paintEvent(QPaintEvent*)
{
    // Drawn whole into a bitmap, then copied, so that nothing flickers.
    QPixmap buffer(size());
    {
        // A new pixmap's pixels are undefined, so the bevel and the fill after it have to cover
        // all of it. The inner block ends this painter before the pixmap is drawn to the screen.
        QPainter painter(&buffer);
        DrawBevel(painter);
        const int bevel = BevelWidth();
        painter.fillRect(rect().adjusted(bevel, bevel, -bevel, -bevel), palette().color(QPalette::Window));
        DrawRuler(painter);
        if ((options_ & soShowFocus) && hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = rect().adjusted(bevel + 2, bevel + 2, -bevel - 2, -bevel - 2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
        if (options_ & soShowPoints) {
            // A handler replaces the built-in tick marks altogether.
            if (OnDrawPoints)
                OnDrawPoints(painter);
            else
                DrawPoints(painter);
        }
        DrawFrame(painter);
        // Last, so that the thumb lies over the ruler, the tick marks and the frame.
        DrawThumb(painter);
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void TRxSlider::DrawBevel(QPainter& painter) const
{
    if (bevelStyle_ != bvLowered && bevelStyle_ != bvRaised) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const QColor& topLeft = bevelStyle_ == bvLowered ? shadow : light;
    const QColor& bottomRight = bevelStyle_ == bvLowered ? light : shadow;
    const int right = width() - 1;
    const int bottom = height() - 1;
    Line(painter, topLeft, 0, 0, right, 0);
    Line(painter, topLeft, 0, 0, 0, bottom);
    // Drawn after the other two lines, so the top-right and bottom-left corners take the
    // bottom-right colour.
    Line(painter, bottomRight, 0, bottom, right, bottom);
    Line(painter, bottomRight, right, 0, right, bottom);
}

void TRxSlider::DrawRuler(QPainter& painter) const
{
    const TLayout& l = Layout();
    if (l.ruler.isNull() || l.ruler.width() == 0 || l.ruler.height() == 0)
        return;
    // The fill is painted into a copy, because the ruler in the layout is reused by later paints.
    QImage band = l.ruler.copy();
    const QImage& process = ProcessImage();
    // The band shows the share selStart_ / selEnd_, for instance a quarter for 30 of 120.
    // Requiring a start of at least 1 also keeps the divisor above zero.
    if (selStart_ >= 1 && selStart_ <= selEnd_ && !process.isNull()) {
        const double part = double(selStart_) / selEnd_;
        QRect bandRect;
        if (Horizontal()) {
            // A quarter of the two-frame picture is half a thumb, so the band runs between the
            // thumb's centre positions at both ends. With a 40-pixel picture and a 220-pixel
            // ruler, a share of a quarter fills columns 10 to 59.
            const int from = images_[siHThumb].width() / 4;
            const int to = std::min(from + RoundEven(part * (band.width() - 2 * from)), band.width() - from);
            // The inset is dropped when it would leave 2 pixels or fewer: on a ruler 10 high, an
            // inset of 3 is kept and one of 4 becomes 0.
            const int inset = 2 * processImgePlace_ < band.height() - 2 ? processImgePlace_ : 0;
            bandRect = QRect(QPoint(from, inset), QPoint(to - 1, band.height() - inset - 1));
        } else {
            // Half the full height, since the vertical thumb's frames also lie side by side. The
            // band grows upwards from the bottom.
            const int half = images_[siVThumb].height() / 2;
            const int from = band.height() - half;
            const int to = std::max(from - RoundEven(part * (band.height() - 2 * half)), half);
            const int inset = 2 * processImgePlace_ < band.width() - 2 ? processImgePlace_ : 0;
            bandRect = QRect(QPoint(inset, to), QPoint(band.width() - inset - 1, from - 1));
        }
        if (bandRect.isValid()) {
            QPainter bandPainter(&band);
            bandPainter.drawImage(bandRect, process);
        }
    }
    // The key colour is read from the ruler without the band, so the fill can't change it. Band
    // pixels of that same colour become transparent too.
    const QImage shown = (options_ & soRulerOpaque) ? band : KeyedOut(band, TransparentColor(l.ruler));
    painter.drawImage(l.rulerPos, shown);
}

void TRxSlider::DrawPoints(QPainter& painter) const
{
    const TLayout& l = Layout();
    if (l.travel <= 0)
        return;
    const int range = maxValue_ - minValue_;
    int step = increment_;
    int intervals = 1;
    // Looks for the smallest multiple of the increment that leaves at least 4 pixels per interval.
    // With a range of 100, an increment of 1 and a travel of 120, multiples 1 to 3 give 1, 2 and 3
    // pixels, and 4 gives 25 intervals of 4. A single interval ends the search however narrow it
    // is.
    for (int k = 1;; ++k) {
        step = increment_ * k;
        intervals = RoundEven(double(range) / step);
        if (intervals <= 1 || l.travel / intervals >= 4)
            break;
    }
    const QColor color = palette().color(QPalette::WindowText);
    const QSize glyph = GlyphSize();
    for (int i = 0; i <= intervals; ++i) {
        // The last mark is put on the maximum even when the range is no multiple of the step.
        const int value = i == intervals ? maxValue_ : minValue_ + i * step;
        const int length = (i == 0 || i == intervals) ? 5 : 3;
        if (Horizontal()) {
            // Half a glyph is added because ValueToPos gives the thumb's leading edge and the mark
            // belongs under its centre.
            const int x = ValueToPos(value) + glyph.width() / 2;
            Line(painter, color, x, l.pointsRect.top(), x, l.pointsRect.top() + length - 1);
        } else {
            const int y = ValueToPos(value) + glyph.height() / 2;
            Line(painter, color, l.pointsRect.left(), y, l.pointsRect.left() + length - 1, y);
        }
    }
}

void TRxSlider::DrawFrame(QPainter& painter) const
{
    const int i = indent_;
    const int bevel = BevelWidth();
    const int right = width() - bevel;
    const int bottom = height() - bevel;
    if (ctl3D_) {
        const int outerBottom = Horizontal() ? bottom - i - 1 : bottom - (i - 1);
        const int innerBottom = Horizontal() ? bottom - i - 2 : bottom - i;
        const int outerRight = right - (i - 1);
        const int innerRight = right - i;
        Line(painter, kGray, i - 2, i - 2, outerRight - 1, i - 2);
        Line(painter, kGray, i - 2, i - 2, i - 2, outerBottom - 1);
        Line(painter, Qt::white, i - 2, outerBottom, outerRight, outerBottom);
        Line(painter, Qt::white, outerRight, i - 2, outerRight, outerBottom);
        Line(painter, QColor(64, 64, 64), i - 1, i - 1, i - 1, innerBottom - 1);
        Line(painter, Qt::black, i - 1, i - 1, innerRight - 1, i - 1);
        Line(painter, QColor(212, 208, 200), i - 1, innerBottom, innerRight, innerBottom);
        Line(painter, QColor(212, 208, 200), innerRight, i - 1, innerRight, innerBottom);
    } else if (haveBorder_) {
        const QRect border(QPoint(i - 1 + bevel, i - 1 + bevel),
            QPoint(right - i + bevel, bottom - i + bevel - (Horizontal() ? 2 : 0)));
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        // With a one-pixel pen drawRect reaches one pixel past the rectangle's right and bottom,
        // which the adjustment takes back.
        painter.drawRect(border.adjusted(0, 0, -1, -1));
    }
}

void TRxSlider::DrawThumb(QPainter& painter) const
{
    const QImage& thumb = ThumbImage();
    const QSize glyph = GlyphSize();
    if (thumb.isNull() || glyph.isEmpty())
        return;
    // The second frame serves both for a thumb being dragged and for a disabled slider.
    const int index = (dragging_ || !isEnabled()) ? 1 : 0;
    const QImage shown = thumb.copy(index * glyph.width(), 0, glyph.width(), glyph.height());
    DrawTransparent(painter, ThumbRect().topLeft(), shown, options_ & soThumbOpaque);
}

// ---- the user ----

void TRxSlider::FireChanged()
{
    if (OnChanged)
        OnChanged();
}

void TRxSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept so that the release can tell whether a drag changed the value.
    valueAtPress_ = value_;
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const QRect thumb = ThumbRect();
    // The ruler takes clicks up to 3 pixels beside it, which makes a thin one easier to hit.
    const QRect rulerHit
        = Horizontal() ? RulerRect().adjusted(0, -3, 0, 3) : RulerRect().adjusted(-3, 0, 3, 0);
    // The thumb is tested first because it lies over the ruler; a press on it must start a drag
    // and not a jump.
    if (thumb.contains(point)) {
        dragging_ = true;
        // Remembers where the thumb was gripped, so that it doesn't jump to put its corner under
        // the pointer on the first move.
        hitOffset_ = point - thumb.topLeft();
        update();
        if (OnThumbMoveBegin)
            OnThumbMoveBegin();
    } else if (rulerHit.contains(point)) {
        paging_ = true;
        SetValue(ClickToValue(point));
    }
}

void TRxSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is no new press.
    event->accept();
}

void TRxSlider::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (dragging_) {
        const QPoint leading = point - hitOffset_;
        SetValue(PosToValue(Horizontal() ? leading.x() : leading.y()));
    }
    if (ThumbRect().contains(point))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void TRxSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // After a jump OnChanged is called even when the value stayed the same; after a drag it needs
    // a value other than the one at the press. The flags are cleared before the handlers run, so a
    // handler sees the action as finished.
    if (paging_) {
        paging_ = false;
        FireChanged();
    }
    if (dragging_) {
        dragging_ = false;
        update();
        if (OnThumbMoveEnd)
            OnThumbMoveEnd();
        if (value_ != valueAtPress_)
            FireChanged();
    }
}

void TRxSlider::Step(int direction)
{
    // Rounds to a multiple of the increment before stepping: with an increment of 10, value 23
    // counts as 20 and goes to 30 or 10.
    const int base = increment_ * RoundEven(double(value_) / increment_);
    SetValue(base + direction * increment_);
}

void TRxSlider::keyPressEvent(QKeyEvent* event)
{
    // Arrow keys may carry the keypad modifier, so it is ignored here; any other modifier leaves
    // the key to the base class.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Home:
        SetValue(minValue_);
        break;
    case Qt::Key_End:
        SetValue(maxValue_);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Arrows across the slider's direction go to the base class, which lets the parent have
        // them.
        if (!Horizontal()) {
            QWidget::keyPressEvent(event);
            return;
        }
        Step(event->key() == Qt::Key_Right ? 1 : -1);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (Horizontal()) {
            QWidget::keyPressEvent(event);
            return;
        }
        Step(event->key() == Qt::Key_Up ? 1 : -1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Reached by the keys handled above, also when the value was already at its limit and did not
    // move.
    FireChanged();
}

void TRxSlider::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // A wheel that reports just a sideways turn is used as well.
    const int turn = delta.y() != 0 ? delta.y() : delta.x();
    if (turn == 0) {
        event->ignore();
        return;
    }
    // Turned down: a horizontal slider goes up, a vertical one down.
    const bool down = turn < 0;
    const int direction = (down == Horizontal()) ? 1 : -1;
    const int before = value_;
    // One increment per event, however far the wheel turned, and without the rounding that Step
    // does.
    SetValue(value_ + direction * increment_);
    const bool handled = OnMouseWheel && OnMouseWheel(*event);
    if (value_ != before)
        FireChanged();
    // Acceptance follows the handler's answer and not whether the value moved, so without a
    // handler the event goes on to the parent.
    event->setAccepted(handled);
}

void TRxSlider::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus frame is the one part of the picture that depends on focus, so no repaint is
    // needed without it.
    if (options_ & soShowFocus)
        update();
}

void TRxSlider::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (options_ & soShowFocus)
        update();
}

void TRxSlider::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // DrawThumb picks its frame by the enabled state.
    if (event->type() == QEvent::EnabledChange)
        update();
}

} // namespace rilo
