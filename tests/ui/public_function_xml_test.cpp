/*
 * Checks loading and saving of XML files and the merging of an update file into the preferences,
 * on real files in a temporary folder. A test writes the input bytes, calls the function and
 * compares the bytes left on disk, so attribute order, line ends and untouched files all count.
 * Messages to the user are recorded by ui, and free space comes from a probe passed in, which lets
 * a test run out of room.
 */
#include "ui/public_function_xml.h"

#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "support/pref_fixture.h"
#include "support/recording_services.h"
#include "support/test_files.h"
#include "support/xml_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString kDiskFull = u"您的磁盘空间不足，请释放磁盘空间!"_s;

class XmlFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        LoadLanguageStrings(QString(), 936);
    }
    void TearDown() override { FreeLanguageStrings(); }

    QString Path(const QString& name) const { return dir.filePath(name); }
    // A failed assertion here leaves this helper but not the test that called it, which is marked
    // failed and goes on.
    void Write(const QString& name, const QByteArray& bytes) const
    {
        ASSERT_TRUE(test::WriteBytes(Path(name), bytes));
    }
    // A file that cannot be opened reads as "(missing)", which tells it apart from an empty one.
    QByteArray Read(const QString& name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
    // What the user is told when the disk is full.
    static std::vector<test::Call> DiskFullToast() { return {{u"ShowRiser"_s, {kDiskFull}}}; }
    static TFreeSpaceProbe NoSpace()
    {
        return [](const QString&) { return qint64(10); };
    }

    QTemporaryDir dir;
    test::RecordingUi ui;
};

TEST_F(XmlFileTest, LoadXmlFileGivesTheFirstElement)
{
    Write(u"a.xml"_s, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Rilo>\r\n<nick>小明</nick></Rilo>\r\n<other/>");
    const auto root = LoadXmlFile(Path(u"a.xml"_s));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), u"Rilo"_s);
    EXPECT_EQ(root->ChildText(u"nick"_s), u"小明"_s);

    Write(u"broken.xml"_s, "<Rilo><nick>open");
    EXPECT_EQ(LoadXmlFile(Path(u"broken.xml"_s)), nullptr);
    Write(u"empty.xml"_s, "");
    EXPECT_EQ(LoadXmlFile(Path(u"empty.xml"_s)), nullptr);
    EXPECT_EQ(LoadXmlFile(Path(u"missing.xml"_s)), nullptr);
    EXPECT_EQ(LoadXmlFile(dir.path()), nullptr);
}

TEST_F(XmlFileTest, SaveXmlFileWritesUtf8LinesEndedByCrLf)
{
    // The attributes go in as b, a and come out as a, b, since they are written in name order. The
    // line break inside note becomes CR LF, and one more CR LF closes the file.
    const auto root = test::XmlFixture(uR"(<Rilo b="2" a="1"><nick>小明</nick><note>one
two</note></Rilo>)"_s);
    ASSERT_TRUE(SaveXmlFile(root.get(), Path(u"out.xml"_s), &ui));
    EXPECT_EQ(Read(u"out.xml"_s), QByteArray("<Rilo a=\"1\" b=\"2\"><nick>\xE5\xB0\x8F\xE6\x98\x8E</nick><note>one\r\n"
                                             "two</note></Rilo>\r\n"));
    EXPECT_TRUE(ui.calls.IsEmpty());

    EXPECT_FALSE(SaveXmlFile(nullptr, Path(u"none.xml"_s), &ui));
    EXPECT_FALSE(SaveXmlFile(root.get(), QString(), &ui));
    EXPECT_FALSE(SaveXmlFile(root.get(), Path(u"no/such/folder/out.xml"_s), &ui));
    EXPECT_FALSE(QFile::exists(Path(u"none.xml"_s)));
    EXPECT_TRUE(ui.calls.IsEmpty());
}

TEST_F(XmlFileTest, SaveXmlFileWithoutRoomTellsTheUserAndWritesNothing)
{
    // The old content shows that the space is checked before the target is opened for writing; a
    // file truncated first would read back empty.
    Write(u"out.xml"_s, "<old/>");
    const auto root = test::XmlFixture(u"<Rilo><a>1</a></Rilo>"_s);
    EXPECT_FALSE(SaveXmlFile(root.get(), Path(u"out.xml"_s), &ui, NoSpace()));
    EXPECT_EQ(ui.calls, DiskFullToast());
    EXPECT_EQ(Read(u"out.xml"_s), QByteArray("<old/>"));
    // Twice the size must be free: the 23 bytes need more than 46.
    const auto exactly = [](qint64 free) { return [free](const QString&) { return free; }; };
    // The 23 bytes are 21 for the element and 2 for the closing CR LF. The comparison is strict,
    // so 46 is refused and 47 is enough.
    EXPECT_FALSE(SaveXmlFile(root.get(), Path(u"out.xml"_s), &ui, exactly(46)));
    EXPECT_TRUE(SaveXmlFile(root.get(), Path(u"out.xml"_s), &ui, exactly(47)));
}

class MergeUpdateTest : public XmlFileTest {
protected:
    QString Prefs() const { return Path(u"RILO.xml"_s); }
    QString Update() const { return Path(u"Update.xml"_s); }
    bool Merge(const TFreeSpaceProbe& probe = FreeDiskSpace) { return MergeUpdateFile(Prefs(), Update(), &ui, probe); }
};

TEST_F(MergeUpdateTest, AddsModifiesAndCopiesWithoutTheFlag)
{
    Write(u"RILO.xml"_s,
        "<Rilo><auto_away>1</auto_away><servers><server>a.net</server></servers>"
        "<font_name size=\"9\" style=\"0\">宋体</font_name><away_status>离开</away_status></Rilo>");
    // An added server is appended unless its trimmed text is there already, as a.net is. A
    // modified font_name takes the new text and style, gains weight and keeps size 9; the empty
    // away_status loses its text. The unknown flag on auto_away leaves both its value and its
    // attributes alone. The portal is copied with its loose text, and f is dropped at every depth.
    Write(u"Update.xml"_s,
        "<Rilo f=\"mod\">\n"
        "  <servers><server f=\"add\">b.net</server><server f=\"add\"> a.net </server></servers>\n"
        "  <font_name f=\"mod\" style=\"1\" weight=\"bold\">Noto Sans</font_name>\n"
        "  <away_status f=\"mod\"/>\n"
        "  <auto_away f=\"other\" note=\"kept out\">0</auto_away>\n"
        "  <portal f=\"add\" kind=\"web\"><url f=\"mod\">http://127.0.0.1/</url>text<x f=\"add\"/></portal>\n"
        "</Rilo>");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(Read(u"RILO.xml"_s),
        QByteArray("<Rilo><auto_away>1</auto_away><servers><server>a.net</server><server>b.net</server></servers>"
                   "<font_name size=\"9\" style=\"1\" weight=\"bold\">Noto Sans</font_name><away_status/>"
                   "<portal kind=\"web\"><url>http://127.0.0.1/</url>text<x/></portal></Rilo>\r\n"));
    EXPECT_FALSE(QFile::exists(Update()));
    EXPECT_TRUE(ui.calls.IsEmpty());
}

TEST_F(MergeUpdateTest, AddedEntryIsCopiedWholeAndLeavesTheOthersAlone)
{
    Write(u"RILO.xml"_s, "<Rilo><group>Family<opt>0</opt></group></Rilo>");
    // An entry counts as present when its name and own text match; its children are not compared.
    // Friends is new and comes in whole, with the unflagged extra. Family exists, so that entry is
    // skipped and its opt stays 0, even though the child is flagged mod with 2.
    Write(u"Update.xml"_s,
        "<Rilo><group f=\"add\">Friends<opt f=\"mod\">1</opt><extra/></group>"
        "<group f=\"add\">Family<opt f=\"mod\">2</opt></group></Rilo>");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(Read(u"RILO.xml"_s),
        QByteArray("<Rilo><group>Family<opt>0</opt></group><group>Friends<opt>1</opt><extra/></group></Rilo>\r\n"));
}

TEST_F(MergeUpdateTest, ModifiedElementsMergeTheirChildren)
{
    Write(u"RILO.xml"_s, "<Rilo><window><main left=\"1\" top=\"2\"/></window></Rilo>");
    // main takes left 5 and keeps top, which the update does not name. chat is not in the
    // preferences yet, so modifying it creates it.
    Write(u"Update.xml"_s, "<Rilo><window f=\"mod\"><main f=\"mod\" left=\"5\"/><chat f=\"mod\" left=\"3\"/></window></Rilo>");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(Read(u"RILO.xml"_s),
        QByteArray("<Rilo><window><main left=\"5\" top=\"2\"/><chat left=\"3\"/></window></Rilo>\r\n"));
}

TEST_F(MergeUpdateTest, EmptyUpdateIsDeletedWithoutRewritingThePreferences)
{
    // The plain line feeds give a rewrite away: a save would turn them into CR LF and change these
    // bytes.
    const QByteArray prefs = "<Rilo>\n  <nick>me</nick>\n</Rilo>\n";
    Write(u"RILO.xml"_s, prefs);
    Write(u"Update.xml"_s, "<Rilo/>");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(Read(u"RILO.xml"_s), prefs);
    EXPECT_FALSE(QFile::exists(Update()));
}

TEST_F(MergeUpdateTest, UpdateStaysWhenTheMergeCannotBeDone)
{
    const QByteArray update = "<Rilo><nick f=\"mod\">new</nick></Rilo>";
    struct TCase {
        const char* name;
        QByteArray prefs; // empty: no preferences file
        QByteArray update;
        bool noSpace;
    };
    // In each row the update keeps its exact bytes, so a later run can try again, and the
    // preferences stay as they were.
    const TCase cases[] = {
        {"preferences cannot be parsed", "<Rilo><nick>", update, false},
        {"no preferences file", {}, update, false},
        {"update cannot be parsed", "<Rilo><nick>old</nick></Rilo>", "<Rilo><nick f=", false},
        {"no room to save", "<Rilo><nick>old</nick></Rilo>", update, true},
    };
    for (const TCase& c : cases) {
        // Drops the file of the row before, which the row without preferences would otherwise
        // find.
        QFile::remove(Prefs());
        if (!c.prefs.isEmpty())
            Write(u"RILO.xml"_s, c.prefs);
        Write(u"Update.xml"_s, c.update);
        ui.calls.Clear();
        EXPECT_FALSE(Merge(c.noSpace ? NoSpace() : TFreeSpaceProbe(FreeDiskSpace))) << c.name;
        EXPECT_EQ(Read(u"Update.xml"_s), c.update) << c.name;
        EXPECT_EQ(Read(u"RILO.xml"_s), c.prefs.isEmpty() ? QByteArray("(missing)") : c.prefs) << c.name;
        EXPECT_EQ(ui.calls, c.noSpace ? DiskFullToast() : std::vector<test::Call>()) << c.name;
    }
    QFile::remove(Update());
    EXPECT_FALSE(Merge());
}

class MergeAtStartTest : public test::PrefFixture {};

TEST_F(MergeAtStartTest, MergedValuesAreTheOnesTheClientStartsWith)
{
    auto prefs = Open();
    prefs->SetString(u"font_name"_s, u"宋体"_s);
    prefs->SetBool(u"auto_away"_s, true);
    // The controller is gone before the merge edits its file, and the second Open reads the merged
    // file afresh.
    prefs.reset();
    const QString updateFile = programFolder + u"Rilo/Update.xml"_s;
    ASSERT_TRUE(test::WriteBytes(updateFile,
        "<Rilo><font_name f=\"mod\">Noto Sans</font_name><font_size f=\"mod\">12</font_size></Rilo>"));
    ASSERT_TRUE(MergeUpdateFile(prefsFile, updateFile, nullptr));
    prefs = Open();
    EXPECT_EQ(prefs->GetString(u"font_name"_s), u"Noto Sans"_s);
    EXPECT_EQ(prefs->GetInt(u"font_size"_s), 12);
    EXPECT_TRUE(prefs->GetBool(u"auto_away"_s));
}

} // namespace
} // namespace rilo
