/*
 * Tests the emoticon picker, a popup with a bar of picture buttons that reports a choice through a
 * callback and then hides. The tests click buttons and check the reported picture index, the
 * layout, the hints taken from the language strings and the place where the popup appears. Button
 * numbers and picture indexes differ from button 48 on, and both the callback and the hints go by
 * the picture index. Most tests pass no image list, since only the icons need one.
 */
#include "conversations/rich_edit/frm_emoticons.h"
#include "platform/system_text.h"
#include "support/gui_application.h"
#include "text/language_strings.h"
#include "ui/image_list.h"
#include "ui/public_function_skin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace rilo;

namespace {

class EmoticonPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        rilo::test::EnsureGuiApplication();
        // The pickers read their hints from these strings, so they have to be loaded before one is
        // built.
        LoadLanguageStrings(QString(), 936);
    }
    void TearDown() override { FreeLanguageStrings(); }
};

TEST_F(EmoticonPicker, ChoosingAButtonReportsItsPictureOfTheFirstListAndHides)
{
    TImageList images(19, 19);
    ASSERT_TRUE(LoadImageListStrip(
        images, QStringLiteral(":/pictures/emoticons/imgMSNEmoticons.png"), nullptr, 79, 0));
    TfrmEmoticons picker(&images);
    ASSERT_EQ(picker.Buttons.size(), 59u);
    EXPECT_FALSE(picker.Buttons[0]->icon().isNull());

    // Up to button 47 the two numbers agree. Pictures 48 to 50 and 52 have no button, so button 48
    // gives 51, button 49 gives 53, and from there the difference stays 4: button 58 gives 62.
    const struct {
        size_t button;
        int index;
    } cases[] = { { 0, 0 }, { 47, 47 }, { 48, 51 }, { 49, 53 }, { 58, 62 } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.button);
        std::vector<std::pair<bool, int>> calls;
        picker.OwnerCallback = [&](bool firstSet, int index) { calls.emplace_back(firstSet, index); };
        // Each choice hides the picker, so every case has to show it again.
        picker.show();
        QTest::mouseClick(picker.Buttons[test.button], Qt::LeftButton);
        EXPECT_EQ(calls, (std::vector<std::pair<bool, int>> { { true, test.index } }));
        // The choice can still be read from the picker after it has hidden.
        EXPECT_EQ(picker.ChosenIndex, test.index);
        EXPECT_TRUE(picker.ChosenFirstSet);
        EXPECT_FALSE(picker.isVisible());
    }
}

TEST_F(EmoticonPicker, EscapeTheFreeAreaOfTheBarAndAnotherSenderOnlyHide)
{
    TfrmEmoticons picker(nullptr);
    int calls = 0;
    picker.OwnerCallback = [&](bool, int) { ++calls; };

    picker.show();
    QTest::keyClick(&picker, Qt::Key_Escape);
    EXPECT_FALSE(picker.isVisible());

    picker.show();
    const QRect last = picker.Buttons.back()->geometry();
    // The 59 buttons leave three in the last row, so 20 pixels to the right of the last one is
    // still the bar but no button.
    QTest::mouseClick(picker.ToolBar1, Qt::LeftButton, {}, QPoint(last.right() + 20, last.center().y()));
    EXPECT_FALSE(picker.isVisible());

    picker.show();
    // A sender that is not one of the buttons has no picture to report.
    picker.ToolButton1Click(&picker);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(calls, 0);
}

TEST_F(EmoticonPicker, HidesWhenAnotherWindowBecomesActive)
{
    TfrmEmoticons picker(nullptr);
    picker.show();
    QWidget other;
    other.show();
    other.activateWindow();
    // Asking for activation leaves the timing to the window system; this makes Qt switch the
    // active window at once.
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(picker.isVisible());
}

TEST_F(EmoticonPicker, ShowsEveryButtonEightToARow)
{
    TfrmEmoticons picker(nullptr);
    picker.show();
    for (size_t i = 0; i < picker.Buttons.size(); ++i) {
        const QRect geometry = picker.Buttons[i]->geometry();
        EXPECT_EQ(geometry.size(), QSize(30, 30));
        // Button 58, for example, is in column 2 of row 7, at x 60 and y 210.
        EXPECT_EQ(geometry.x(), static_cast<int>(i % 8) * 30);
        EXPECT_EQ(geometry.y(), static_cast<int>(i / 8) * 30);
        // The button's lower right pixel must lie within the picker, so no row is cut off.
        EXPECT_TRUE(picker.rect().contains(picker.Buttons[i]->mapTo(&picker, QPoint(29, 29))));
    }
    EXPECT_EQ(picker.width(), 244);
}

TEST_F(EmoticonPicker, HintsComeFromTheEmoticonNamesByPictureIndex)
{
    {
        TfrmEmoticons picker(nullptr);
        EXPECT_EQ(picker.Buttons[0]->toolTip(), QString::fromUtf8("可爱"));
        EXPECT_EQ(picker.Buttons[39]->toolTip(), QString::fromUtf8("吉他"));
        EXPECT_EQ(picker.Buttons[40]->toolTip(), QString());
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Language")));
    QFile file(dir.path() + QStringLiteral("/Language/lanchs.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Ten names, for pictures 0 to 9, written in the code page the loader is told to use. Pictures
    // beyond the list get an empty hint and not a name from the built-in list.
    file.write(
        WideToCodePage(QString::fromUtf8("[RiloMain]\r\nEmoHints=零|一|二|三|四|五|六|七|八|九\r\n"), 936));
    file.close();
    LoadLanguageStrings(dir.path() + QStringLiteral("/"), 936);
    // A new picker is built because the hints must come from the strings just loaded.
    TfrmEmoticons picker(nullptr);
    EXPECT_EQ(picker.Buttons[9]->toolTip(), QString::fromUtf8("九"));
    EXPECT_EQ(picker.Buttons[10]->toolTip(), QString());
    EXPECT_EQ(picker.Buttons[58]->toolTip(), QString());
}

TEST_F(EmoticonPicker, ShownByAnOwnerItSitsUnderItsButtonAndCallsThatOwner)
{
    QWidget owner;
    owner.setGeometry(300, 100, 400, 120);
    QToolButton button(&owner);
    button.setGeometry(350, 10, 24, 24);
    owner.show();
    TfrmEmoticons picker(nullptr);
    int first = 0;
    int second = 0;
    picker.ShowAt(button, [&](bool, int) { ++first; });
    // Showing it again replaces the callback, so the click below may reach the second owner alone.
    picker.ShowAt(button, [&](bool, int) { ++second; });

    EXPECT_TRUE(picker.isVisible());
    // The point just past the button's lower right corner; the picker's right edge lines up with
    // it.
    const QPoint corner = button.mapToGlobal(QPoint(button.width(), button.height()));
    EXPECT_EQ(picker.geometry().topLeft(), QPoint(corner.x() - picker.width(), corner.y()));
    QTest::mouseClick(picker.Buttons[1], Qt::LeftButton);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(EmoticonPickerPlace, GoesUnderTheButtonsRightEdgeWithinTheScreen)
{
    // The place is plain arithmetic in a static function, so no window is needed. 500 - 244 gives
    // 256, and 100 - 244 would be negative and becomes 0. A top of 524 ends exactly at 768 and
    // stays, while 600 would end at 844 and moves up to 500.
    const QSize picker(244, 244);
    const struct {
        QPoint anchor;
        QPoint expected;
    } cases[] = {
        { { 500, 300 }, { 256, 300 } },
        { { 100, 300 }, { 0, 300 } },
        // Past the bottom of a 768-pixel screen: above the 24-pixel button.
        { { 500, 600 }, { 256, 768 - 244 - 24 } },
        { { 500, 524 }, { 256, 524 } },
    };
    for (const auto& test : cases)
        EXPECT_EQ(TfrmEmoticons::PickerPosition(test.anchor, picker, 768, 24), test.expected);
}

} // namespace
