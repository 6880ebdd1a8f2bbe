#include "support/gui_application.h"
#include "support/widget_events.h"
#include "ui/image_button.h"
#include "ui/image_list.h"
#include "ui/public_function_skin.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QTemporaryDir>

#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::SendEnter;
using test::SendLeave;
using test::SendMouse;

// Images 0 leave, 1 disabled, 2 down, 3 enter, each of its own colour.
const QColor kColours[] = { Qt::red, Qt::gray, Qt::blue, Qt::green };

QImage Filled(const QColor& colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class ImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        Reset();
    }

    // A new button on a fresh list.
    void Reset()
    {
        delete button;
        list = TImageList(8, 8);
        for (const QColor& colour : kColours)
            list.Add(Filled(colour));
        window.setGeometry(100, 100, 100, 100);
        button = new TImageButton(&window);
        button->setGeometry(10, 10, 8, 8);
        button->SetImageList(&list);
        button->SetMouseLeaveImageIndex(0);
        button->SetEnableFalseImagIndex(1);
        button->SetMouseDownImageIndex(2);
        button->SetMouseEnterImageIndex(3);
        window.show();
    }

    // The colour of the picture the button shows; invalid for none.
    QColor ShownColour() const
    {
        const QPixmap picture = button->pixmap();
        return picture.isNull() ? QColor() : picture.toImage().pixelColor(0, 0);
    }

    void PutCursor(bool inside)
    {
        QCursor::setPos(inside ? button->mapToGlobal(QPoint(4, 4)) : button->mapToGlobal(QPoint(50, 50)));
    }

    // e enter, l leave, p press, r release with the cursor over the button, o release with it
    // outside, d disable, n enable.
    void Run(const std::string& steps)
    {
        for (const char step : steps) {
            switch (step) {
            case 'e':
                SendEnter(*button);
                break;
            case 'l':
                SendLeave(*button);
                break;
            case 'p':
                SendMouse(*button, QEvent::MouseButtonPress);
                break;
            case 'r':
                PutCursor(true);
                SendMouse(*button, QEvent::MouseButtonRelease);
                break;
            case 'o':
                PutCursor(false);
                SendMouse(*button, QEvent::MouseButtonRelease, { 50, 50 });
                break;
            case 'd':
                button->SetXEnabled(false);
                break;
            case 'n':
                button->SetXEnabled(true);
                break;
            }
        }
    }

    // Widgets need the application before they are made.
    const bool application_ = (test::EnsureGuiApplication(), true);
    TImageList list { 8, 8 };
    QWidget window;
    TImageButton* button = nullptr;
};

TEST_F(ImageButtonTest, ShowsTheImageOfEachStateTransition)
{
    struct Case {
        const char* steps;
        int shown;
    };
    const Case cases[] = {
        { "", -1 },
        { "e", 3 },
        { "el", 0 },
        { "ep", 2 },
        { "epr", 3 },
        // Pressed, moved out, released: the leave image.
        { "eplo", 0 },
        // Out while pressed keeps the pressed image until the release.
        { "epl", 2 },
        // Back in while pressed keeps it too.
        { "eple", 2 },
        // A release inside the control whose cursor no longer lies within it.
        { "epo", 0 },
        { "d", 1 },
        { "de", 1 },
        { "dep", 1 },
        { "den", 3 },
        { "dn", 0 },
    };
    for (const Case& c : cases) {
        Reset();
        Run(c.steps);
        EXPECT_EQ(button->GetShownImageIndex(), c.shown) << c.steps;
        if (c.shown >= 0) {
            EXPECT_EQ(ShownColour(), kColours[c.shown]) << c.steps;
        }
    }
}

TEST_F(ImageButtonTest, FiresEnterLeaveAndClickOnlyWhileEnabled)
{
    QStringList events;
    button->OnMouseEnter = [&] { events << u"enter"_s; };
    button->OnMouseLeave = [&] { events << u"leave"_s; };
    button->OnClick = [&] { events << u"click"_s; };
    Run("eprl");
    Run("eplo");
    EXPECT_EQ(events, (QStringList { u"enter"_s, u"click"_s, u"leave"_s, u"enter"_s, u"leave"_s }));

    events.clear();
    button->SetXEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    window.show();
    Run("epr");
    EXPECT_FALSE(events.contains(u"click"_s));
}

TEST_F(ImageButtonTest, LabelOverTheButtonForwardsItsMouse)
{
    // What a form does with the events of a label in front of the button.
    button->MouseEnter();
    EXPECT_EQ(button->GetShownImageIndex(), 3);
    button->LeftButtonDown();
    EXPECT_EQ(button->GetShownImageIndex(), 2);
    button->MouseLeave();
    button->LeftButtonUp();
    EXPECT_EQ(button->GetShownImageIndex(), 0);
}

TEST_F(ImageButtonTest, WithoutImageListNothingChanges)
{
    button->SetImageList(nullptr);
    Run("eplreodn");
    button->ShowImage(0);
    button->RedrawImage(0);
    button->RedrawImage();
    EXPECT_EQ(button->GetShownImageIndex(), -1);
    EXPECT_TRUE(button->pixmap().isNull());
}

TEST_F(ImageButtonTest, NegativeIndexIsStoredAsNoneAndPressingKeepsTheImage)
{
    button->SetMouseDownImageIndex(-5);
    EXPECT_EQ(button->MouseDownImageIndex(), -1);
    Run("ep");
    EXPECT_EQ(button->GetShownImageIndex(), 3);
    EXPECT_EQ(ShownColour(), kColours[3]);
}

TEST_F(ImageButtonTest, OutOfRangeIndexesShowNothing)
{
    button->ShowImage(4);
    button->ShowImage(-1);
    EXPECT_EQ(button->GetShownImageIndex(), -1);
    button->ShowImage(3);
    button->ShowImage(7);
    EXPECT_EQ(button->GetShownImageIndex(), 3);
}

TEST_F(ImageButtonTest, ShowImageCopiesOnceAndRedrawImageAgain)
{
    button->ShowImage(0);
    // A skin replaces the list's image 0.
    list.Delete(0);
    list.Insert(0, Filled(Qt::yellow));
    button->ShowImage(0);
    EXPECT_EQ(ShownColour(), kColours[0]);
    button->RedrawImage(0);
    EXPECT_EQ(ShownColour(), QColor(Qt::yellow));
}

TEST_F(ImageButtonTest, StripLoaderRedrawsTheShownOrTheStateImage)
{
    QTemporaryDir dir;
    const QString strip = dir.filePath(u"Button.bmp"_s);
    QImage picture(32, 8, QImage::Format_RGB32);
    picture.fill(Qt::cyan);
    ASSERT_TRUE(picture.save(strip));

    // None shown yet: the leave image.
    ASSERT_TRUE(LoadImageListStrip(list, strip, button, 4, 0));
    EXPECT_EQ(button->GetShownImageIndex(), 0);
    EXPECT_EQ(ShownColour(), QColor(Qt::cyan));

    // Disabled with none shown: the disabled image.
    Reset();
    button->SetEnableFalseImagIndex(-1);
    button->SetXEnabled(false);
    button->SetEnableFalseImagIndex(1);
    ASSERT_TRUE(LoadImageListStrip(list, strip, button, 4, 0));
    EXPECT_EQ(button->GetShownImageIndex(), 1);
}

TEST_F(ImageButtonTest, CursorInsideCountsTheEdges)
{
    const QPoint origin = button->mapToGlobal(QPoint(0, 0));
    struct Case {
        QPoint offset;
        bool inside;
    };
    const Case cases[] = { { { 0, 0 }, true }, { { 7, 7 }, true }, { { 8, 8 }, true }, { { -1, 3 }, false },
        { { 3, 9 }, false }, { { 9, 0 }, false } };
    for (const Case& c : cases) {
        QCursor::setPos(origin + c.offset);
        EXPECT_EQ(button->CursorInside(), c.inside) << c.offset.x() << "," << c.offset.y();
    }
}

} // namespace
} // namespace rilo
