/*
 * Checks how portraits and contact fonts are recorded per account, stored in files, shown in
 * attached controls and uploaded. Fixture tests work in a program folder where SetUp puts the
 * pictures, and build the manager with Make. What was recorded is written when the manager is
 * destroyed, so the round trip uses two managers one after the other. Uploads are read from the
 * stanzas the session sent. Several tests pass in names or picture data that must be refused, and
 * check that no file or record is left behind.
 */
#include "contacts/face_image_mgr.h"

#include "core/app_folders.h"

#include "core/xml_tag.h"
#include "portrait_fixture.h"
#include "support/scoped_env.h"
#include "support/xml_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString kBob = u"bob@example.net"_s;

QByteArray JpegBytes(const QColor& color, int side = 40)
{
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return bytes;
}

// Creates missing folders first. False covers both a file that cannot be opened and one written
// only in part.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FaceImageMgrTest : public test::PortraitFixture {
protected:
    void SetUp() override
    {
        PortraitFixture::SetUp();
        // 06.jpg is the default the manager falls back to, 01.jpg is a second built-in portrait to
        // choose, and picked.jpg is a picture outside the portrait folder for the custom case.
        ASSERT_TRUE(WriteFile(program + u"Face/06.jpg"_s, JpegBytes(Qt::red)));
        ASSERT_TRUE(WriteFile(program + u"Face/01.jpg"_s, JpegBytes(Qt::green)));
        ASSERT_TRUE(WriteFile(program + u"picked.jpg"_s, JpegBytes(Qt::blue)));
    }

    // The vCard sets the session sent.
    QStringList Uploads() const
    {
        QStringList uploads;
        for (const QString& text : sent) {
            if (text.contains(u"portraitid"_s))
                uploads << text;
        }
        return uploads;
    }
};

TEST_F(FaceImageMgrTest, PortraitFileRoundTripKeepsPortraitsFontsAndTheSystemsFileForm)
{
    {
        // The inner scope matters: the manager writes alice.xml when it is destroyed, and the file
        // is read only after that.
        auto manager = Make();
        ASSERT_NE(manager->Root(), nullptr);
        EXPECT_EQ(manager->PortraitFile(), program + u"FaceSet/alice.xml"_s);
        ASSERT_TRUE(manager->SetOwnPortraitFile(false, kAccount, u"01.jpg"_s));
        // The "/Vexa" resource is cut, so this is stored under the bare JID and found again by it
        // below.
        ASSERT_TRUE(manager->SetContactPortraitFile(false, kAccount, kBob + u"/Vexa"_s, u"01.jpg"_s));
        // Another resource than "Vexa" is a key of its own, but one the file cannot hold.
        EXPECT_FALSE(manager->SetContactPortraitFile(false, kAccount, kBob + u"/home"_s, u"01.jpg"_s));
        // The flags are bold, italic, underline and strike-out in that order, which gives 1, 0, 1,
        // 0 in the file.
        TPortraitFont font { u"SimSun"_s, 12, 255, true, false, true, false };
        manager->SaveContactFont(kAccount, u"carol@example.net"_s, font);
    }
    const QByteArray bytes = ReadFile(program + u"FaceSet/alice.xml"_s);
    // The file has no XML declaration, uses the account's JID as an element name and ends with CR
    // LF; a change in the writer that alters this form fails here.
    EXPECT_FALSE(bytes.startsWith("<?xml"));
    EXPECT_TRUE(bytes.startsWith("<userlist><alice@example.net facefile=")) << bytes.constData();
    EXPECT_TRUE(bytes.endsWith("</userlist>\r\n"));
    EXPECT_TRUE(bytes.contains("fontcolor=\"255\" fontname=\"SimSun\" fontsize=\"12\" fontstylebold=\"1\" "
                               "fontstyleitalic=\"0\" fontstyleline=\"1\" fontstyleout=\"0\""))
        << bytes.constData();

    auto manager = Make();
    EXPECT_EQ(manager->GetOwnPortraitFile(kAccount), program + u"Face//01.jpg"_s);
    EXPECT_EQ(manager->GetContactPortraitFile(kAccount, kBob), program + u"Face/01.jpg"_s);
    EXPECT_EQ(manager->GetContactPortraitFile(kAccount, kBob + u"/home"_s), program + u"Face/06.jpg"_s);
    const std::optional<TPortraitFont> font = manager->LoadContactFont(kAccount, u"carol@example.net"_s);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->Name, u"SimSun"_s);
    EXPECT_EQ(font->Size, 12);
    EXPECT_EQ(font->Color, 255);
    EXPECT_TRUE(font->Bold && font->Underline);
    EXPECT_FALSE(font->Italic || font->StrikeOut);
}

TEST_F(FaceImageMgrTest, PortraitKeyCutsOnlyTheVexaResource)
{
    const std::pair<QString, QString> cases[] = {
        { u"bob@example.net/Vexa"_s, u"bob@example.net"_s },
        { u"bob@example.net"_s, u"bob@example.net"_s },
        { u"bob@example.net/home"_s, u"bob@example.net/home"_s },
        { u"bob@example.net/vexa"_s, u"bob@example.net/vexa"_s },
    };
    for (const auto& [jid, key] : cases)
        EXPECT_EQ(TPelkFaceImagMgr::PortraitKey(jid), key) << jid.toStdString();
}

TEST_F(FaceImageMgrTest, MissingPortraitFilesFallBackToTheDefaultThenToEmpty)
{
    auto manager = Make();
    QLabel image;
    // A pixmap of an odd size marks the label, so the last check can tell that loading nothing
    // left its picture alone.
    const QPixmap before(7, 7);
    image.setPixmap(before);
    // A name is recorded without its file having to exist; the fallback happens when the path is
    // asked for.
    ASSERT_TRUE(manager->SetContactPortraitFile(false, kAccount, kBob, u"gone.jpg"_s));
    EXPECT_EQ(manager->GetContactPortraitFile(kAccount, kBob), program + u"Face/06.jpg"_s);
    EXPECT_EQ(manager->GetOwnPortraitFile(kAccount), program + u"Face/06.jpg"_s);

    QFile::remove(program + u"Face/06.jpg"_s);
    // With the default gone as well, the answer is an empty path and not one to a missing file.
    EXPECT_EQ(manager->GetContactPortraitFile(kAccount, kBob), QString());
    EXPECT_EQ(manager->GetOwnPortraitFile(kAccount), QString());
    manager->LoadOwnPortrait(&image, kAccount);
    EXPECT_EQ(image.pixmap().size(), QSize(7, 7));
}

TEST_F(FaceImageMgrTest, BuiltInPortraitIsFoundInAnyLetterCase)
{
    ASSERT_TRUE(QFile::rename(program + u"Face/01.jpg"_s, program + u"Face/01.JPG"_s));
    auto manager = Make();
    // The record says 01.jpg while the disk has 01.JPG. The path returned carries the name on
    // disk, so it also opens where file names are case-sensitive.
    ASSERT_TRUE(manager->SetContactPortraitFile(false, kAccount, kBob, u"01.jpg"_s));
    EXPECT_EQ(manager->GetContactPortraitFile(kAccount, kBob), program + u"Face/01.JPG"_s);
}

TEST_F(FaceImageMgrTest, ContactPortraitDropsTheFontStoredForTheContact)
{
    auto manager = Make();
    manager->SaveContactFont(kAccount, kBob, { u"SimSun"_s, 9, 0, false, false, false, false });
    ASSERT_TRUE(manager->LoadContactFont(kAccount, kBob).has_value());
    manager->SetContactPortraitFile(false, kAccount, kBob, u"01.jpg"_s);
    EXPECT_FALSE(manager->LoadContactFont(kAccount, kBob).has_value());
}

TEST_F(FaceImageMgrTest, StoredFontWithoutSizeOrColourOrWithABadNumberIsIgnored)
{
    auto manager = Make();
    const std::pair<QString, QString> broken[] = {
        { u"fontsize"_s, QString() },
        { u"fontcolor"_s, QString() },
        { u"fontsize"_s, u"12pt"_s },
        { u"fontname"_s, QString() },
    };
    for (const auto& [attribute, value] : broken) {
        // The font is saved whole again in each round, so only the one attribute changed below is
        // at fault. An empty name counts as missing, and "12pt" is not read as 12.
        manager->SaveContactFont(kAccount, kBob, { u"SimSun"_s, 9, 0, false, false, false, false });
        TXMLTag* contact = manager->AccountChild(kAccount, u"facelist"_s, false)->FirstChild(kBob);
        contact->SetAttr(attribute, value);
        EXPECT_FALSE(manager->LoadContactFont(kAccount, kBob).has_value()) << attribute.toStdString();
    }
}

TEST_F(FaceImageMgrTest, ChoosingTheSamePictureAgainInAnyCaseChangesNothingAndUploadsNothing)
{
    MakeConnectedSession();
    auto manager = Make();
    // False means a built-in portrait. The first choice is uploaded once; the second differs only
    // in letter case and must not add a stanza.
    manager->SetOwnPortrait(false, kAccount, program + u"Face/01.jpg"_s);
    ASSERT_EQ(Uploads().size(), 1);
    manager->SetOwnPortrait(false, kAccount, program + u"FACE/01.JPG"_s);
    EXPECT_EQ(Uploads().size(), 1);
}

TEST_F(FaceImageMgrTest, BuiltInPortraitUploadsItsIdWithEmptyData)
{
    MakeConnectedSession();
    auto manager = Make();
    QLabel own;
    manager->AttachOwnPortrait(&own);
    manager->SetOwnPortrait(false, kAccount, program + u"Face/01.jpg"_s);
    ASSERT_EQ(Uploads().size(), 1);
    const auto iq = test::XmlFixture(Uploads().first());
    EXPECT_EQ(iq->GetAttr(u"type"_s), u"set"_s);
    EXPECT_FALSE(iq->GetAttr(u"id"_s).isEmpty());
    // There is no addressee: an XMPP vCard set without "to" applies to the sender's own account.
    EXPECT_TRUE(iq->GetAttr(u"to"_s).isEmpty());
    EXPECT_EQ(iq->FirstChild(u"vCard"_s)->GetAttr(u"xmlns"_s), u"vcard-temp"_s);
    EXPECT_EQ(iq->FirstChild(u"vCard"_s)->ChildText(u"portraitid"_s), u"01.jpg"_s);
    EXPECT_TRUE(iq->FirstChild(u"vCard"_s)->HasChild(u"portraitdata"_s));
    EXPECT_TRUE(iq->FirstChild(u"vCard"_s)->ChildText(u"portraitdata"_s).isEmpty());
    EXPECT_FALSE(own.pixmap().isNull());
}

TEST_F(FaceImageMgrTest, CustomPortraitTwiceMakesTwoCopiesAndDeletesTheFirst)
{
    MakeConnectedSession();
    QByteArray big;
    // A one-colour JPEG is small, so the side grows by 10 pixels a round until the file has at
    // least 4000 bytes. In base64 that is 5336 characters or more, enough for many lines of 76.
    for (int i = 0; big.size() < 4000; ++i)
        big = JpegBytes(QColor::fromHsv(i % 360, 200, 200), 60 + i * 10);
    ASSERT_TRUE(WriteFile(program + u"big.jpg"_s, big));
    auto manager = Make();
    manager->SetOwnPortrait(true, kAccount, program + u"picked.jpg"_s);
    const QString first = manager->AccountElement(kAccount, false)->GetAttr(u"facefile"_s);
    // A custom picture is copied into the custom folder under a generated name, so the record does
    // not depend on the user's own file.
    EXPECT_TRUE(IsGuidFileName(QFileInfo(first).fileName()));
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(program + u"CustomFace/x"_s).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(first));

    manager->SetOwnPortrait(true, kAccount, program + u"big.jpg"_s);
    const QString second = manager->AccountElement(kAccount, false)->GetAttr(u"facefile"_s);
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(program + u"picked.jpg"_s));

    ASSERT_EQ(Uploads().size(), 2);
    const auto iq = test::XmlFixture(Uploads().last());
    EXPECT_EQ(iq->FirstChild(u"vCard"_s)->ChildText(u"portraitid"_s), QFileInfo(second).fileName());
    // As sent: lines of 76 characters with CR LF between them.
    const QString sentText = Uploads().last();
    // 14 is the length of the opening tag, 12 letters and two brackets. The data is cut from the
    // raw text because an XML parser may turn CR LF into a single LF.
    const qsizetype from = sentText.indexOf(u"<portraitdata>"_s) + 14;
    const QString data = sentText.mid(from, sentText.indexOf(u"</portraitdata>"_s) - from);
    const QStringList lines = data.split(u"\r\n"_s);
    ASSERT_GT(lines.size(), 1);
    EXPECT_EQ(lines.first().size(), 76);
    EXPECT_LE(lines.last().size(), 76);
    EXPECT_EQ(QByteArray::fromBase64(data.toLatin1()), big);
}

TEST_F(FaceImageMgrTest, PortraitNamesFromOutsideMustBePlainNamesInTheirFolder)
{
    auto manager = Make();
    // These names could lead out of the folder: a step up, an absolute path, a subfolder with
    // either slash, or a drive letter. An empty name would mean the folder itself.
    const QString refused[] = { u"../06.jpg"_s, u"/etc/passwd"_s, u"sub/06.jpg"_s, u"sub\\06.jpg"_s, u".."_s,
        u"C:06.jpg"_s, QString() };
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(manager->SetContactPortraitFile(true, kAccount, kBob, name));
        EXPECT_FALSE(manager->SetOwnPortraitFile(true, kAccount, name));
        EXPECT_FALSE(manager->SavePortraitData(name, QString::fromLatin1(JpegBytes(Qt::red).toBase64())));
    }
    EXPECT_EQ(manager->AccountElement(kAccount, false), nullptr);
    // This is where ../06.jpg would have landed from a folder directly below the program folder.
    EXPECT_FALSE(QFileInfo::exists(program + u"06.jpg"_s));
}

TEST_F(FaceImageMgrTest, PortraitDataIsSavedOnlyWhenItIsASanePicture)
{
    auto manager = Make();
    // A well-formed generated name, so that the refusals below are due to the data.
    const QString name = u"{0f8fad5b-d9cb-469f-a165-70867728950e}.jpg"_s;
    QByteArray huge = JpegBytes(Qt::red);
    // The JPEG plus the full limit in extra bytes is over the limit by the JPEG's own size. It
    // still begins as a valid picture, so the size has to be what refuses it.
    huge.append(QByteArray(kMaxPortraitDataBytes, 'x'));
    const std::pair<const char*, QByteArray> refused[] = {
        { "not a picture", QByteArray("just some text that is no picture") },
        { "over one MiB", huge },
        { "a PNG",
            [] {
                // A PNG is a readable picture, so it is refused for its format.
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
                return png;
            }() },
    };
    for (const auto& [what, bytes] : refused) {
        EXPECT_FALSE(manager->SavePortraitData(name, QString::fromLatin1(bytes.toBase64()))) << what;
        EXPECT_FALSE(QFileInfo::exists(manager->CustomFaceFolder() + name)) << what;
    }
    // White space alone holds no data, while line breaks inside real base64, as in the wrapped
    // text below, are accepted.
    EXPECT_FALSE(manager->SavePortraitData(name, u" \r\n "_s));
    EXPECT_FALSE(manager->SavePortraitData(name, u"@@not base64@@"_s));

    const QString wrapped = QString::fromLatin1(JpegBytes(Qt::red).toBase64()).insert(20, u"\r\n"_s);
    ASSERT_TRUE(manager->SavePortraitData(name, wrapped));
    EXPECT_FALSE(QImage(manager->CustomFaceFolder() + name).isNull());
}

TEST_F(FaceImageMgrTest, OnlyGeneratedNamesInsideTheCustomFolderAreDeleted)
{
    auto manager = Make();
    const QString guid = u"{0F8FAD5B-D9CB-469F-A165-70867728950E}.jpg"_s;
    ASSERT_TRUE(WriteFile(manager->CustomFaceFolder() + u"06.jpg"_s, "x"));
    // Files with the same generated name in two other folders must survive, since only the name
    // part of the argument is used, looked up in the custom folder.
    ASSERT_TRUE(WriteFile(program + u"Face/"_s + guid, "x"));
    ASSERT_TRUE(WriteFile(program + u"elsewhere/"_s + guid, "x"));

    EXPECT_FALSE(manager->DeleteCustomPortrait(u"06.jpg"_s));
    EXPECT_TRUE(QFileInfo::exists(manager->CustomFaceFolder() + u"06.jpg"_s));
    // A generated name given with another folder means the custom folder's file only.
    EXPECT_FALSE(manager->DeleteCustomPortrait(program + u"elsewhere/"_s + guid));
    EXPECT_TRUE(QFileInfo::exists(program + u"elsewhere/"_s + guid));
    EXPECT_TRUE(QFileInfo::exists(program + u"Face/"_s + guid));

    ASSERT_TRUE(WriteFile(manager->CustomFaceFolder() + guid, "x"));
    // The same argument now succeeds because the custom folder has a file of that name; the false
    // above meant there was nothing there to delete.
    EXPECT_TRUE(manager->DeleteCustomPortrait(program + u"elsewhere/"_s + guid));
    EXPECT_FALSE(QFileInfo::exists(manager->CustomFaceFolder() + guid));
}

TEST_F(FaceImageMgrTest, APictureRecordedForOneContactIsAnotherContactsOnlyForTheOthers)
{
    auto manager = Make();
    const QString guid = u"{0F8FAD5B-D9CB-469F-A165-70867728950E}.jpg"_s;
    const QString carol = u"carol@example.net"_s;
    ASSERT_TRUE(manager->SetContactPortraitFile(true, kAccount, carol, guid));
    ASSERT_TRUE(manager->SetContactPortraitFile(false, kAccount, kBob, u"01.jpg"_s));

    EXPECT_TRUE(manager->IsOtherContactsPortrait(kAccount, kBob, guid));
    // The contact's resource is cut, and the picture names compare without regard to case.
    EXPECT_TRUE(manager->IsOtherContactsPortrait(kAccount, kBob + u"/Vexa"_s, guid.toLower()));
    EXPECT_FALSE(manager->IsOtherContactsPortrait(kAccount, carol, guid));
    EXPECT_FALSE(manager->IsOtherContactsPortrait(kAccount, u"Carol@Example.net/Vexa"_s, guid));
    EXPECT_FALSE(manager->IsOtherContactsPortrait(kAccount, kBob, u"02.jpg"_s));
    // Another account's contacts are not this account's.
    EXPECT_FALSE(manager->IsOtherContactsPortrait(u"other@example.net"_s, kBob, guid));
}

// Every account of the computer keeps its pictures in the one custom folder: what another
// account records (in its own portrait file, or in this one under another account) is its.
TEST_F(FaceImageMgrTest, APictureAnotherAccountOfTheComputerRecordsIsNeverDeletedThroughThisOne)
{
    auto manager = Make();
    // n becomes the last of the twelve digits in the GUID's final group, so it must stay a single
    // digit for the name to count as generated.
    const auto guid = [](int n) { return u"{0F8FAD5B-D9CB-469F-A165-70867728950%1}.jpg"_s.arg(n); };
    const QString custom = manager->CustomFaceFolder();
    // Another account's portrait file, placed beside alice.xml. It records pictures in three
    // places: number 1 as its own portrait with a slash in the path, number 2 for a contact with a
    // backslash, and number 3 in the custom list as a bare name. All three must be recognised.
    ASSERT_TRUE(WriteFile(QFileInfo(manager->PortraitFile()).absolutePath() + u"/carol.xml"_s,
        (u"<userlist><carol@example.net facefile=\"%1/%2\"><facelist><bob@example.net>%1\\%3"
         "</bob@example.net></facelist><customfacelist><img>%4</img></customfacelist></carol@example.net>"
         "</userlist>"_s)
            .arg(custom, guid(1), guid(2), guid(3))
            .toUtf8()));
    // Number 4 belongs to a second account kept in the same file and number 5 to the account under
    // test; number 6 is recorded nowhere.
    ASSERT_TRUE(manager->SetContactPortraitFile(true, u"alice@example.org"_s, kBob, guid(4)));
    ASSERT_TRUE(manager->SetContactPortraitFile(true, kAccount, kBob, guid(5)));

    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(manager->IsOtherAccountsPicture(kAccount, guid(n))) << n;
        EXPECT_TRUE(manager->IsOtherAccountsPicture(kAccount + u"/Vexa"_s, guid(n).toLower())) << n;
    }
    EXPECT_FALSE(manager->IsOtherAccountsPicture(kAccount, guid(5)));
    EXPECT_FALSE(manager->IsOtherAccountsPicture(kAccount, guid(6)));
    // The other account sees this one's the same way.
    EXPECT_TRUE(manager->IsOtherAccountsPicture(u"alice@example.org"_s, guid(5)));

    // Moving the own portrait on keeps a former picture that another account records.
    ASSERT_TRUE(WriteFile(custom + guid(2), JpegBytes(Qt::green)));
    ASSERT_TRUE(manager->SetOwnPortraitFile(true, kAccount, guid(2)));
    // Choosing a new custom portrait deletes the former copy when nobody else records it; here
    // Carol's record prevents that.
    manager->SetOwnPortrait(true, kAccount, program + u"picked.jpg"_s);
    EXPECT_NE(QFileInfo(manager->GetOwnPortraitFile(kAccount)).fileName(), guid(2));
    EXPECT_TRUE(QFileInfo::exists(custom + guid(2)));
}

TEST_F(FaceImageMgrTest, RefreshReachesEveryControlAndDropsTheGoneOnes)
{
    auto manager = Make();
    QLabel first;
    auto* gone = new QLabel;
    manager->AttachOwnPortrait(&first);
    manager->AttachOwnPortrait(&first);
    manager->AttachOwnPortrait(gone);
    ASSERT_EQ(manager->OwnImages().size(), 2u);
    // A control may be deleted while it is still attached; the next refresh must skip it and take
    // it off the list.
    delete gone;
    manager->RefreshOwnImages(program + u"Face/01.jpg"_s);
    EXPECT_FALSE(first.pixmap().isNull());
    EXPECT_EQ(manager->OwnImages().size(), 1u);

    auto* contact = new QLabel;
    manager->AttachContactPortrait(contact, kBob + u"/Vexa"_s);
    ASSERT_TRUE(manager->ContactImages().contains(kBob));
    delete contact;
    manager->RefreshContactImages(kBob, program + u"Face/01.jpg"_s);
    EXPECT_FALSE(manager->ContactImages().contains(kBob));
}

TEST_F(FaceImageMgrTest, WithoutRoomThePortraitFileIsNotWrittenAndTheUserIsTold)
{
    {
        auto manager = Make();
        manager->SetOwnPortraitFile(false, kAccount, u"01.jpg"_s);
        // The room runs out after the portrait is recorded. The picture data is refused at once
        // and the portrait file at the end of the scope, with one toast for each, hence the two
        // below.
        freeSpace = 10;
        EXPECT_FALSE(manager->SavePortraitData(u"{0f8fad5b-d9cb-469f-a165-70867728950e}.jpg"_s,
            QString::fromLatin1(JpegBytes(Qt::red).toBase64())));
    }
    EXPECT_FALSE(QFileInfo::exists(program + u"FaceSet/alice.xml"_s));
    EXPECT_EQ(toasts, QStringList(2, LangStr("RiloMain", "103_msg")));
}

TEST_F(FaceImageMgrTest, FoldersGoToTheDataFolderWhenTheProgramFolderTakesNoFiles)
{
    // A program folder below a plain file can hold nothing.
    ASSERT_TRUE(WriteFile(program + u"plain"_s, "x"));
    program += u"plain/"_s;
    auto manager = Make();
    ASSERT_NE(manager->Root(), nullptr);
    // Both kinds of file move to the user's data folder, and there is no toast because a usable
    // folder was found.
    EXPECT_EQ(manager->CustomFaceFolder(), UserDataFolder() + u"CustomFace/"_s);
    EXPECT_EQ(manager->PortraitFile(), UserDataFolder() + u"FaceSet/alice.xml"_s);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(FaceImageMgrTest, WithoutAnyUsableFolderTheManagerRecordsNothing)
{
    ASSERT_TRUE(WriteFile(program + u"plain"_s, "x"));
    program += u"plain/"_s;
    // On Linux Qt takes the data folder from XDG_DATA_HOME, so pointing it below the plain file
    // blocks the second choice too. The variable has to stay set while the manager is built and
    // used.
    test::ScopedEnv blocked("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/plain/data"_s));
    auto manager = Make();
    EXPECT_EQ(manager->Root(), nullptr);
    EXPECT_EQ(toasts, QStringList { LangStr("SelImageUnit", "012_msg") });
    EXPECT_FALSE(manager->SetOwnPortraitFile(false, kAccount, u"01.jpg"_s));
    EXPECT_FALSE(manager->Save());
}

TEST(FaceNames, GeneratedNamesAreBracedGuidsBeforeTheFirstDot)
{
    // Valid names have hex groups of 8, 4, 4, 4 and 12 digits in braces, and what follows the
    // first dot is ignored. The false ones end in a group of 11 or 13 digits, lack the braces
    // though their length still fits, use Z as a digit, or are plain built-in names.
    const std::pair<QString, bool> cases[] = {
        { u"{0F8FAD5B-D9CB-469F-A165-70867728950E}.jpg"_s, true },
        { u"{0f8fad5b-d9cb-469f-a165-70867728950e}.bmp.old"_s, true },
        { u"{0F8FAD5B-D9CB-469F-A165-70867728950E}"_s, true },
        { u"{0F8FAD5B-D9CB-469F-A165-70867728950}.jpg"_s, false },
        { u"{0F8FAD5B-D9CB-469F-A165-70867728950EE}.jpg"_s, false },
        { u"0F8FAD5B-D9CB-469F-A165-70867728950E12.jpg"_s, false },
        { u"{0F8FAD5B-D9CB-469F-A165-7086772895ZZ}.jpg"_s, false },
        { u"06.jpg"_s, false },
    };
    for (const auto& [name, generated] : cases)
        EXPECT_EQ(IsGuidFileName(name), generated) << name.toStdString();
    EXPECT_TRUE(IsGuidFileName(NewGuidName(u".jpg"_s)));
    EXPECT_NE(NewGuidName(u".jpg"_s), NewGuidName(u".jpg"_s));
}

} // namespace
} // namespace rilo
