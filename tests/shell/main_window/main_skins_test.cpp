/*
 * Checks how a skin changes the look of windows, from its name down to single pixels. A test
 * writes pictures and a style file below a temporary program folder, turns the name into a TSkin
 * through ActiveSkin and has TMainSkins load it into FakeMainView; the assertions then read
 * pixels, palettes, masks and list images back from that view. Mostly solid pictures let one
 * centre pixel tell where a picture came from. Later tests exercise TSkinnableWindows, which
 * passes the active skin on to registered windows, and the last one joins both halves on a real
 * TfrmRiloMain.
 */
#include "shell/main_window/main_skins.h"

#include "shell/main_window/main_form.h"
#include "support/gui_application.h"
#include "support/test_files.h"
#include "support/xml_fixture.h"
#include "ui/image_button.h"
#include "ui/image_list.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Format_RGB32 reads back as opaque: a picture filled with 0x0000FF returns 0xFF0000FF from
// pixel(). Comparisons with plain colours therefore mask with 0xFFFFFF first.
QImage Solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Samples the pixel at half the width and height, (5, 5) for a 10 by 10 picture, so key-coloured
// corner pixels do not disturb the answer. A null pixmap gives 0, the same as black; expected
// colours must not be black, or a lost picture would pass.
QRgb CentreOf(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

// The controls of the main window that skins dress, by their names, with the built-in look
// of solid grey pictures and lists.
class FakeMainView : public IMainSkinView {
public:
    // No skin picture in these tests uses this grey, so finding it proves that a part was left
    // alone or put back.
    static constexpr QRgb kBuiltIn = 0x808080;

    // The order matters: AddButton looks its list up and shows an image from it, so the lists are
    // created and filled first, and "Panel2" must exist before the tab is placed in it.
    FakeMainView()
    {
        form.setObjectName(u"frmRiloMain"_s);
        for (const char* name : { "imgFramLeftTopCorner", "imgContentTop1", "imgMusic",
                 "imgContentRelatorAdd", "imgContentRelatorSub", "imgWebTopBack", "imgWebTopCorner1",
                 "lblStatus", "lblSign", "labTitle", "lblRiloID", "lblSelfNickName" }) {
            auto* label = new QLabel(&form);
            label->setObjectName(QString::fromLatin1(name));
            label->setPixmap(QPixmap::fromImage(Solid(10, 10, kBuiltIn)));
        }
        for (const char* name : { "panFind", "imgWebTop1", "panIeTopCorner1", "Panel2" }) {
            auto* panel = new QWidget(&form);
            panel->setObjectName(QString::fromLatin1(name));
            panel->resize(10, 10);
        }
        // The header takes 20 of the panel's 80 pixels, which is the unfolded state. The fold test
        // makes both equally high to get the folded one.
        bottomPanel = new QWidget(&form);
        bottomPanel->setObjectName(u"Panel24"_s);
        bottomPanel->resize(100, 80);
        header = new QWidget(bottomPanel);
        header->setObjectName(u"panContentBottomPan"_s);
        header->resize(100, 20);
        relatorButton = new QPushButton(header);
        relatorButton->setObjectName(u"ContentRelatorButton"_s);

        lists.emplace(u"ilsMenus"_s, TImageList(24, 24));
        lists.emplace(u"ilsSystemButtons"_s, TImageList(17, 15));
        lists.emplace(u"ilsWebPageTitle"_s, TImageList(87, 26));
        // Sixteen images hold four blocks of four. The buttons on "ilsSystemButtons" and
        // "ilsMenus" leave images 12 to 15 unused, so a strip that wrote past its own block would
        // show there.
        for (auto& [name, list] : lists) {
            for (int i = 0; i < 16; ++i)
                list.Add(Solid(list.Width(), list.Height(), kBuiltIn));
        }
        AddButton("btnMenu1", "ilsMenus", 0, &form);
        AddButton("btnMenu2", "ilsMenus", 4, &form);
        AddButton("btnFormMinimum", "ilsSystemButtons", 8, &form);
        AddButton("webTab", "ilsWebPageTitle", 0, form.findChild<QWidget*>(u"Panel2"_s));
        // A colour that no style file in these tests sets; the test of "Default" looks for it to
        // see that the menu colours came back.
        menuColors.iconBarStart = QColor(1, 2, 3);
    }

    QWidget& SkinForm() override { return form; }
    // Hands out the list itself, not a copy, so images replaced by a skin are the ones the buttons
    // draw from. An unknown name gives nullptr.
    TImageList* SkinImageList(const QString& name) override
    {
        const auto it = lists.find(name);
        return it == lists.end() ? nullptr : &it->second;
    }
    TMenuStyleColors& MenuColors() override { return menuColors; }
    // Counts the calls and cuts nothing, so a test can tell how often a load asked for new
    // corners.
    void ApplyCornerRegion() override { ++cornerRegions; }

    // The label must exist, since the result of findChild is used unchecked. The search is
    // recursive, so controls nested in panels are found by name as well.
    QRgb PictureOf(const char* name) const
    {
        return CentreOf(form.findChild<QLabel*>(QString::fromLatin1(name))->pixmap());
    }
    // Works because TImageButton can be found as a QLabel; it answers what the button shows now,
    // which may lag behind its list until the button draws its image again.
    QRgb ButtonOf(const char* name) const { return PictureOf(name); }
    QColor TextColourOf(const char* name) const
    {
        return form.findChild<QWidget*>(QString::fromLatin1(name))->palette().color(QPalette::WindowText);
    }
    QColor BackColourOf(const char* name) const
    {
        return form.findChild<QWidget*>(QString::fromLatin1(name))->palette().color(QPalette::Window);
    }
    // Reads the list directly, past any button, so a replaced image and a redrawn button can be
    // checked separately.
    QRgb ListImage(const QString& list, int index) const
    {
        const QImage& image = lists.at(list).Image(index);
        return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
    }

    QWidget form;
    QWidget* bottomPanel;
    QWidget* header;
    QPushButton* relatorButton;
    // The buttons keep pointers to these lists. A std::map never moves its elements, so the
    // pointers stay valid when further lists are added.
    std::map<QString, TImageList> lists;
    TMenuStyleColors menuColors;
    int cornerRegions = 0;

private:
    // Gives the button four images in a row, for mouse leave, enter, down and disabled. With first
    // = 4 they are 4, 5, 6 and 7, the same order and number that a four-cell strip fills.
    void AddButton(const char* name, const char* list, int first, QWidget* parent)
    {
        auto* button = new TImageButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->SetImageList(&lists.at(QString::fromLatin1(list)));
        button->SetMouseLeaveImageIndex(first);
        button->SetMouseEnterImageIndex(first + 1);
        button->SetMouseDownImageIndex(first + 2);
        button->SetEnableFalseImagIndex(first + 3);
        button->ShowImage(first);
    }
};

// Needs only the number of loads, as the test using it asks just whether a window opened late was
// dressed.
class RecordingWindowForView : public ISkinnableWindow {
public:
    void LoadSkin(const TSkin&) override { ++loaded; }
    int loaded = 0;
};

// Each test gets its own program folder and view. The order of the members counts: the view is
// built before TMainSkins refers to it, and TMainSkins is destroyed first.
class MainSkinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes skins
        // without a folder.
        ASSERT_TRUE(programDir.isValid());
        skins = std::make_unique<TMainSkins>(view);
    }

    // Both SkinsRoot and this result end in a slash, so "Blue" gives "<program
    // folder>/Rilo/Skins/Blue/" and a relative file name can be appended directly.
    QString SkinFolder(const QString& name) const { return SkinsRoot(programDir.path()) + name + u'/'; }
    // A picture file of the skin, below its "MainForm" folder as spelt.
    void Picture(const QString& skin, const QString& relative, const QImage& image)
    {
        const QString file = SkinFolder(skin) + relative;
        // QImage::save creates no missing folders, so the file has to be written here before the
        // picture is saved over it.
        ASSERT_TRUE(test::WriteBytes(file));
        // The format is named rather than taken from the suffix, and BMP keeps the colours exact.
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(image.save(file, "BMP"));
    }
    // Four pictures of one colour side by side, each cell wide.
    void Strip(
        const QString& skin, const QString& relative, int cells, int cellWidth, int height, QRgb colour)
    {
        // The number of cells is free so that tests can also make strips of a wrong width: 4 cells
        // of 24 give the 96 pixels that fit "ilsMenus", 3 cells give 72.
        Picture(skin, relative, Solid(cells * cellWidth, height, colour));
    }
    void Style(const QString& skin, const QString& xml)
    {
        ASSERT_TRUE(test::WriteBytes(SkinFolder(skin) + u"MainForm/StyleSet.xml"_s, xml.toUtf8()));
    }
    // Goes through the name check and sets the built-in flag just as a configured name would. The
    // folder need not exist, which the missing-skin test uses.
    TSkin Named(const QString& name) const { return ActiveSkin(programDir.path(), name); }

    // The widget application comes before the first widget.
    struct GuiFirst {
        GuiFirst() { test::EnsureGuiApplication(); }
    } gui;
    QTemporaryDir programDir;
    FakeMainView view;
    std::unique_ptr<TMainSkins> skins;
};

// ---------------------------------------------------------------------------------------
// StyleSet.xml

struct StyleCase {
    const char* what;
    const char* children;
    const char* control; // a label's font colour, a panel's colour; nullptr: the menu colours
    QColor expected; // invalid: unchanged
};

// A decimal colour has red in its lowest byte: 255 is 0x0000FF and means red, 16711680 is 0xFF0000
// and means blue. The "$" form is the same number in hexadecimal, so "$FF0000" is blue too.
TEST_F(MainSkinsTest, StyleSetElementsAndAttributesSetTheirColours)
{
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    const StyleCase cases[] = {
        { "panel colour", R"(<panfind bkcolor="255"/>)", "panFind", red },
        { "status label", R"(<lblstatus fncolor="16711680"/>)", "lblStatus", blue },
        { "own account label", R"(<lblriloid fncolor="255"/>)", "lblRiloID", red },
        { "nickname label", R"(<lblselfnickname fncolor="255"/>)", "lblSelfNickName", red },
        { "signature label", R"(<lblsign fncolor="$FF0000"/>)", "lblSign", blue },
        { "title label, named with its capital", R"(<labTitle fncolor="255"/>)", "labTitle", red },
        { "names are case-sensitive", R"(<labtitle fncolor="255"/><LBLSTATUS fncolor="255"/>)", "labTitle",
            {} },
        { "the first child of a name counts", R"(<lblsign fncolor="255"/><lblsign fncolor="16711680"/>)",
            "lblSign", red },
        { "an empty attribute changes nothing", R"(<lblstatus fncolor=""/>)", "lblStatus", {} },
        { "a value that is no number changes nothing", R"(<lblstatus fncolor="red"/>)", "lblStatus", {} },
        { "the wrong attribute changes nothing", R"(<lblstatus bkcolor="255"/>)", "lblStatus", {} },
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new view for each case keeps a colour set by one case from passing as the result of
        // the next.
        FakeMainView fresh;
        TMainSkins freshSkins(fresh);
        const bool panel = QString::fromLatin1(c.control) == "panFind"_L1;
        // Taken before the style is applied, because a case without an expected colour must end
        // with exactly the colour it began with.
        const QColor before = panel ? fresh.BackColourOf(c.control) : fresh.TextColourOf(c.control);
        // The parsed document is a temporary that lives until the end of this statement, long
        // enough for the whole call.
        freshSkins.ApplyStyle(
            *test::XmlFixture(u"<style>"_s + QString::fromUtf8(c.children) + u"</style>"_s));
        const QColor after = panel ? fresh.BackColourOf(c.control) : fresh.TextColourOf(c.control);
        EXPECT_EQ(after, c.expected.isValid() ? c.expected : before);
    }
}

// Tells an empty value from an unreadable one. The empty start of "memright" is passed over and
// its end is still read, while the "x" in "memmove" ends the reading, so the valid 255 after it
// and the separator are not taken. What was set before the "x" stays.
TEST_F(MainSkinsTest, MenuColoursStopAtTheFirstValueThatIsNoNumber)
{
    skins->ApplyStyle(*test::XmlFixture(uR"(<s>
        <memleft startcolor="255" endcolor="65280"/>
        <memright startcolor="" endcolor="16711680"/>
        <memmove startcolor="x" endcolor="255"/>
        <memseparator color="255"/></s>)"_s));
    EXPECT_EQ(view.menuColors.iconBarStart, QColor(255, 0, 0));
    EXPECT_EQ(view.menuColors.iconBarEnd, QColor(0, 255, 0));
    EXPECT_FALSE(view.menuColors.backgroundStart.isValid()); // empty: unchanged
    EXPECT_EQ(view.menuColors.backgroundEnd, QColor(0, 0, 255));
    EXPECT_FALSE(view.menuColors.selectedStart.isValid());
    EXPECT_FALSE(view.menuColors.selectedEnd.isValid());
    EXPECT_FALSE(view.menuColors.separator.isValid());
}

// A style file alone is a complete skin: the colours change although the folder holds no picture,
// and no picture is cleared for want of a file.
TEST_F(MainSkinsTest, SkinWithOnlyAStyleFileChangesColoursAndKeepsEveryPicture)
{
    Style(u"Blue"_s,
        uR"(<?xml version="1.0" encoding="UTF-8"?><StyleSet><lblstatus fncolor="255"/></StyleSet>)"_s);
    skins->LoadSkin(Named(u"Blue"_s));
    EXPECT_EQ(view.TextColourOf("lblStatus"), QColor(255, 0, 0));
    EXPECT_EQ(view.PictureOf("imgMusic"), FakeMainView::kBuiltIn);
    EXPECT_EQ(view.ListImage(u"ilsMenus"_s, 0), FakeMainView::kBuiltIn);
}

// ---------------------------------------------------------------------------------------
// Pictures and strips

TEST_F(MainSkinsTest, PicturesAndStripsAreFoundWhateverTheirLetterCase)
{
    // Folder, file names and suffixes all differ in case from the usual spelling, and the skin is
    // asked for as "blue" while its folder is "Blue". On a case-sensitive file system this passes
    // only if each part of the path is matched without regard to case.
    Picture(u"Blue"_s, u"mainform/MUSIC.BMP"_s, Solid(8, 8, 0x0000FF));
    Strip(u"Blue"_s, u"mainform/menu1.Bmp"_s, 4, 24, 24, 0x00FF00);
    ASSERT_TRUE(test::WriteBytes(
        SkinFolder(u"Blue"_s) + u"mainform/styleset.XML"_s, R"(<s><lblsign fncolor="255"/></s>)"));
    skins->LoadSkin(ActiveSkin(programDir.path(), u"blue"_s));
    EXPECT_EQ(view.PictureOf("imgMusic"), 0x0000FFu);
    EXPECT_EQ(view.ListImage(u"ilsMenus"_s, 0), 0x00FF00u);
    EXPECT_EQ(view.ButtonOf("btnMenu1"), 0x00FF00u); // the button shows its image again
    EXPECT_EQ(view.TextColourOf("lblSign"), QColor(255, 0, 0));
}

TEST_F(MainSkinsTest, MissingFilesAndFoldersLeaveTheirPartsAsTheyWere)
{
    Picture(u"Blue"_s, u"MainForm/Music.bmp"_s, Solid(8, 8, 0x0000FF));
    // A file that is no picture is skipped; the others still load.
    ASSERT_TRUE(test::WriteBytes(SkinFolder(u"Blue"_s) + u"MainForm/ContentTop1.bmp"_s, "not a bitmap"));
    skins->LoadSkin(Named(u"Blue"_s));
    EXPECT_EQ(view.PictureOf("imgMusic"), 0x0000FFu);
    for (const char* kept : { "imgContentTop1", "imgFramLeftTopCorner", "imgWebTopBack" })
        EXPECT_EQ(view.PictureOf(kept), FakeMainView::kBuiltIn) << kept;
    EXPECT_EQ(view.ListImage(u"ilsMenus"_s, 0), FakeMainView::kBuiltIn);
    // A new fake view supplies the colour a label has before any skin.
    EXPECT_EQ(view.TextColourOf("lblStatus"), FakeMainView().TextColourOf("lblStatus"));

    // A skin without "MainForm", and one that does not exist: nothing at all happens.
    ASSERT_TRUE(QDir().mkpath(SkinFolder(u"Bare"_s)));
    // Read after the first load, so that only calls made by the next two loads would change the
    // comparison.
    const int regions = view.cornerRegions;
    skins->LoadSkin(Named(u"Bare"_s));
    skins->LoadSkin(Named(u"Nowhere"_s));
    EXPECT_EQ(view.cornerRegions, regions);
    // Loading a skin that cannot be found is no return to the built-in look: the blue picture of
    // the earlier skin stays.
    EXPECT_EQ(view.PictureOf("imgMusic"), 0x0000FFu);
}

// A strip must match four images of its list exactly. For 24 by 24 images that is 96 by 24; the
// two menu strips are 72 by 24 and 96 by 23, so neither may alter even a part of its block. The 68
// by 15 strip fits four images of 17 by 15 and shows that one bad strip does not stop the others.
TEST_F(MainSkinsTest, StripOfTheWrongSizeChangesNothing)
{
    Strip(u"Blue"_s, u"MainForm/Menu2.bmp"_s, 3, 24, 24, 0x00FF00); // three images wide
    Strip(u"Blue"_s, u"MainForm/Menu1.bmp"_s, 4, 24, 23, 0x00FF00); // one pixel too low
    Strip(u"Blue"_s, u"MainForm/FormMinimum.bmp"_s, 4, 17, 15, 0xFF0000);
    // Leaves the button on its mouse-enter image, 9, so that the final 8 can only come from the
    // load.
    view.form.findChild<TImageButton*>(u"btnFormMinimum"_s)->ShowImage(9);
    skins->LoadSkin(Named(u"Blue"_s));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(view.ListImage(u"ilsMenus"_s, i), FakeMainView::kBuiltIn) << i;
    EXPECT_EQ(view.ButtonOf("btnMenu2"), FakeMainView::kBuiltIn);
    EXPECT_EQ(view.lists.at(u"ilsMenus"_s).Count(), 16);
    // The window-button strip of the right size replaces four images; the button shows its
    // mouse-leave image afterwards.
    EXPECT_EQ(view.ListImage(u"ilsSystemButtons"_s, 8), 0xFF0000u);
    // Image 12 is the first after the block 8 to 11. With the count still at 16 it shows that the
    // strip overwrote images in place instead of adding or shifting any.
    EXPECT_EQ(view.ListImage(u"ilsSystemButtons"_s, 12), FakeMainView::kBuiltIn);
    EXPECT_EQ(view.lists.at(u"ilsSystemButtons"_s).Count(), 16);
    EXPECT_EQ(view.form.findChild<TImageButton*>(u"btnFormMinimum"_s)->GetShownImageIndex(), 8);
}

// The strip is 4 × 87 = 348 pixels wide. The tab is a child of "Panel2", not of the form itself,
// so the redraw has to reach the buttons inside that panel.
TEST_F(MainSkinsTest, WebPageTitleStripRedrawsEveryTabOfTheTabBar)
{
    Strip(u"Blue"_s, u"MainForm/WebPageTitle.bmp"_s, 4, 87, 26, 0x123456);
    skins->LoadSkin(Named(u"Blue"_s));
    EXPECT_EQ(view.ButtonOf("webTab"), 0x123456u);
}

TEST_F(MainSkinsTest, KeyColouredCornersCutTheRegionsAgain)
{
    QImage corner = Solid(6, 6, 0x0000FF);
    // Magenta marks what is to be cut away. Two such pixels in the top row give the mask an uneven
    // edge, so a mask with swapped axes would fail at (1, 0) or (0, 1).
    corner.setPixel(0, 0, qRgb(255, 0, 255));
    corner.setPixel(1, 0, qRgb(255, 0, 255));
    Picture(u"Blue"_s, u"MainForm/FramLeftTopCorner.bmp"_s, corner);
    Picture(u"Blue"_s, u"MainForm/WebTopCorner1.bmp"_s, corner);
    const int regions = view.cornerRegions;
    skins->LoadSkin(Named(u"Blue"_s));
    EXPECT_EQ(view.PictureOf("imgFramLeftTopCorner"), 0x0000FFu);
    // Two corner pictures were loaded but the form's region is cut once for the whole load.
    EXPECT_EQ(view.cornerRegions, regions + 1);
    // The picture "WebTopCorner1" cuts the panel "panIeTopCorner1", not the label that carries the
    // picture's name.
    const QRegion mask = view.form.findChild<QWidget*>(u"panIeTopCorner1"_s)->mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(1, 0)));
    EXPECT_TRUE(mask.contains(QPoint(2, 0)));
    EXPECT_TRUE(mask.contains(QPoint(0, 1)));
}

// The glyph follows the heights: a header of 20 in a panel of 80 gets the "Sub" picture, a header
// of 80 the "Add" picture. The skin is loaded again after the resize so that the choice is made
// anew.
TEST_F(MainSkinsTest, FoldButtonTakesTheGlyphOfTheBottomPanelsState)
{
    Picture(u"Blue"_s, u"MainForm/ContentRelatorAdd.bmp"_s, Solid(8, 8, 0x00FF00));
    Picture(u"Blue"_s, u"MainForm/ContentRelatorSub.bmp"_s, Solid(8, 8, 0xFF0000));
    skins->LoadSkin(Named(u"Blue"_s)); // unfolded: the header is lower than the panel
    EXPECT_EQ(CentreOf(view.relatorButton->icon().pixmap(8, 8)), 0xFF0000u);
    view.header->resize(100, 80); // folded
    skins->LoadSkin(Named(u"Blue"_s));
    EXPECT_EQ(CentreOf(view.relatorButton->icon().pixmap(8, 8)), 0x00FF00u);
}

TEST_F(MainSkinsTest, WebTitleIsTiledWithTheBackPicture)
{
    QImage back = Solid(4, 4, 0x00FF00);
    back.setPixel(0, 0, qRgb(255, 0, 0));
    Picture(u"Blue"_s, u"MainForm/WebTopBack.bmp"_s, back);
    skins->LoadSkin(Named(u"Blue"_s));
    QWidget* title = view.form.findChild<QWidget*>(u"imgWebTop1"_s);
    // Resized after the load to three by two tiles, so the background must fill the new size as
    // well. Tile origins lie at multiples of 4 and are red; (5, 5) is pixel (1, 1) of its tile and
    // green.
    title->resize(12, 8);
    const QImage shown = title->grab().toImage();
    for (const QPoint at : { QPoint(0, 0), QPoint(4, 4), QPoint(8, 0) })
        EXPECT_EQ(shown.pixel(at) & 0xFFFFFF, 0xFF0000u) << at.x();
    EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
}

// ---------------------------------------------------------------------------------------
// The skin "Default" and skin names

TEST_F(MainSkinsTest, DefaultPutsTheBuiltInLookBackAndThenItsOwnFolder)
{
    Picture(u"Blue"_s, u"MainForm/Music.bmp"_s, Solid(8, 8, 0x0000FF));
    Picture(u"Blue"_s, u"MainForm/ContentTop1.bmp"_s, Solid(8, 8, 0x0000FF));
    Strip(u"Blue"_s, u"MainForm/Menu1.bmp"_s, 4, 24, 24, 0x00FF00);
    Picture(u"Blue"_s, u"MainForm/WebTopBack.bmp"_s, Solid(4, 4, 0x00FF00));
    Style(u"Blue"_s,
        uR"(<s><lblstatus fncolor="255"/><panfind bkcolor="255"/><memleft startcolor="255"/></s>)"_s);
    const bool fillBefore = view.form.findChild<QWidget*>(u"panFind"_s)->autoFillBackground();
    skins->LoadSkin(Named(u"Blue"_s));
    // Without proof that "Blue" took effect, the checks for the built-in look below would pass
    // even if nothing had been loaded.
    ASSERT_EQ(view.PictureOf("imgMusic"), 0x0000FFu);

    Picture(u"Default"_s, u"MainForm/ContentTop1.bmp"_s, Solid(8, 8, 0xFF0000));
    skins->LoadSkin(Named(u"Default"_s));
    EXPECT_EQ(view.PictureOf("imgMusic"), FakeMainView::kBuiltIn);
    EXPECT_EQ(view.PictureOf("imgContentTop1"), 0xFF0000u); // the folder "Default" is read over it
    EXPECT_EQ(view.ListImage(u"ilsMenus"_s, 0), FakeMainView::kBuiltIn);
    EXPECT_EQ(view.ButtonOf("btnMenu1"), FakeMainView::kBuiltIn);
    EXPECT_EQ(view.TextColourOf("lblStatus"), FakeMainView().TextColourOf("lblStatus"));
    // A panel's background colour shows only if the panel fills its background, so this flag must
    // return to its old value along with the colour.
    EXPECT_EQ(view.form.findChild<QWidget*>(u"panFind"_s)->autoFillBackground(), fillBefore);
    QWidget* title = view.form.findChild<QWidget*>(u"imgWebTop1"_s);
    title->resize(12, 8);
    EXPECT_NE(title->grab().toImage().pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(view.menuColors.iconBarStart, QColor(1, 2, 3));
}

// A skin name must be a single folder name. Separators of either kind, absolute paths, control
// characters and two dots anywhere, even in "x..y", are refused; blanks, hyphens and non-Latin
// letters pass unchanged. A refused name becomes the built-in skin with an empty folder, whereas
// "Default" keeps a folder to read from.
TEST_F(MainSkinsTest, SkinNamesThatLeaveTheSkinsRootAreRefused)
{
    for (const QString& name : { u""_s, u"."_s, u".."_s, u"../Blue"_s, u"Blue/.."_s, u"a/b"_s, u"a\\b"_s,
             u"/etc"_s, programDir.path() + u"/Rilo/Skins"_s, u"Bl\nue"_s, u"x..y"_s }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(PlainSkinName(name).isEmpty());
        const TSkin skin = ActiveSkin(programDir.path(), name);
        EXPECT_TRUE(skin.builtIn);
        EXPECT_TRUE(skin.folder.isEmpty());
    }
    for (const QString& name : { u"Blue"_s, u"蓝色 经典"_s, u"Christmas-2"_s }) {
        EXPECT_EQ(PlainSkinName(name), name);
        const TSkin skin = ActiveSkin(programDir.path(), name);
        EXPECT_FALSE(skin.builtIn);
        EXPECT_EQ(skin.folder, SkinsRoot(programDir.path()) + name + u'/');
    }
    EXPECT_TRUE(ActiveSkin(programDir.path(), u"default"_s).builtIn);
    // Only the skin's own name tells the built-in skin, not the folder the program lies in.
    EXPECT_FALSE(ActiveSkin(u"/opt/default/"_s, u"Blue"_s).builtIn);
}

// The final slash of the program folder is optional, but the result has one in both cases; callers
// append the skin's name without adding a separator.
TEST(SkinsRootTest, LiesBelowTheProgramFolder)
{
    EXPECT_EQ(SkinsRoot(u"/opt/rilo/"_s), u"/opt/rilo/Rilo/Skins/"_s);
    EXPECT_EQ(SkinsRoot(u"/opt/rilo"_s), u"/opt/rilo/Rilo/Skins/"_s);
}

// ---------------------------------------------------------------------------------------
// The registry of open skinnable windows

class RecordingWindow : public ISkinnableWindow {
public:
    // Records the folder and adds "*" for the built-in skin, so one string comparison checks both
    // fields and their order of arrival.
    void LoadSkin(const TSkin& skin) override
    {
        loaded.push_back(skin.folder + (skin.builtIn ? u"*"_s : QString()));
    }
    std::vector<QString> loaded;
};

// A window belongs to the registry for as long as the returned registration lives. The result must
// therefore be kept: the one that ends with the inner block takes its window out, leaving a count
// of 2.
TEST(SkinnableWindowsTest, ApplyingDressesEveryOpenWindowAndOnesOpenedLater)
{
    TSkinnableWindows windows;
    RecordingWindow main, chat, closed, later;
    auto mainRegistration = windows.Register(main);
    auto chatRegistration = windows.Register(chat);
    {
        auto closedRegistration = windows.Register(closed);
    }
    EXPECT_EQ(windows.Count(), 2);
    windows.ApplyActiveSkin(TSkin { u"/s/Blue/"_s, false });
    EXPECT_EQ(main.loaded, std::vector<QString> { u"/s/Blue/"_s });
    EXPECT_EQ(chat.loaded, std::vector<QString> { u"/s/Blue/"_s });
    EXPECT_TRUE(closed.loaded.empty());

    // Registering loads the active skin at once, without another ApplyActiveSkin, because "Blue"
    // is not the built-in look the window was made with.
    auto laterRegistration = windows.Register(later);
    EXPECT_EQ(later.loaded, std::vector<QString> { u"/s/Blue/"_s });

    // Back to the built-in skin: every window puts its built-in look back.
    windows.ApplyActiveSkin(TSkin { u"/s/Default/"_s, true });
    for (const RecordingWindow* window : { &main, &chat, &later })
        EXPECT_EQ(window->loaded.back(), u"/s/Default/*"_s);
    // A window opened under the built-in skin already has its look.
    RecordingWindow fresh;
    auto freshRegistration = windows.Register(fresh);
    EXPECT_TRUE(fresh.loaded.empty());
}

// Differs from ApplyActiveSkin, which calls LoadSkin for the built-in skin too so that windows can
// undo an earlier one. At start there is nothing to undo, so the built-in skin causes no call.
TEST(SkinnableWindowsTest, AtStartTheBuiltInSkinChangesNothingAndAnotherIsLaidOver)
{
    TSkinnableWindows windows;
    RecordingWindow main;
    auto registration = windows.Register(main);
    windows.LoadActiveSkinAtStart(TSkin { u"/s/Default/"_s, true });
    EXPECT_TRUE(main.loaded.empty());
    windows.LoadActiveSkinAtStart(TSkin { u"/s/Blue/"_s, false });
    EXPECT_EQ(main.loaded, std::vector<QString> { u"/s/Blue/"_s });
}

// The registry must tolerate losing an entry while it goes through its windows. The case depends
// on the order of registration: the first window is dressed first and ends the second one's
// registration before its turn.
TEST(SkinnableWindowsTest, AWindowClosedWhileAnotherIsDressedIsSkipped)
{
    TSkinnableWindows windows;
    RecordingWindow second;
    TSkinnableWindows::TRegistration secondRegistration;
    struct Closer : ISkinnableWindow {
        TSkinnableWindows::TRegistration* other = nullptr;
        void LoadSkin(const TSkin&) override { other->Reset(); }
    } first;
    // Set before anything is registered, since LoadSkin follows this pointer without a check.
    first.other = &secondRegistration;
    auto firstRegistration = windows.Register(first);
    secondRegistration = windows.Register(second);
    windows.ApplyActiveSkin(TSkin { u"/s/Blue/"_s, false });
    EXPECT_TRUE(second.loaded.empty());
    EXPECT_EQ(windows.Count(), 1);
}

// A window can be destroyed after the registry at shutdown. Its registration must then find that
// the registry is gone, both in this Reset and in its own destructor.
TEST(SkinnableWindowsTest, ARegistrationOutlivingTheRegistryIsHarmless)
{
    RecordingWindow window;
    TSkinnableWindows::TRegistration registration;
    {
        TSkinnableWindows windows;
        registration = windows.Register(window);
    }
    registration.Reset(); // the sanitizer reports a use after free here if it touched the registry
}

// ---------------------------------------------------------------------------------------
// The main window itself

bool ShowsColour(QWidget& widget, QRgb colour)
{
    const QImage shown = widget.grab().toImage();
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if ((shown.pixel(x, y) & 0xFFFFFF) == colour)
                return true;
        }
    }
    return false;
}

TEST_F(MainSkinsTest, TheMainWindowTakesTheActiveSkinAndGoesBackToTheBuiltInLook)
{
    TfrmRiloMain form;
    form.resize(740, 560);
    // Without text the label would have no pixels in its font colour for ShowsColour to find.
    form.lblStatus->setText(u"在线在线"_s);
    form.lblStatus->resize(60, 18);
    // These copies keep the built-in pixels although the list and the label are changed later, as
    // QImage copies on write.
    const QImage builtInMenu = form.ilsMenus.Image(0);
    const QImage builtInMusic = form.imgMusic->pixmap().toImage();
    TSkinnableWindows windows;
    // Connects the form with the registry; from here on ApplyActiveSkin reaches the real window.
    TMainWindowSkins mainSkins(form, windows);
    form.grab(); // lays the frame out, so that the corners lie where they are drawn
    TMainWindowSkinView(form).ApplyCornerRegion();
    const QRegion builtInRegion = form.mask();

    QImage corner = Solid(5, 5, 0x0000FF);
    // One key-coloured pixel in the outermost corner: afterwards (0, 0) must be cut off while its
    // neighbour (1, 0) stays in the window.
    corner.setPixel(0, 0, qRgb(255, 0, 255));
    Picture(u"Blue"_s, u"MainForm/FramLeftTopCorner.bmp"_s, corner);
    Picture(u"Blue"_s, u"MainForm/Music.bmp"_s, Solid(8, 8, 0x0000FF));
    Strip(u"Blue"_s, u"MainForm/Menu1.bmp"_s, 4, 24, 24, 0x00FF00);
    Style(u"Blue"_s, uR"(<s><lblstatus fncolor="255"/><memright startcolor="65280"/></s>)"_s);
    windows.ApplyActiveSkin(Named(u"Blue"_s));

    EXPECT_EQ(CentreOf(form.imgMusic->pixmap()), 0x0000FFu);
    EXPECT_EQ(form.ilsMenus.Image(0).pixel(12, 12) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(CentreOf(form.btnMenu1->pixmap()), 0x00FF00u);
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(form.mask().contains(QPoint(1, 0)));
    EXPECT_NE(form.mask(), builtInRegion);
    EXPECT_TRUE(ShowsColour(*form.lblStatus, 0xFF0000)); // over the view's own text colour
    EXPECT_TRUE(ShowsColour(*form.popMenu, 0x00FF00)); // the styled pop-up's background
    EXPECT_FALSE(ShowsColour(*form.popTray, 0x00FF00)); // the tray's menu stays plain

    // A window opened later takes the skin too.
    RecordingWindowForView later;
    auto registration = windows.Register(later);
    EXPECT_EQ(later.loaded, 1);

    windows.ApplyActiveSkin(Named(u"Default"_s));
    // Whole images are compared here, not centre pixels, because the real built-in pictures are
    // not of one colour.
    EXPECT_EQ(form.imgMusic->pixmap().toImage(), builtInMusic);
    EXPECT_EQ(form.ilsMenus.Image(0), builtInMenu);
    EXPECT_FALSE(ShowsColour(*form.lblStatus, 0xFF0000));
    EXPECT_FALSE(ShowsColour(*form.popMenu, 0x00FF00));
    EXPECT_EQ(form.mask(), builtInRegion);
}

} // namespace
} // namespace rilo
