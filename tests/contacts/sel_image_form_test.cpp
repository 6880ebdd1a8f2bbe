/*
 * Each test writes real picture files under the program folder or the manager's custom folder,
 * feeds them to a picture-choosing form, and checks the entries, thumbnails, toasts and files that
 * result. The form and the test share one manager, so what the form records for the account is
 * read back from the manager itself. LoadImages builds the entries from what is on disk and in the
 * record at that moment, so files have to exist before it runs. Adding, deleting and confirming
 * then work on that list through the form's button handlers.
 */
#include "contacts/sel_image_form.h"

#include "contacts/face_image_mgr.h"
#include "core/xml_tag.h"
#include "portrait_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Used as a file name in the Face folder; the first test expects a picture named like this to be
// left out of the entries.
const QString kGuid = u"{0F8FAD5B-D9CB-469F-A165-70867728950E}"_s;

// Creates the folder first, because QImage::save does not make missing directories. With a null
// format Qt chooses the encoder from the file suffix. The result is false when the file cannot be
// written, so callers assert on it.
bool SavePicture(const QString& path, const QSize& size, const QColor& color, const char* format = nullptr)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    return picture.save(path, format);
}

class SelImageFormTest : public test::PortraitFixture {
protected:
    void SetUp() override
    {
        PortraitFixture::SetUp();
        manager = Make();
    }

    // The form gets only a raw pointer to the manager. Tests keep the form in a local variable,
    // which is destroyed before the fixture's manager.
    std::unique_ptr<TSelImageForm> MakeForm()
    {
        auto form = std::make_unique<TSelImageForm>(program, manager.get(), nullptr);
        // The form's account has a resource appended while CustomList reads under plain kAccount,
        // so the tests pass only if the form records under the account without it.
        form->AccountJid = kAccount + u"/Vexa"_s;
        // The lambda reads the fixture's freeSpace at each call, so a test may change the value
        // before or after making the form.
        form->FreeSpace = [this](const QString&) { return freeSpace; };
        return form;
    }

    // Reduces each entry to its file name, with " custom" appended for a custom one, so a single
    // list comparison checks order, name and kind.
    QStringList Names(const TSelImageForm& form) const
    {
        QStringList names;
        for (const TImageRecord& entry : form.Entries())
            names << QFileInfo(entry.FileName).fileName() + (entry.Custom ? u" custom"_s : QString());
        return names;
    }

    // Reads the img texts in stored order. An account without a list gives a null tag, which
    // counts as an empty list here.
    QStringList CustomList() const
    {
        QStringList names;
        const TXMLTag* list = manager->AccountChild(kAccount, u"customfacelist"_s, false);
        const TXMLTagList images = list ? list->ChildTagsNamed(u"img"_s) : TXMLTagList();
        for (int i = 0; i < images.Count(); ++i)
            names << images.GetTag(i)->Text();
        return names;
    }

    std::unique_ptr<TPelkFaceImagMgr> manager;
};

// Of the four files under Face only 06.jpg and more/02.BMP are expected: subfolders are searched,
// while the .jpeg suffix and the GUID name are passed over. Custom pictures follow in reverse
// order of their record.
TEST_F(SelImageFormTest, ListsBuiltInJpgBmpGifThenTheCustomPicturesFromTheLastAdded)
{
    ASSERT_TRUE(SavePicture(program + u"Face/06.jpg"_s, { 60, 60 }, Qt::red));
    ASSERT_TRUE(SavePicture(program + u"Face/more/02.BMP"_s, { 60, 60 }, Qt::green, "BMP"));
    ASSERT_TRUE(SavePicture(program + u"Face/03.jpeg"_s, { 60, 60 }, Qt::blue, "JPEG"));
    ASSERT_TRUE(SavePicture(program + u"Face/"_s + kGuid + u".jpg"_s, { 60, 60 }, Qt::blue));
    ASSERT_TRUE(SavePicture(manager->CustomFaceFolder() + u"a.jpg"_s, { 100, 100 }, Qt::gray));
    ASSERT_TRUE(SavePicture(manager->CustomFaceFolder() + u"b.jpg"_s, { 100, 100 }, Qt::gray));
    // The record mixes two usable names with one that has no file and one that climbs out of the
    // custom folder through "..". Only a.jpg and b.jpg may survive loading.
    TXMLTag* list = manager->AccountChild(kAccount, u"customfacelist"_s, true);
    list->AddChildWithText(u"img"_s, u"a.jpg"_s);
    list->AddChildWithText(u"img"_s, u"removed-by-hand.jpg"_s);
    list->AddChildWithText(u"img"_s, u"../Face/06.jpg"_s);
    list->AddChildWithText(u"img"_s, u"b.jpg"_s);

    auto form = MakeForm();
    form->LoadImages();
    EXPECT_EQ(Names(*form), (QStringList { u"06.jpg"_s, u"02.BMP"_s, u"b.jpg custom"_s, u"a.jpg custom"_s }));
    EXPECT_EQ(form->MinImageList.Count(), 4);
    EXPECT_EQ(form->MaxImageList.Count(), 4);
    // Loading also cleans the stored record, which keeps its own order, a before b, although the
    // form shows b first.
    EXPECT_EQ(CustomList(), (QStringList { u"a.jpg"_s, u"b.jpg"_s }));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SelImageFormTest, MissingFaceFolderIsToldAndTheCustomPicturesStillShow)
{
    auto form = MakeForm();
    QDir(form->FaceFolder()).removeRecursively();
    form->LoadImages();
    EXPECT_EQ(toasts,
        QStringList {
            LangStr("SelImageUnit", "007_msg") + form->FaceFolder() + LangStr("SelImageUnit", "008_msg") });
    EXPECT_TRUE(form->Entries().empty());
}

TEST_F(SelImageFormTest, AddedPicturesBecome100PixelJpegCopiesUnderGeneratedNames)
{
    ASSERT_TRUE(SavePicture(program + u"wide.png"_s, { 200, 100 }, Qt::red, "PNG"));
    // Opening for writing creates the file, and the temporary QFile closes it at once, leaving
    // zero bytes that cannot be decoded as a picture.
    ASSERT_TRUE(QFile(program + u"broken.jpg"_s).open(QIODevice::WriteOnly));
    auto form = MakeForm();
    form->LoadImages();
    // ChooseFiles takes the place of a file dialog: BitBtn1Click adds whatever paths it returns.
    // The broken second file must not undo the first.
    form->ChooseFiles = [&] { return QStringList { program + u"wide.png"_s, program + u"broken.jpg"_s }; };
    form->BitBtn1Click();

    ASSERT_EQ(form->Entries().size(), 1u);
    const TImageRecord& entry = form->Entries().front();
    EXPECT_TRUE(entry.Custom);
    EXPECT_TRUE(IsGuidFileName(QFileInfo(entry.FileName).fileName()));
    EXPECT_EQ(QFileInfo(entry.FileName).absolutePath() + u'/', manager->CustomFaceFolder());
    const QImage copy(entry.FileName, "JPEG");
    EXPECT_EQ(copy.size(), QSize(100, 100));
    // The wide picture sits in the middle of a white square.
    EXPECT_GT(copy.pixelColor(50, 5).lightness(), 230);
    // Scaled to 100 x 50, the picture covers rows 25 to 74, so row 50 is red and row 5 is white.
    // JPEG is lossy, hence limits instead of exact colours.
    EXPECT_GT(copy.pixelColor(50, 50).red(), 200);
    EXPECT_LT(copy.pixelColor(50, 50).green(), 60);
    EXPECT_EQ(CustomList(), QStringList { QFileInfo(entry.FileName).fileName() });
    EXPECT_EQ(toasts, QStringList { u"broken.jpg"_s + LangStr("SelImageUnit", "003_msg") });
    // The form is never shown, so isVisible would be false; isVisibleTo tells whether the preview
    // would appear with its form.
    EXPECT_TRUE(form->MaxImage->isVisibleTo(form.get()));
}

// PNG sources keep the colours exact, so pixels are compared for equality. For 30 x 10 the large
// picture covers rows 33 to 65 and the small one rows 16 to 31, which puts rows 50 and 24 inside
// and rows 20 and 8 in the white. For 8000 x 100 the small height works out at 0.6 and must still
// give one row.
TEST_F(SelImageFormTest, ThumbnailsOfLongThinAndSmallPicturesFillTheirLongerSideOnWhite)
{
    // A point inside the picture and one in the white around it, for each thumbnail.
    struct Point {
        int x, y;
    };
    const struct {
        QSize size;
        QColor color;
        Point large, largeWhite, small, smallWhite;
    } cases[] = {
        // 8000 x 100 becomes a line of 100 x 1 (48 x 1) across the middle.
        { { 8000, 100 }, Qt::red, { 50, 49 }, { 50, 46 }, { 24, 23 }, { 24, 20 } },
        { { 100, 8000 }, Qt::blue, { 49, 50 }, { 46, 50 }, { 23, 24 }, { 20, 24 } },
        // A small picture grows: 30 x 10 becomes 100 x 33 (48 x 16).
        { { 30, 10 }, Qt::green, { 50, 50 }, { 50, 20 }, { 24, 24 }, { 24, 8 } },
    };
    auto form = MakeForm();
    for (const auto& test : cases) {
        SCOPED_TRACE(u"%1x%2"_s.arg(test.size.width()).arg(test.size.height()).toStdString());
        const QString file = program + u"picture.png"_s;
        ASSERT_TRUE(SavePicture(file, test.size, test.color, "PNG"));
        ASSERT_TRUE(form->AddImageFile(file, false));
        // The image lists keep growing from case to case, so the newest thumbnail is the last one.
        const QImage& large = form->MaxImageList.Image(form->MaxImageList.Count() - 1);
        const QImage& small = form->MinImageList.Image(form->MinImageList.Count() - 1);
        ASSERT_EQ(large.size(), QSize(100, 100));
        ASSERT_EQ(small.size(), QSize(48, 48));
        EXPECT_EQ(large.pixelColor(test.large.x, test.large.y), test.color);
        EXPECT_EQ(large.pixelColor(test.largeWhite.x, test.largeWhite.y), QColor(Qt::white));
        EXPECT_EQ(small.pixelColor(test.small.x, test.small.y), test.color);
        EXPECT_EQ(small.pixelColor(test.smallWhite.x, test.smallWhite.y), QColor(Qt::white));
    }
}

TEST_F(SelImageFormTest, WithoutRoomNothingIsAdded)
{
    ASSERT_TRUE(SavePicture(program + u"one.jpg"_s, { 50, 50 }, Qt::red));
    freeSpace = 1000;
    auto form = MakeForm();
    form->AddFiles({ program + u"one.jpg"_s });
    EXPECT_TRUE(form->Entries().empty());
    EXPECT_EQ(toasts, QStringList { LangStr("RiloMain", "103_msg") });
    // Refusal has to come before any copy is written. The check also holds when the custom folder
    // does not exist, as its listing is then empty.
    EXPECT_TRUE(QDir(manager->CustomFaceFolder()).entryList(QDir::Files).isEmpty());
}

// Seven pictures still fit the three rows a new form starts with, and eleven need a fourth.
// Emptying the list afterwards leaves the four rows in place.
TEST_F(SelImageFormTest, RowsGrowWithThePicturesAndNeverShrink)
{
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(SavePicture(program + u"Face/%1.jpg"_s.arg(i, 2, 10, QChar(u'0')), { 40, 40 }, Qt::red));
    auto form = MakeForm();
    EXPECT_EQ(form->ImageGrid1->RowCount(), 3);
    form->LoadImages();
    EXPECT_EQ(form->ImageGrid1->RowCount(), 3);
    for (int i = 7; i < 11; ++i)
        ASSERT_TRUE(SavePicture(program + u"Face/%1.jpg"_s.arg(i, 2, 10, QChar(u'0')), { 40, 40 }, Qt::red));
    form->LoadImages();
    EXPECT_EQ(form->ImageGrid1->RowCount(), 4);
    QDir(form->FaceFolder()).removeRecursively();
    form->LoadImages();
    EXPECT_EQ(form->ImageGrid1->RowCount(), 4);
}

TEST_F(SelImageFormTest, DeletingTheLastEntryMovesToTheNewLastAndBuiltInPicturesStay)
{
    ASSERT_TRUE(SavePicture(program + u"Face/06.jpg"_s, { 40, 40 }, Qt::red));
    ASSERT_TRUE(SavePicture(program + u"pick.jpg"_s, { 40, 40 }, Qt::green));
    auto form = MakeForm();
    form->LoadImages();
    // The same source added twice makes two separate copies, so one built-in picture and two
    // custom ones give three entries.
    form->AddFiles({ program + u"pick.jpg"_s, program + u"pick.jpg"_s });
    ASSERT_EQ(form->Entries().size(), 3u);
    const QString last = form->Entries().back().FileName;

    // SelectCell takes the column first: (2, 0) is the third cell of the top row, entry 2. Once
    // that entry is gone, the selection falls back to entry 1.
    ASSERT_TRUE(form->ImageGrid1->SelectCell(2, 0));
    form->BitBtn2Click();
    EXPECT_FALSE(QFileInfo::exists(last));
    EXPECT_EQ(form->Entries().size(), 2u);
    EXPECT_EQ(form->CurrentIndex(), 1);
    EXPECT_EQ(CustomList().size(), 1);
    EXPECT_EQ(form->MinImageList.Count(), 2);

    // Entry 0 is built in, so deleting it only raises a toast; entry and file both stay.
    ASSERT_TRUE(form->ImageGrid1->SelectCell(0, 0));
    form->BitBtn2Click();
    EXPECT_EQ(form->Entries().size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(program + u"Face/06.jpg"_s));
    EXPECT_EQ(toasts, QStringList { LangStr("SelImageUnit", "006_msg") });
}

// Every account of the computer keeps its pictures in the one custom folder: a picture that
// another account records leaves this account's list, and its file stays.
TEST_F(SelImageFormTest, DeletingAPictureAnotherAccountRecordsKeepsItsFile)
{
    ASSERT_TRUE(SavePicture(program + u"Face/06.jpg"_s, { 40, 40 }, Qt::red));
    ASSERT_TRUE(SavePicture(program + u"pick.jpg"_s, { 40, 40 }, Qt::green));
    auto form = MakeForm();
    form->LoadImages();
    form->AddFiles({ program + u"pick.jpg"_s });
    ASSERT_EQ(form->Entries().size(), 2u);
    const QString copy = form->Entries().back().FileName;
    // Records the copy's file name a second time, outside this account's list, which is what must
    // hold the file back from deletion.
    ASSERT_TRUE(manager->SetContactPortraitFile(
        true, u"alice@example.org"_s, u"bob@example.net"_s, QFileInfo(copy).fileName()));

    ASSERT_TRUE(form->ImageGrid1->SelectCell(1, 0));
    form->BitBtn2Click();
    EXPECT_EQ(form->Entries().size(), 1u);
    EXPECT_TRUE(CustomList().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(copy));
}

// Covers the three outcomes of the OK button: no entries ends with mrNo, an empty cell raises a
// toast asking for a choice, and a selected entry ends with mrYes and its full path.
TEST_F(SelImageFormTest, OkAnswersWithTheCurrentEntryAsksForOneOrEndsWithNo)
{
    auto empty = MakeForm();
    empty->LoadImages();
    empty->BitBtn3Click();
    EXPECT_EQ(empty->result(), TSelImageForm::mrNo);

    ASSERT_TRUE(SavePicture(program + u"Face/06.jpg"_s, { 40, 40 }, Qt::red));
    auto form = MakeForm();
    form->LoadImages();
    // With one picture loaded, the second cell of the second row holds no entry, so there is
    // nothing to preview or return.
    ASSERT_TRUE(form->ImageGrid1->SelectCell(1, 1));
    form->BitBtn3Click();
    EXPECT_EQ(toasts, QStringList { LangStr("SelImageUnit", "001_msg") });
    EXPECT_FALSE(form->MaxImage->isVisibleTo(form.get()));

    ASSERT_TRUE(form->ImageGrid1->SelectCell(0, 0));
    form->BitBtn3Click();
    EXPECT_EQ(form->result(), TSelImageForm::mrYes);
    EXPECT_FALSE(form->ResultCustom);
    EXPECT_EQ(form->ResultPath, form->FaceFolder() + u"06.jpg"_s);
}

} // namespace
} // namespace rilo
