/*
 * Tests unpacking a package into the program folder and moving a staging folder's files into
 * place. An extractor is opened, given an output folder, and then either stepped entry by entry or
 * run over the whole archive with ExtractAll. Entry names are checked both ahead of time and again
 * when an entry is written. MoveFolderTree sets old files aside in a folder named after the
 * staging folder plus ".replaced", and puts them back if a move fails or an earlier run was cut
 * short.
 */
#include "updater/launcher/zip_extractor.h"

#include "package_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utility>

using namespace rilo;
using namespace rilo::test;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

class ZipExtractorTest : public ::testing::Test {
protected:
    // Opens an archive of the entries with the program folder as output folder.
    void OpenArchive(const std::vector<ZipFixtureEntry>& entries)
    {
        // A failed ASSERT leaves only this helper, and the calling test runs on. It also requires
        // the function to return void.
        ASSERT_TRUE(WriteZip(package_, entries));
        ASSERT_TRUE(extractor_.Open(package_));
        ASSERT_TRUE(extractor_.SetOutputFolder(program_));
    }
    QString Installed(const QString& name) const { return program_ + u'/' + name; }

    // The paths are built from folder_, so it has to be declared first. Members are destroyed in
    // reverse order, which ends the extractor before the folder with its archive is deleted.
    QTemporaryDir folder_;
    QString package_ = folder_.path() + u"/update.rilo"_s;
    QString program_ = folder_.path() + u"/program"_s;
    CZipExtractor extractor_;
};

} // namespace

TEST(ZipEntryNames, NamesThatCouldLeaveTheFolderAreRefused)
{
    // A name is refused when ".." is a whole path part, so "a..b" and "..pkg" pass. Backslashes
    // separate parts just as slashes do. "pkg//etc/passwd" is refused because dropping its first
    // folder would leave the absolute "/etc/passwd".
    const struct {
        QString name;
        bool safe;
    } cases[] = {
        { u"pkg/Rilomain"_s, true },
        { u"pkg/Skins/a.bmp"_s, true },
        { u"pkg/Skins/"_s, true },
        { u"top.txt"_s, true },
        { u"pkg/a..b"_s, true },
        { u"..pkg/a"_s, true },
        { u"../a"_s, false },
        { u"pkg/../../a"_s, false },
        { u"pkg/.."_s, false },
        { u"pkg\\..\\..\\a"_s, false },
        { u"/etc/passwd"_s, false },
        { u"\\etc\\passwd"_s, false },
        { u"C:/Windows/a.dll"_s, false },
        { u"c:a.dll"_s, false },
        { u"pkg//etc/passwd"_s, false },
        { u""_s, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(CZipExtractor::IsSafeEntryName(c.name), c.safe);
    }
}

TEST_F(ZipExtractorTest, ACheckOfTheNamesFindsAnUnsafeEntryAmongSafeOnes)
{
    OpenArchive({ { "pkg/a.txt", "a" }, { "pkg/../../evil", "x" }, { "pkg/b.txt", "b" } });
    QString refused;
    EXPECT_FALSE(extractor_.CheckEntryNames(&refused));
    EXPECT_EQ(refused, u"pkg/../../evil"_s);
    // Even asked directly, the unsafe entry is not written anywhere.
    ASSERT_TRUE(extractor_.GotoFirstEntry());
    // Steps to the second entry, the unsafe one.
    ASSERT_TRUE(extractor_.GotoNextEntry());
    EXPECT_EQ(extractor_.ExtractEntry({}, false), CZipExtractor::TEntryResult::Failed);
    // Where the name would lead from the program folder: without "pkg" it is "../../evil", two
    // levels up.
    EXPECT_FALSE(QFile::exists(folder_.path() + u"/../evil"_s));
    EXPECT_FALSE(QFile::exists(Installed(u"evil"_s)));
}

TEST_F(ZipExtractorTest, FilesLandWithoutTheirFirstFolderWithTheEntriesTimesAndModes)
{
    // The second is even because ZIP times have steps of two seconds; an odd one would not come
    // back equal.
    const quint32 time = DosDateTime(2023, 11, 6, 8, 49, 36);
    OpenArchive({
        { "pkg/Rilomain", "client program", time, 0100755 },
        { "pkg/Skins/Default/a.bmp", QByteArray(5000, 'b'), DosDateTime(2020, 1, 2, 3, 4, 6) },
        { "pkg/Empty/", {}, time, 0, true },
        { "top.txt", "not installed" },
    });
    // Counts all entries, the folder and the file that is not installed included.
    EXPECT_EQ(extractor_.GetEntryCount(), 4);
    quint64 notified = 0;
    // Progress arrives as the size of each block, not as a running total, and has to be added up
    // by the receiver. At 2048 bytes at most, the 5000-byte picture takes three calls or more.
    extractor_.SetNotifyWindow([&](quint32 bytes) {
        EXPECT_LE(bytes, 2048u);
        notified += bytes;
    });

    QStringList failed;
    // A file outside any folder is passed over without counting as a failure, so the result is
    // still true with top.txt in the archive.
    EXPECT_TRUE(extractor_.ExtractAll(false, &failed));
    EXPECT_TRUE(failed.isEmpty());

    EXPECT_EQ(ReadBytes(Installed(u"Rilomain"_s)), "client program");
    EXPECT_EQ(ReadBytes(Installed(u"Skins/Default/a.bmp"_s)), QByteArray(5000, 'b'));
    EXPECT_FALSE(QFile::exists(Installed(u"top.txt"_s)));
    EXPECT_FALSE(QFile::exists(Installed(u"pkg/Rilomain"_s)));
    // A folder entry is made under its whole name.
    EXPECT_TRUE(QFileInfo(Installed(u"pkg/Empty"_s)).isDir());
    // 14 bytes of "client program" and 5000 of the picture. The 13 bytes of top.txt are not
    // reported, since it is never unpacked.
    EXPECT_EQ(notified, 14u + 5000u);

    EXPECT_EQ(QFileInfo(Installed(u"Rilomain"_s)).lastModified(),
        QDateTime(QDate(2023, 11, 6), QTime(8, 49, 36), Qt::LocalTime));
    EXPECT_EQ(QFileInfo(Installed(u"Skins/Default/a.bmp"_s)).lastModified(),
        QDateTime(QDate(2020, 1, 2), QTime(3, 4, 6), Qt::LocalTime));
    EXPECT_TRUE(QFileInfo(Installed(u"Rilomain"_s)).isExecutable());
    // This entry carries no mode, so the file must not become executable.
    EXPECT_FALSE(QFileInfo(Installed(u"Skins/Default/a.bmp"_s)).isExecutable());
}

TEST_F(ZipExtractorTest, AnExistingFileIsReplacedWhole)
{
    // Much longer than the new content, so any old bytes left behind the new three would show.
    ASSERT_TRUE(WriteBytes(Installed(u"conupdate.cfg"_s), QByteArray(10000, 'o')));
    OpenArchive({ { "pkg/conupdate.cfg", "new" } });
    EXPECT_TRUE(extractor_.ExtractAll(false));
    EXPECT_EQ(ReadBytes(Installed(u"conupdate.cfg"_s)), "new");
}

TEST_F(ZipExtractorTest, AnEntryThatCannotBeWrittenFailsTheWholeAndLeavesNoPartialFile)
{
    // A folder stands where the file goes.
    ASSERT_TRUE(QDir().mkpath(Installed(u"Skins/a.bmp"_s)));
    OpenArchive({ { "pkg/first.txt", "1" }, { "pkg/Skins/a.bmp", "picture" }, { "pkg/last.txt", "3" } });

    QStringList failed;
    // One failure does not stop the run: last.txt, which follows the blocked entry, is still
    // written, but the overall result is false and the list names the entry in full.
    EXPECT_FALSE(extractor_.ExtractAll(false, &failed));
    EXPECT_EQ(failed, QStringList { u"pkg/Skins/a.bmp"_s });
    EXPECT_TRUE(QFileInfo(Installed(u"Skins/a.bmp"_s)).isDir());
    EXPECT_EQ(ReadBytes(Installed(u"last.txt"_s)), "3");
    // Hidden files are listed too, so a temporary file under a dot name would be found.
    EXPECT_TRUE(QDir(Installed(u"Skins"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ZipExtractorTest, AnEntryGoesUnderANewNameAndItsContentReadsInMemory)
{
    OpenArchive({ { "pkg/readme.txt", "r" }, { "pkg/Conupdate.CFG", "<upcontrol>notes</upcontrol>" } });
    // The extension is compared without regard to case, so "cfg" finds "Conupdate.CFG" and
    // readme.txt is skipped.
    ASSERT_TRUE(extractor_.GotoFirstEntry(u"cfg"_s));
    ZipEntryInfo info;
    ASSERT_TRUE(extractor_.GetEntryInfo(info));
    EXPECT_EQ(info.Name, u"pkg/Conupdate.CFG"_s);
    EXPECT_EQ(info.UncompressedSize, 28u);
    EXPECT_FALSE(info.IsFolder);
    // Reads only the first 11 of the 28 bytes. The extraction below still writes all of them, so a
    // partial read must not use up the entry.
    EXPECT_EQ(extractor_.ReadEntry(11), "<upcontrol>");

    EXPECT_EQ(extractor_.ExtractEntry(program_, false, u"conupdateshow.cfg"_s),
        CZipExtractor::TEntryResult::Extracted);
    EXPECT_EQ(ReadBytes(Installed(u"conupdateshow.cfg"_s)), "<upcontrol>notes</upcontrol>");
    // The filter applies from the current entry onwards, and no further cfg entry follows.
    EXPECT_FALSE(extractor_.GotoNextEntry(u"cfg"_s));
}

TEST_F(ZipExtractorTest, WhatIsNoArchiveDoesNotOpenAndAClosedExtractorDoesNothing)
{
    // Starts with the letters of a ZIP signature but has none of the records an archive needs.
    ASSERT_TRUE(WriteBytes(package_, "PK but not really"));
    EXPECT_FALSE(extractor_.Open(package_));
    EXPECT_FALSE(extractor_.Open({}));
    EXPECT_EQ(extractor_.GetEntryCount(), 0);
    EXPECT_FALSE(extractor_.GotoFirstEntry());
    EXPECT_FALSE(extractor_.ExtractAll(false));

    // A plain file at the path cannot serve as output folder.
    ASSERT_TRUE(WriteBytes(folder_.path() + u"/file"_s));
    EXPECT_FALSE(extractor_.SetOutputFolder(folder_.path() + u"/file"_s));
}

// The staging folder's files move in all together or not at all: a move that fails after
// others leaves the old files, removes the new ones and the folders made for them, and the
// new files wait in the staging folder again.
TEST(MoveFolderTree, AMoveThatFailsPutsEverythingBack)
{
    QTemporaryDir root;
    const QString staging = root.path() + u"/installing"_s;
    const QString program = root.path() + u"/program"_s;
    // Covers the different cases in one tree: a.txt and d.txt replace old files, b/new.txt needs a
    // new folder, and c.txt will be blocked.
    for (const auto& [name, bytes] : { std::pair { "a.txt", "new a" }, std::pair { "b/new.txt", "new b" },
             std::pair { "c.txt", "new c" }, std::pair { "d.txt", "new d" } })
        ASSERT_TRUE(WriteBytes(staging + u'/' + QString::fromLatin1(name), bytes));
    ASSERT_TRUE(WriteBytes(program + u"/a.txt"_s, "old a"));
    ASSERT_TRUE(WriteBytes(program + u"/d.txt"_s, "old d"));
    // c.txt cannot go in: a folder stands in its place.
    ASSERT_TRUE(QDir().mkpath(program + u"/c.txt/inside"_s));

    QStringList failed;
    EXPECT_FALSE(MoveFolderTree(staging, program, &failed));

    // Names only the file that could not go in, relative to the staging folder, not the ones that
    // were put back.
    EXPECT_EQ(failed, QStringList { u"c.txt"_s });
    EXPECT_EQ(ReadBytes(program + u"/a.txt"_s), "old a");
    EXPECT_EQ(ReadBytes(program + u"/d.txt"_s), "old d");
    // The folder made for b/new.txt has to go as well, not just the file in it.
    EXPECT_FALSE(QFileInfo::exists(program + u"/b"_s));
    EXPECT_TRUE(QFileInfo(program + u"/c.txt/inside"_s).isDir());
    EXPECT_EQ(ReadBytes(staging + u"/a.txt"_s), "new a");
    EXPECT_EQ(ReadBytes(staging + u"/b/new.txt"_s), "new b");
    EXPECT_FALSE(QFileInfo::exists(staging + u".replaced"_s));

    // With the way clear it all goes in, and nothing of the old files stays behind.
    ASSERT_TRUE(QDir(program + u"/c.txt"_s).removeRecursively());
    failed.clear();
    // Works with the same staging folder because the failed run returned every new file to it.
    EXPECT_TRUE(MoveFolderTree(staging, program, &failed));
    EXPECT_TRUE(failed.isEmpty());
    // The first letter of each name completes the expected content: "b/new.txt" gives "new b".
    for (const char* name : { "a.txt", "b/new.txt", "c.txt", "d.txt" })
        EXPECT_EQ(ReadBytes(program + u'/' + QString::fromLatin1(name)), "new " + QByteArray(name, 1)) << name;
    EXPECT_FALSE(QFileInfo::exists(staging + u".replaced"_s));
    // Only files are looked for; emptied subfolders may remain.
    EXPECT_TRUE(QDir(staging).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// An installation cut short (the program ended half way) left old files aside: they go back
// before the next one starts, and are not lost.
TEST(MoveFolderTree, OldFilesLeftAsideByAnInstallationCutShortGoBackFirst)
{
    QTemporaryDir root;
    const QString staging = root.path() + u"/installing"_s;
    const QString program = root.path() + u"/program"_s;
    ASSERT_TRUE(WriteBytes(program + u"/a.txt"_s, "new a of the cut run"));
    // Stands for the state after a cut run: the old a.txt is set aside while the new one is
    // already in the program folder.
    ASSERT_TRUE(WriteBytes(staging + u".replaced/a.txt"_s, "old a"));
    ASSERT_TRUE(WriteBytes(staging + u".replaced/Skins/b.bmp"_s, "old b"));
    ASSERT_TRUE(WriteBytes(staging + u"/c.txt"_s, "new c"));
    // The new run fails too: everything old is in place afterwards.
    ASSERT_TRUE(QDir().mkpath(program + u"/c.txt/inside"_s));

    // The set-aside files are restored before the new move begins, so they are back in place
    // although this run fails.
    EXPECT_FALSE(MoveFolderTree(staging, program));

    // The old file replaced the one the cut run had put there.
    EXPECT_EQ(ReadBytes(program + u"/a.txt"_s), "old a");
    // The program folder had no Skins folder, so restoring also has to create missing folders.
    EXPECT_EQ(ReadBytes(program + u"/Skins/b.bmp"_s), "old b");
    EXPECT_FALSE(QFileInfo::exists(staging + u".replaced"_s));
}
