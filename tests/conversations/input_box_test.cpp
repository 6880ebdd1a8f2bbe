// The emoticon picker every window shares: it shows the pictures of the window that opens it,
// and the main window can hide it.

#include "conversations/input_box.h"

#include "conversations/rich_edit/frm_emoticons.h"
#include "support/gui_application.h"
#include "text/language_strings.h"
#include "ui/image_list.h"

#include <gtest/gtest.h>

#include <QToolButton>

namespace rilo {
namespace {

// A list of the first pictures, all of one colour.
TImageList PlainList(const QColor& colour)
{
    TImageList list(19, 19);
    QImage picture(19, 19, QImage::Format_ARGB32);
    picture.fill(colour);
    for (int i = 0; i < 63; ++i)
        list.Add(picture);
    return list;
}

QColor ButtonColour(const TfrmEmoticons& picker, size_t button)
{
    return picker.Buttons.at(button)->icon().pixmap(19, 19).toImage().pixelColor(9, 9);
}

TEST(SharedEmoticonPicker, ShowsThePicturesOfTheWindowThatOpensItAndHidesForTheMainWindow)
{
    test::EnsureGuiApplication();
    LoadLanguageStrings(QString(), 936);
    TImageList chat = PlainList(Qt::red);
    TImageList broadcast = PlainList(Qt::blue);
    TfrmEmoticons* picker = EmoticonPicker(&chat);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(ButtonColour(*picker, 0), QColor(Qt::red));
    EXPECT_EQ(EmoticonPicker(&broadcast), picker);
    EXPECT_EQ(ButtonColour(*picker, 0), QColor(Qt::blue));
    EXPECT_EQ(ButtonColour(*picker, 58), QColor(Qt::blue));
    // The same list drawn anew (another background) shows anew.
    chat = PlainList(Qt::green);
    EmoticonPicker(&chat);
    EXPECT_EQ(ButtonColour(*picker, 0), QColor(Qt::green));

    picker->show();
    ASSERT_TRUE(picker->isVisible());
    HideEmoticonPicker();
    EXPECT_FALSE(picker->isVisible());
    HideEmoticonPicker();
    EXPECT_FALSE(picker->isVisible());
    delete picker;
    HideEmoticonPicker(); // none made: nothing happens
    FreeLanguageStrings();
}

} // namespace
} // namespace rilo
