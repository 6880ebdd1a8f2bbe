/*
 * Checks how skin data reaches the widgets: picture strips into an image list, colours from XML
 * onto labels and panels, and a panel's shape from a key colour. For the strips, Tile fills the
 * list with grey levels from 0, Strip writes a file with levels from 100, and Levels reads the
 * list back, so old and new pictures are told apart by number. Input that cannot be used must
 * leave the list or widget as it was, and the tests check that as closely as the successful cases.
 */
#include "ui/public_function_skin.h"

#include "support/gui_application.h"
#include "support/recording_shell_services.h"
#include "support/test_files.h"
#include "support/xml_fixture.h"
#include "ui/image_list.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A 16 x 16 picture of one grey level, so that the list's order reads as numbers.
QImage Tile(int level)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(level, level, level));
    return image;
}

QList<int> Levels(const TImageList& list)
{
    QList<int> levels;
    // All three channels are equal in these pictures, so red alone gives the level. The pixel is
    // taken from the middle of the 16x16 tile.
    for (int i = 0; i < list.Count(); ++i)
        levels.append(qRed(list.Image(i).pixel(8, 8)));
    return levels;
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ASSERT_TRUE(dir.isValid());
    }
    // A strip of pictures with the levels 100, 101, ... side by side, saved as a bitmap.
    QString Strip(int pictures, int width, int height)
    {
        QImage strip(width, height, QImage::Format_RGB32);
        for (int i = 0; i < pictures; ++i) {
            // The bound keeps the last picture inside a strip that is too narrow: at width 63 the
            // fourth one covers columns 48 to 62.
            for (int x = i * 16; x < std::min(width, (i + 1) * 16); ++x)
                for (int y = 0; y < height; ++y)
                    strip.setPixel(x, y, qRgb(100 + i, 100 + i, 100 + i));
        }
        // The name carries only the size, so a later strip of the same size overwrites the earlier
        // file.
        const QString file = dir.filePath(u"strip%1x%2.bmp"_s.arg(width).arg(height));
        EXPECT_TRUE(strip.save(file, "BMP"));
        return file;
    }

    QTemporaryDir dir;
};

TEST_F(SkinTest, ImageListStripReplacesPicturesOrChangesNothing)
{
    // A strip must be exactly count times 16 wide and 16 high, and the index may run from 0 up to
    // the list's length. Pictures from the index on are replaced and the remainder is appended:
    // four at index 6 of a list of 8 replace 6 and 7 and add two, giving 10.
    struct TCase {
        const char* name;
        int width, height, count, index;
        bool loaded;
        QList<int> levels;
    };
    const TCase cases[] = {
        {"four from index 4", 64, 16, 4, 4, true, {0, 1, 2, 3, 100, 101, 102, 103}},
        {"four from index 0", 64, 16, 4, 0, true, {100, 101, 102, 103, 4, 5, 6, 7}},
        {"one picture", 16, 16, 1, 7, true, {0, 1, 2, 3, 4, 5, 6, 100}},
        {"past the last pictures", 64, 16, 4, 6, true, {0, 1, 2, 3, 4, 5, 100, 101, 102, 103}},
        {"at the end", 32, 16, 2, 8, true, {0, 1, 2, 3, 4, 5, 6, 7, 100, 101}},
        {"1 pixel too wide", 65, 16, 4, 0, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"1 pixel too narrow", 63, 16, 4, 0, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"too high", 64, 17, 4, 0, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"index beyond the list", 64, 16, 4, 9, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"negative index", 64, 16, 4, -1, false, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const TCase& c : cases) {
        // A new list with levels 0 to 7 for each case, so no case sees the changes of another.
        TImageList list(16, 16);
        for (int i = 0; i < 8; ++i)
            list.Add(Tile(i));
        test::RecordingImageButton button;
        EXPECT_EQ(LoadImageListStrip(list, Strip(c.count, c.width, c.height), &button, c.count, c.index), c.loaded)
            << c.name;
        EXPECT_EQ(Levels(list), c.levels) << c.name;
        // One redraw for a whole strip, however many pictures it holds, and none when the strip is
        // refused.
        EXPECT_EQ(button.calls.Count(u"RedrawImage"_s), c.loaded ? 1 : 0) << c.name;
    }
}

TEST_F(SkinTest, ImageListStripNeedsAReadablePicture)
{
    TImageList list(16, 16);
    list.Add(Tile(1));
    test::RecordingImageButton button;
    EXPECT_FALSE(LoadImageListStrip(list, dir.filePath(u"missing.bmp"_s), &button, 1, 0));
    // Named like a bitmap but holding text, so it exists and still cannot be decoded. Neither this
    // nor the missing file may touch the list or the button.
    const QString text = dir.filePath(u"Button.bmp"_s);
    ASSERT_TRUE(test::WriteBytes(text, "not a picture"));
    EXPECT_FALSE(LoadImageListStrip(list, text, &button, 1, 0));
    EXPECT_EQ(Levels(list), QList<int>{1});
    EXPECT_TRUE(button.calls.IsEmpty());
    // Without a button the pictures still change.
    EXPECT_TRUE(LoadImageListStrip(list, Strip(1, 16, 16), nullptr, 1, 0));
    EXPECT_EQ(Levels(list), QList<int>{100});
}

TEST_F(SkinTest, StyleColoursOnLabelsAndPanels)
{
    const auto style = test::XmlFixture(
        uR"(<style><lblLogin fncolor="255"/><pnlTop bgcolor="16711680"/><bad fncolor="red"/><empty fncolor=""/></style>)"_s);
    QLabel label(u"登录"_s);
    const QColor before = label.palette().color(QPalette::WindowText);
    // The number keeps red in its lowest byte: 255 is pure red, and 16711680, which is 0xFF0000,
    // is pure blue for the panel below.
    SetLabelColorFromXml(label, style.get(), u"lblLogin"_s, u"fncolor"_s);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // A value that is no number, an empty value and an absent element each leave the label's
    // default colour, as does a null style further down.
    for (const QString& child : {u"bad"_s, u"empty"_s, u"missing"_s}) {
        QLabel other;
        SetLabelColorFromXml(other, style.get(), child, u"fncolor"_s);
        EXPECT_EQ(other.palette().color(QPalette::WindowText), before) << child.toStdString();
    }
    QLabel noStyle;
    SetLabelColorFromXml(noStyle, nullptr, u"lblLogin"_s, u"fncolor"_s);
    EXPECT_EQ(noStyle.palette().color(QPalette::WindowText), before);

    QWidget panel;
    SetPanelColorFromXml(panel, style.get(), u"pnlTop"_s, u"bgcolor"_s);
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(0, 0, 255));
    // The palette entry alone would not paint the background of a child widget; the fill flag
    // makes Qt draw it.
    EXPECT_TRUE(panel.autoFillBackground());
    // The panel really is drawn in it.
    panel.resize(20, 10);
    EXPECT_EQ(panel.grab().toImage().pixelColor(10, 5), QColor(0, 0, 255));

    QWidget plain;
    // This element exists but has no bgcolor attribute, so the panel must not even have its
    // background fill switched on.
    SetPanelColorFromXml(plain, style.get(), u"lblLogin"_s, u"bgcolor"_s);
    EXPECT_FALSE(plain.autoFillBackground());
}

TEST_F(SkinTest, PanelRegionLosesTheKeyColouredEndsOfEachRow)
{
    const QRgb key = qRgb(255, 0, 255);
    const QRgb ink = qRgb(10, 20, 30);
    // K = key, o = other; rows of the picture.
    const char* rows[] = {
        "KKoooKK",
        "oKKoKKo",
        "KKKKKKK",
        "KoKKKoK",
    };
    QImage picture(7, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            picture.setPixel(x, y, rows[y][x] == 'K' ? key : ink);

    QWidget panel;
    // As wide as the picture but two rows higher, to show what happens to rows the picture does
    // not cover.
    panel.resize(7, 6);
    // Each row keeps the span from its first to its last pixel that is not key. "KoKKKoK" keeps
    // columns 1 to 5 with the key pixels between them, and a row of key pixels alone keeps
    // nothing.
    SetPanelRegionFromImage(panel, picture, key);
    const QRegion mask = panel.mask();
    const char* expected[] = {
        "..ooo..",
        "ooooooo", // key pixels inside a row stay
        ".......",
        ".ooooo.",
        "ooooooo", // rows below the picture stay whole
        "ooooooo",
    };
    for (int y = 0; y < 6; ++y) {
        QString shown;
        for (int x = 0; x < 7; ++x)
            shown += mask.contains(QPoint(x, y)) ? u'o' : u'.';
        EXPECT_EQ(shown, QString::fromLatin1(expected[y])) << "row " << y;
    }
    // The key's alpha byte does not matter.
    EXPECT_EQ(RegionFromImage(panel.rect(), picture, 0x00FF00FF), mask);
}

} // namespace
} // namespace rilo
