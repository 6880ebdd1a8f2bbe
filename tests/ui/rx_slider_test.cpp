// The slider: value and range, the thumb's place, keys, wheel, clicks and drags, and the
// progress band as it is drawn.

#include "ui/rx_slider.h"

#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Drives a TRxSlider through its setters and through Qt events sent straight to it, then checks
// its value, the order of its callbacks, its thumb and ruler rectangles, and the pixels of a
// grabbed image. Geometry tests first replace the built-in pictures with flat ones of known size,
// so each expected pixel can be worked out by hand. The fixture supplies that setup, the event
// senders and a log of callbacks. Order matters: the pictures and the size come before the mouse
// points, and the thumb is hidden only after its picture has been set.
const QRgb kKey = qRgb(255, 0, 255);
const QRgb kRuler = qRgb(160, 160, 160);
const QRgb kBand = qRgb(0, 200, 0);
const QRgb kThumb = qRgb(0, 0, 220);
const QRgb kPressed = qRgb(220, 220, 0);

// A picture of one colour whose bottom-left pixel is the transparent colour.
QImage Picture(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    // Without this pixel the fill colour itself would stand in the corner that names the
    // transparent colour, and the whole picture would vanish.
    image.setPixel(0, height - 1, kKey);
    return image;
}

// A thumb image: the normal glyph on the left, the pressed one on the right.
QImage ThumbPicture(int glyphWidth, int height)
{
    QImage image(2 * glyphWidth, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, glyphWidth, height, QColor(kThumb));
    painter.fillRect(glyphWidth, 0, glyphWidth, height, QColor(kPressed));
    // The painter has to let go of the image before setPixel writes to it directly.
    painter.end();
    // Each half gets its own key pixel, so either glyph has the transparent colour in its
    // bottom-left corner.
    image.setPixel(0, height - 1, kKey);
    image.setPixel(glyphWidth, height - 1, kKey);
    return image;
}

// Events are recorded by name, in order.
struct EventLog {
    // Assigning replaces the earlier handlers, so attaching again inside a loop still logs each
    // event once. Changes made before the call are not logged.
    void Attach(TRxSlider& slider)
    {
        slider.OnChange = [this] { names.append(u"change"_s); };
        slider.OnChanged = [this] { names.append(u"changed"_s); };
        slider.OnThumbMoveBegin = [this] { names.append(u"begin"_s); };
        slider.OnThumbMoveEnd = [this] { names.append(u"end"_s); };
    }
    QStringList names;
};

class RxSliderTest : public ::testing::Test {
protected:
    // The test framework runs this before it builds the first fixture, and the slider member is a
    // widget, which needs the application to exist already.
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    // A horizontal slider with a 100-pixel ruler 8 high and a thumb 6 x 10 (image 12 wide).
    void MakeHorizontal()
    {
        slider.SetImage(TRxSlider::siHRuler, Picture(20, 8, kRuler));
        slider.SetImage(TRxSlider::siHThumb, ThumbPicture(6, 10));
        slider.SetImage(TRxSlider::siHProcess, Picture(4, 4, kBand));
        // The default indent of 2 is taken off both ends: 104 - 2 x 2 = 100 pixels of ruler. The
        // 20-pixel picture is tiled to fill it.
        slider.resize(104, 30);
    }
    // A vertical slider with a 100-pixel ruler 8 wide and a thumb 5 x 12.
    void MakeVertical()
    {
        slider.SetOrientation(TRxSlider::soVertical);
        slider.SetImage(TRxSlider::siVRuler, Picture(8, 20, kRuler));
        slider.SetImage(TRxSlider::siVThumb, ThumbPicture(5, 12));
        slider.SetImage(TRxSlider::siVProcess, Picture(4, 4, kBand));
        // Here the height gives the ruler its length: 104 - 2 x 2 = 100.
        slider.resize(30, 104);
    }

    // A thumb image of the same size all in the transparent colour, so that the band shows.
    void HideThumb()
    {
        // The size is read back from the present picture with both glyphs in it, so the thumb's
        // rectangle and travel stay as they were. Call this after the pictures are set, since
        // setting a thumb later would make it visible again.
        const TRxSlider::TSliderImage which
            = slider.Orientation() == TRxSlider::soHorizontal ? TRxSlider::siHThumb : TRxSlider::siVThumb;
        slider.SetImage(which, Picture(slider.Image(which).width(), slider.Image(which).height(), kKey));
    }

    // The buttons argument is the state after the event, so a release must pass Qt::NoButton while
    // a press or a move keeps the default. Points outside the widget are delivered too, as during
    // a real drag.
    void Mouse(QEvent::Type type, QPoint point, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(type, QPointF(point), QPointF(slider.mapToGlobal(point)), Qt::LeftButton, buttons,
            Qt::NoModifier);
        // sendEvent returns after the slider has handled the event, so a test can check the result
        // at once, and the event may live on the stack.
        QCoreApplication::sendEvent(&slider, &event);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&slider, &event);
    }
    void Wheel(int delta)
    {
        // The delta goes in as an angle with no pixel distance; 120 is one notch of an ordinary
        // wheel, and a negative value turns it towards the user.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&slider, &event);
    }

    TRxSlider slider;
    EventLog events;
};

// ---- value and range ----

TEST_F(RxSliderTest, NewSliderHasTheDefaults)
{
    EXPECT_EQ(slider.size(), QSize(150, 40));
    EXPECT_EQ(slider.MinValue(), 0);
    EXPECT_EQ(slider.MaxValue(), 100);
    EXPECT_EQ(slider.Increment(), 10);
    EXPECT_EQ(slider.Options(), TRxSlider::soShowFocus | TRxSlider::soShowPoints | TRxSlider::soSmooth);
    // Later tests build on this indent, on the edge size of 2, the increment of 10 and the range 0
    // to 100 without setting them.
    EXPECT_EQ(slider.Indent(), 2);
    EXPECT_EQ(slider.EdgeSize(), 2);
    EXPECT_EQ(slider.ProcessImgePlace(), 2);
    EXPECT_TRUE(slider.Ctl3D());
    EXPECT_EQ(slider.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(slider.UserImages(), 0);
}

TEST_F(RxSliderTest, ValueIsClampedAndOnChangeFiresOnlyForADifference)
{
    events.Attach(slider);
    slider.SetValue(150);
    EXPECT_EQ(slider.Value(), 100);
    // Both calls end at 100, where the value already is, so neither adds an event. SetValue also
    // logs no "changed"; that one comes from user input.
    slider.SetValue(100);
    slider.SetValue(120);
    EXPECT_EQ(events.names, QStringList { u"change"_s });

    slider.SetValue(-5);
    EXPECT_EQ(slider.Value(), 0);
    EXPECT_EQ(events.names.size(), 2);
}

TEST_F(RxSliderTest, RangeChangesKeepTheRangeNonEmptyAndPullValueAndIncrementIn)
{
    events.Attach(slider);
    slider.SetValue(80);
    events.names.clear();

    // Either call would make the minimum equal the maximum, so both are ignored and the range
    // stays 0 to 100.
    slider.SetMinValue(100);
    slider.SetMaxValue(0);
    EXPECT_EQ(slider.MinValue(), 0);
    EXPECT_EQ(slider.MaxValue(), 100);

    // The value 80 no longer fits and is pulled down to 50, which counts as a change and fires the
    // event once.
    slider.SetMaxValue(50);
    EXPECT_EQ(slider.Value(), 50);
    EXPECT_EQ(events.names, QStringList { u"change"_s });

    // A range of 45 to 50 is 5 wide, so the increment of 10 shrinks to 5, while the value still
    // fits.
    slider.SetMinValue(45);
    EXPECT_EQ(slider.Increment(), 5);
    EXPECT_EQ(slider.Value(), 50);

    slider.SetMinValue(-20);
    slider.SetValue(-30);
    EXPECT_EQ(slider.Value(), -20);
}

TEST_F(RxSliderTest, IncrementOutsideOneToTheRangeIsAnError)
{
    // The upper limit is the width of the range, 100 - 20 = 80, not the maximum; hence 81 is the
    // first value too large, and 80 is taken below.
    slider.SetMinValue(20);
    for (int bad : { 0, -1, 81 }) {
        try {
            slider.SetIncrement(bad);
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Value must be between 1 and 80");
        }
    }
    EXPECT_EQ(slider.Increment(), 10);
    slider.SetIncrement(80);
    EXPECT_EQ(slider.Increment(), 80);
}

TEST_F(RxSliderTest, IndentBelowOneAndEdgesTooLongForTheRulerAreIgnored)
{
    MakeHorizontal();
    slider.SetIndent(0);
    EXPECT_EQ(slider.Indent(), 2);
    // The limit comes from the 20-pixel picture, not from the 100-pixel ruler: two edges of 10
    // leave no middle to tile, while two of 9 leave 2 columns.
    slider.SetEdgeSize(10);
    EXPECT_EQ(slider.EdgeSize(), 2);
    slider.SetEdgeSize(9);
    EXPECT_EQ(slider.EdgeSize(), 9);
}

TEST_F(RxSliderTest, EmptyImageBringsTheBuiltInBackAndTurnsItsOpaqueOptionOff)
{
    const unsigned opaque = TRxSlider::soThumbOpaque | TRxSlider::soRulerOpaque;
    slider.SetOptions(slider.Options() | opaque);
    slider.SetImage(TRxSlider::siVThumb, ThumbPicture(4, 4));
    slider.SetImage(TRxSlider::siHProcess, Picture(4, 4, kBand));
    // Each picture has the bit of its enum value: the vertical thumb is bit 2 and the horizontal
    // band bit 4.
    EXPECT_EQ(slider.UserImages(), 0b010100);

    slider.SetImage(TRxSlider::siVThumb, QImage());
    EXPECT_EQ(slider.UserImages(), 0b010000);
    EXPECT_EQ(slider.Options() & opaque, TRxSlider::soRulerOpaque);

    // The band shares the ruler's opaque option, so removing the band's picture clears
    // soRulerOpaque although no ruler picture was ever set.
    slider.SetImage(TRxSlider::siHProcess, QImage());
    EXPECT_EQ(slider.UserImages(), 0);
    EXPECT_EQ(slider.Options() & opaque, 0u);
}

// ---- the thumb's place ----

TEST_F(RxSliderTest, ThumbPlaceOfAValueRoundsHalvesToEvenHorizontally)
{
    MakeHorizontal();
    // Travel 100 - 6 = 94 pixels from x = 2.
    const struct {
        int value;
        int left;
    } cases[] = { { 0, 2 }, { 1, 3 }, { 25, 26 }, { 50, 49 }, { 75, 72 }, { 100, 96 } };
    // The halves show the rounding: 25 gives 23.5, which goes up to 24 and puts the thumb at 26,
    // while 75 gives 70.5, which goes down to 70 and puts it at 72.
    for (const auto& c : cases) {
        slider.SetValue(c.value);
        EXPECT_EQ(slider.ThumbRect(), QRect(c.left, 2, 6, 10)) << c.value;
    }
    // The taller thumb sits at the indent, the ruler centred on it.
    EXPECT_EQ(slider.RulerRect(), QRect(2, 3, 100, 8));
}

TEST_F(RxSliderTest, ThumbPlaceOfAValueCountsFromTheBottomVertically)
{
    MakeVertical();
    // With 16 steps the odd values fall on halves: 1 is 5.5 pixels, taken as 6, so the top is 84;
    // 3 is 16.5, taken as 16, so the top is 74.
    slider.SetMaxValue(16);
    // Travel 100 - 12 = 88 pixels up from y = 104 - 2 - 12 = 90; 5.5 pixels a step.
    const struct {
        int value;
        int top;
    } cases[] = { { 0, 90 }, { 1, 84 }, { 3, 74 }, { 8, 46 }, { 16, 2 } };
    for (const auto& c : cases) {
        slider.SetValue(c.value);
        EXPECT_EQ(slider.ThumbRect(), QRect(3, c.top, 5, 12)) << c.value;
    }
    // The ruler is wider than the thumb this time, so the ruler sits at the indent and the thumb
    // is centred on it, at x = 3.
    EXPECT_EQ(slider.RulerRect(), QRect(2, 2, 8, 100));
}

// ---- the mouse ----

TEST_F(RxSliderTest, DraggingTheThumbReportsBeginChangesEndAndOneChanged)
{
    MakeHorizontal();
    events.Attach(slider);
    // Pressed 2 pixels into the thumb at x = 2.
    Mouse(QEvent::MouseButtonPress, QPoint(4, 6));
    // The thumb still covers columns 2 to 7, so this pixel lies on it and shows the pressed glyph.
    EXPECT_EQ(slider.grab().toImage().pixel(5, 6), kPressed);
    Mouse(QEvent::MouseMove, QPoint(14, 6));
    Mouse(QEvent::MouseMove, QPoint(4 + 47, 6));
    // The release is at the point of the last move, so it adds no third "change".
    Mouse(QEvent::MouseButtonRelease, QPoint(4 + 47, 6), Qt::NoButton);

    EXPECT_EQ(events.names, (QStringList { u"begin"_s, u"change"_s, u"change"_s, u"end"_s, u"changed"_s }));
    // 47 of 94 pixels.
    EXPECT_EQ(slider.Value(), 50);
    EXPECT_EQ(slider.grab().toImage().pixel(slider.ThumbRect().left() + 3, 6), kThumb);
}

TEST_F(RxSliderTest, DraggingBackToTheStartReportsNoChanged)
{
    MakeHorizontal();
    events.Attach(slider);
    Mouse(QEvent::MouseButtonPress, QPoint(4, 6));
    Mouse(QEvent::MouseMove, QPoint(30, 6));
    // Left of the widget the thumb stops at its lowest place. The value is again the one from
    // before the press, so "changed" is left out although "change" fired twice.
    Mouse(QEvent::MouseMove, QPoint(-20, 6));
    Mouse(QEvent::MouseButtonRelease, QPoint(-20, 6), Qt::NoButton);

    EXPECT_EQ(events.names, (QStringList { u"begin"_s, u"change"_s, u"change"_s, u"end"_s }));
    EXPECT_EQ(slider.Value(), 0);
}

TEST_F(RxSliderTest, DraggingWithoutSmoothSnapsToIncrements)
{
    MakeHorizontal();
    // Leaving soSmooth out of the options turns the snapping on.
    slider.SetOptions(TRxSlider::soShowPoints);
    const struct {
        int offset;
        int value;
    } cases[] = { { 20, 20 }, { 23, 20 }, { 26, 30 }, { 90, 100 }, { 200, 100 } };
    for (const auto& c : cases) {
        // Puts the thumb back at x = 2, so that the press at (4, 6) hits it in each round.
        slider.SetValue(0);
        Mouse(QEvent::MouseButtonPress, QPoint(4, 6));
        Mouse(QEvent::MouseMove, QPoint(4 + c.offset, 6));
        Mouse(QEvent::MouseButtonRelease, QPoint(4 + c.offset, 6), Qt::NoButton);
        // An offset of 23 is 23 / 94 of the range, about 24.5, and snaps to 20; 26 is about 27.7
        // and snaps to 30. Past the end, 200 is held at 100.
        EXPECT_EQ(slider.Value(), c.value) << c.offset;
        // The thumb itself must snap too: after an offset of 20 it rests at 2 + 19 = 21, not at
        // 22.
        EXPECT_EQ(slider.ThumbRect().left(), 2 + qRound(94.0 * c.value / 100)) << c.offset;
    }
}

TEST_F(RxSliderTest, DraggingAVerticalThumbUpRaisesTheValue)
{
    MakeVertical();
    // At value 0 the thumb covers rows 90 to 101, so row 95 grabs it; 44 of the 88 pixels of
    // travel make half the range.
    Mouse(QEvent::MouseButtonPress, QPoint(5, 95));
    Mouse(QEvent::MouseMove, QPoint(5, 95 - 44));
    Mouse(QEvent::MouseButtonRelease, QPoint(5, 95 - 44), Qt::NoButton);
    EXPECT_EQ(slider.Value(), 50);
}

TEST_F(RxSliderTest, ClickOnTheRulerJumpsToTheTruncatedValueThere)
{
    MakeHorizontal();
    events.Attach(slider);
    // The ruler is rows 3 to 10; a click up to 3 rows beside it counts.
    const struct {
        QPoint point;
        int value;
    } cases[] = { { { 49, 6 }, 50 }, { { 50, 13 }, 51 }, { { 96, 0 }, 100 }, { { 60, 14 }, 100 } };
    // The distance from the ruler's left end is measured against the thumb's travel: x = 50 gives
    // 48 / 94, about 51.06, cut to 51. Row 14 is 4 rows below the ruler, so the last click leaves
    // the value at 100.
    for (const auto& c : cases) {
        Mouse(QEvent::MouseButtonPress, c.point);
        Mouse(QEvent::MouseButtonRelease, c.point, Qt::NoButton);
        EXPECT_EQ(slider.Value(), c.value) << c.point.x() << ',' << c.point.y();
    }
    // Four clicks make three pairs, as the last one misses. A click on the ruler is no thumb drag,
    // so "begin" and "end" do not appear.
    EXPECT_EQ(events.names,
        (QStringList { u"change"_s, u"changed"_s, u"change"_s, u"changed"_s, u"change"_s, u"changed"_s }));
}

TEST_F(RxSliderTest, ClickOnAVerticalRulerCountsDownFromTheTop)
{
    MakeVertical();
    Mouse(QEvent::MouseButtonPress, QPoint(5, 2 + 44));
    // Checked before the release: the jump happens on the press.
    EXPECT_EQ(slider.Value(), 50);
    Mouse(QEvent::MouseButtonRelease, QPoint(5, 2 + 44), Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, QPoint(5, 3));
    // One row down is 1 / 88 of the range, about 1.14; it is cut to 1 before being taken from the
    // maximum, which gives 99.
    EXPECT_EQ(slider.Value(), 99);
}

// ---- keys and wheel ----

TEST_F(RxSliderTest, KeysStepByMultiplesOfIncrementFromZeroWithinTheBounds)
{
    slider.SetMinValue(5);
    const struct {
        TRxSlider::TSliderOrientation orientation;
        int from;
        int key;
        int value;
    } cases[] = {
        { TRxSlider::soHorizontal, 7, Qt::Key_Right, 20 },
        { TRxSlider::soHorizontal, 7, Qt::Key_Left, 5 },
        { TRxSlider::soHorizontal, 25, Qt::Key_Right, 30 },
        { TRxSlider::soHorizontal, 35, Qt::Key_Left, 30 },
        { TRxSlider::soHorizontal, 98, Qt::Key_Right, 100 },
        { TRxSlider::soHorizontal, 50, Qt::Key_Home, 5 },
        { TRxSlider::soHorizontal, 50, Qt::Key_End, 100 },
        { TRxSlider::soHorizontal, 50, Qt::Key_Up, 50 },
        { TRxSlider::soVertical, 7, Qt::Key_Up, 20 },
        { TRxSlider::soVertical, 7, Qt::Key_Down, 5 },
        { TRxSlider::soVertical, 50, Qt::Key_Right, 50 },
    };
    // The expected values follow from rounding value / increment to the nearest whole number,
    // halves to even, then moving one step: 7 counts as 1, so Right gives 20; 25 counts as 2 and
    // goes to 30; 35 counts as 4 and goes back to 30. Results outside the range stop at the bound,
    // so 7 with Left gives 5, not 0.
    for (const auto& c : cases) {
        slider.SetOrientation(c.orientation);
        slider.SetValue(c.from);
        events.Attach(slider);
        // Setting the starting value may log a "change" of its own, so the log is emptied just
        // before the key.
        events.names.clear();
        Key(c.key);
        EXPECT_EQ(slider.Value(), c.value) << c.from << " key " << c.key;
        const bool taken = c.value != c.from || c.key == Qt::Key_Home || c.key == Qt::Key_End;
        EXPECT_EQ(events.names.endsWith(u"changed"_s), taken) << c.from << " key " << c.key;
    }
}

TEST_F(RxSliderTest, KeysWithShiftDoNothing)
{
    slider.SetValue(50);
    // Without Shift this key would raise the value to 60.
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(slider.Value(), 50);
}

TEST_F(RxSliderTest, WheelStepsByIncrementUpToTheBoundsAndCallsTheUserHandler)
{
    events.Attach(slider);
    int handlerCalls = 0;
    slider.OnMouseWheel = [&](const QWheelEvent&) {
        ++handlerCalls;
        // Returning true does not stop the slider from stepping by itself, as the values below
        // show.
        return true;
    };
    slider.SetValue(95);
    events.names.clear();

    Wheel(-120); // down: a horizontal slider goes up, to the bound
    EXPECT_EQ(slider.Value(), 100);
    Wheel(-120);
    EXPECT_EQ(slider.Value(), 100);
    EXPECT_EQ(events.names, (QStringList { u"change"_s, u"changed"_s }));
    // The second notch finds the value at its bound and logs no event, yet the handler is still
    // called.
    EXPECT_EQ(handlerCalls, 2);

    slider.SetOrientation(TRxSlider::soVertical);
    // The direction is reversed for a vertical slider: the same notch now lowers the value.
    Wheel(-120);
    EXPECT_EQ(slider.Value(), 90);
    Wheel(120);
    EXPECT_EQ(slider.Value(), 100);
}

// ---- painting ----

// The columns of a row of the grabbed slider that show the band's colour.
std::pair<int, int> BandColumns(const QImage& image, int y)
{
    // Both stay -1 when no pixel matches, which the caller reads as no band.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) == kBand) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return { first, last };
}

TEST_F(RxSliderTest, BandRunsOverTheRulerFromHalfAThumbAsFarAsTheProgress)
{
    MakeHorizontal();
    // At value 0 the thumb would cover ruler columns 0 to 5 and hide the start of the band at
    // column 3.
    HideThumb();
    const int rulerLeft = slider.RulerRect().left();
    const int middle = slider.RulerRect().top() + 4;
    const struct {
        int selStart;
        int selEnd;
        int first; // ruler columns, -1: no band
        int last;
    } cases[] = {
        { 50, 100, 3, 49 },
        { 0, 100, -1, -1 },
        { 100, 100, 3, 96 },
        { 1, 3, 3, 33 },
        { 60, 50, -1, -1 },
    };
    // The band is selStart / selEnd of the 94 pixels of travel, starting at 6 / 2 = 3. For 1 of 3
    // that is 31 columns, 3 to 33. A start of zero, or one beyond the end, draws nothing.
    for (const auto& c : cases) {
        slider.SetSelEnd(c.selEnd);
        slider.SetSelStart(c.selStart);
        const auto [first, last] = BandColumns(slider.grab().toImage(), middle);
        if (c.first < 0) {
            EXPECT_EQ(first, -1) << c.selStart << '/' << c.selEnd;
            continue;
        }
        EXPECT_EQ(first - rulerLeft, c.first) << c.selStart << '/' << c.selEnd;
        EXPECT_EQ(last - rulerLeft, c.last) << c.selStart << '/' << c.selEnd;
    }
}

TEST_F(RxSliderTest, BandIsInsetAcrossTheRulerByProcessImgePlace)
{
    MakeHorizontal();
    HideThumb();
    slider.SetSelEnd(100);
    slider.SetSelStart(50);
    const QRect ruler = slider.RulerRect();
    const int x = ruler.left() + 20;
    QImage image = slider.grab().toImage();
    EXPECT_EQ(image.pixel(x, ruler.top() + 1), kRuler);
    // Of the ruler's 8 rows, 2 are left free on each side, so the band fills rows 2 to 5.
    EXPECT_EQ(image.pixel(x, ruler.top() + 2), kBand);
    EXPECT_EQ(image.pixel(x, ruler.bottom() - 2), kBand);
    EXPECT_EQ(image.pixel(x, ruler.bottom() - 1), kRuler);

    // Too deep an inset for the ruler's height: the band takes the whole height.
    slider.SetProcessImgePlace(3);
    slider.update();
    image = slider.grab().toImage();
    // An inset of 3 would leave 8 - 2 x 3 = 2 rows, and that already counts as too deep.
    EXPECT_EQ(image.pixel(x, ruler.top()), kBand);
    EXPECT_EQ(image.pixel(x, ruler.bottom()), kBand);
}

TEST_F(RxSliderTest, VerticalBandGrowsFromTheBottom)
{
    MakeVertical();
    slider.SetSelEnd(100);
    slider.SetSelStart(50);
    // The resting thumb covers ruler rows 88 to 99 and would hide the lower end of the band.
    HideThumb();
    const QRect ruler = slider.RulerRect();
    const QImage image = slider.grab().toImage();
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(ruler.left() + 4, y) == kBand) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    // From ruler row 100 - 6 = 94 up by round(0.5 x 88) = 44 rows.
    EXPECT_EQ(first - ruler.top(), 50);
    EXPECT_EQ(last - ruler.top(), 93);
}

TEST_F(RxSliderTest, RulerIsTiledFromItsMiddleAndEndsWithTheImagesEnd)
{
    // Ten columns of colours 0..9, one row high (the ruler row 1 of 3 is read).
    QImage ruler(10, 3, QImage::Format_RGB32);
    // The red value is 20 times the column number, so dividing by 20 later tells which source
    // column was drawn.
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 3; ++y)
            ruler.setPixel(x, y, qRgb(x * 20, 0, 0));
    }
    slider.SetImage(TRxSlider::siHRuler, ruler);
    // A thumb whose glyph is all transparent colour.
    slider.SetImage(TRxSlider::siHThumb, QImage(2, 1, QImage::Format_RGB32));
    // The bottom-left pixel has the colour of column 0, so without this option that column would
    // be treated as transparent.
    slider.SetOptions(TRxSlider::soRulerOpaque);
    slider.SetCtl3D(false);
    slider.resize(25 + 4, 10);

    const QImage image = slider.grab().toImage();
    QList<int> columns;
    for (int x = 0; x < 25; ++x)
        columns.append(qRed(image.pixel(2 + x, 3)) / 20);
    // The first edge (0, 1) is followed by the middle (2 to 7) three times, which makes 20
    // columns. The last 5 are the picture's own last 5, so the right edge is whole even where the
    // tiles do not come out even.
    const QList<int> expected { 0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 5, 6, 7, 8, 9 };
    EXPECT_EQ(columns, expected);
}

TEST_F(RxSliderTest, FrameIsSunkenWithCtl3DAndABlackBorderWithHaveBorder)
{
    MakeHorizontal();
    slider.SetOptions(0);
    QImage image = slider.grab().toImage();
    EXPECT_EQ(image.pixel(0, 0), qRgb(128, 128, 128));
    EXPECT_EQ(image.pixel(1, 5), qRgb(64, 64, 64));
    EXPECT_EQ(image.pixel(5, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(103, 5), qRgb(255, 255, 255));

    // The sunken frame has to go first, as it would colour the corner pixel, which the border
    // leaves in the window colour by lying one pixel further in.
    slider.SetCtl3D(false);
    slider.SetHaveBorder(true);
    image = slider.grab().toImage();
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 0), slider.palette().color(QPalette::Window).rgb());
    EXPECT_EQ(image.pixel(102, 15), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(50, 26), qRgb(0, 0, 0));
}

TEST_F(RxSliderTest, DefaultSliderDrawsTheBuiltInPictures)
{
    TRxSlider plain;
    for (int i = 0; i < TRxSlider::kImageCount; ++i)
        EXPECT_FALSE(plain.Image(TRxSlider::TSliderImage(i)).isNull()) << i;
    plain.SetSelEnd(10);
    plain.SetSelStart(5);
    // Moves the thumb to the far end, away from the ruler's centre, so the two pixels checked
    // below belong to different parts.
    plain.SetValue(100);

    const QImage image = plain.grab().toImage();
    const QRect ruler = plain.RulerRect();
    EXPECT_EQ(ruler.width(), 146);
    const QRgb background = plain.palette().color(QPalette::Window).rgb();
    // The built-in pictures have no colours fixed by this test, so it asks only that something
    // other than the background was drawn.
    EXPECT_NE(image.pixel(ruler.center()), background);
    EXPECT_NE(image.pixel(plain.ThumbRect().center()), background);
}

} // namespace
} // namespace rilo
