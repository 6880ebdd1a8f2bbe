/*
 * Checks helper functions for host and system names, the taskbar's edge, disk space, file sizes,
 * folder lists, dates and transfer paths. The tests are independent of each other and concentrate
 * on the borders between accepted and refused input. Where the real machine would make results
 * vary, a fixed free-space function or fake screen metrics is passed in. Failure shows in the
 * return value, as an empty text, -1 or false, and the date test also checks that the caller's
 * variable keeps its old value.
 */
#include "ui/public_function.h"

#include "support/pref_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <limits>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

TEST(PublicFunctionTest, HostToIpTextGivesTheFirstIPv4Address)
{
    EXPECT_EQ(HostToIpText(u"localhost"_s), u"127.0.0.1"_s);
    // A numeric address comes back as it is. A name with an empty part between its dots cannot be
    // resolved and gives an empty text, as an empty name does.
    EXPECT_EQ(HostToIpText(u"127.0.0.5"_s), u"127.0.0.5"_s);
    EXPECT_EQ(HostToIpText(QString()), QString());
    EXPECT_EQ(HostToIpText(u"x..y"_s), QString());
}

TEST(PublicFunctionTest, ComputerAndSystemNames)
{
    const QString name = GetComputerNameText();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 15);
    // The name is the start of the host name with its letter case kept, and at most 15 characters
    // long.
    EXPECT_TRUE(QSysInfo::machineHostName().startsWith(name));

    int code = 0;
    const QString os = GetOSVersionText(&code);
    // The code was 0 before the call, so this shows that the function really writes it.
    EXPECT_EQ(code, 255);
    EXPECT_TRUE(os.contains(QSysInfo::kernelVersion())) << os.toStdString();
}

TEST(PublicFunctionTest, TaskbarEdgeFromThePanelsPlace)
{
    struct TCase {
        const char* name;
        // The rectangle reads left, top, right, bottom, and no value means that no panel was
        // found. The results are 0 for left, 1 for top, 2 for right and 3 for bottom, which is
        // also the answer when no other edge fits.
        std::optional<TEdgeRect> panel;
        int edge;
    };
    // A 1000 x 800 screen: halves 500 and 400.
    const TCase cases[] = {
        {"no panel", std::nullopt, 3},
        {"bottom", TEdgeRect{0, 770, 1000, 800}, 3},
        {"top at the middle counts as bottom", TEdgeRect{0, 400, 1000, 800}, 3},
        {"top", TEdgeRect{0, 0, 1000, 30}, 1},
        {"left", TEdgeRect{0, 0, 60, 800}, 0},
        {"right", TEdgeRect{940, 0, 1000, 800}, 2},
        {"a panel across the middle", TEdgeRect{400, 0, 600, 800}, 3},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TaskbarEdge(c.panel, 1000, 800), c.edge) << c.name;

    // The second rectangle starts 30 pixels below the first, which leaves the room at the top and
    // so gives 1. Without metrics the answer is the same as without a panel.
    const test::FakeScreenMetrics metrics({0, 0, 1000, 800}, {0, 30, 1000, 770});
    EXPECT_EQ(GetTaskbarEdge(&metrics), 1);
    EXPECT_EQ(GetTaskbarEdge(nullptr), 3);
}

TEST(PublicFunctionTest, FreeDiskSpaceKeepsAMarginOfTheSizeAgain)
{
    const auto fixed = [](qint64 free) { return [free](const QString&) { return free; }; };
    // The free space must be more than twice the size: for 50 bytes 100 is too little and 101 is
    // enough. A size of 0 therefore still needs one free byte, and a free space of -1 is refused.
    EXPECT_FALSE(HasFreeDiskSpace(u"/data/a"_s, 50, fixed(100)));
    EXPECT_TRUE(HasFreeDiskSpace(u"/data/a"_s, 50, fixed(101)));
    EXPECT_TRUE(HasFreeDiskSpace(u"/data/a"_s, 0, fixed(1)));
    EXPECT_FALSE(HasFreeDiskSpace(u"/data/a"_s, 0, fixed(0)));
    EXPECT_FALSE(HasFreeDiskSpace(u"/data/a"_s, 0, fixed(-1)));
    // Sizes from peers: negative, or so large that twice them passes the 64-bit limit.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    EXPECT_FALSE(HasFreeDiskSpace(u"/data/a"_s, -1, fixed(most)));
    EXPECT_FALSE(HasFreeDiskSpace(u"/data/a"_s, std::numeric_limits<qint64>::min(), fixed(most)));
    // Half the limit plus one is 2^62, and twice that is 2^63, one more than a signed 64-bit
    // number holds. Doubling must not wrap round to a negative need that any disk would meet.
    EXPECT_FALSE(HasFreeDiskSpace(u"/data/a"_s, most / 2 + 1, fixed(most)));
    EXPECT_FALSE(HasFreeDiskSpace(u"/data/a"_s, most, fixed(most)));
    // Twice this size is 2^63 - 4, still below the free space, so the largest sizes are not
    // refused wholesale.
    EXPECT_TRUE(HasFreeDiskSpace(u"/data/a"_s, most / 2 - 1, fixed(most)));

    QTemporaryDir dir;
    const qint64 free = FreeDiskSpace(dir.path());
    EXPECT_GT(free, 0);
    // A file not yet written is measured on its nearest existing folder.
    EXPECT_EQ(FreeDiskSpace(dir.filePath(u"new/deeper/file.xml"_s)) > 0, true);
    EXPECT_EQ(FreeDiskSpace(u"relative/file.xml"_s), -1);
    EXPECT_TRUE(HasFreeDiskSpace(dir.filePath(u"a.xml"_s), 10));
    // A size equal to all the free space fails because the margin would need as much again.
    EXPECT_FALSE(HasFreeDiskSpace(dir.filePath(u"a.xml"_s), free));
    EXPECT_FALSE(HasFreeDiskSpace(u"a.xml"_s, 10));
}

TEST(PublicFunctionTest, FileSizeOrMinusOne)
{
    QTemporaryDir dir;
    const QString five = dir.filePath(u"five"_s);
    ASSERT_TRUE(test::WriteBytes(five, "12345"));
    EXPECT_EQ(GetFileSizeOrMinusOne(five), 5);
    const QString empty = dir.filePath(u"empty"_s);
    ASSERT_TRUE(test::WriteBytes(empty));
    // An empty file gives 0, which callers can tell from the -1 for a missing file or a folder.
    EXPECT_EQ(GetFileSizeOrMinusOne(empty), 0);
    EXPECT_EQ(GetFileSizeOrMinusOne(dir.filePath(u"missing"_s)), -1);
    EXPECT_EQ(GetFileSizeOrMinusOne(dir.path()), -1);
}

TEST(PublicFunctionTest, ListSubfoldersAddsFolderNamesOnly)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    for (const QString& name : {u"b"_s, u"A"_s, u".hidden"_s})
        ASSERT_TRUE(root.mkdir(name));
    ASSERT_TRUE(test::WriteBytes(root.filePath(u"file.txt"_s)));

    // Starts with an entry already in the list, to show that names are appended and nothing is
    // cleared. The folders are made as b, A, .hidden but expected in sorted order, the hidden one
    // included and the file left out.
    QStringList names{u"kept"_s};
    ListSubfolders(dir.path(), names);
    EXPECT_EQ(names, (QStringList{u"kept"_s, u".hidden"_s, u"A"_s, u"b"_s}));
    QStringList none;
    ListSubfolders(root.filePath(u"missing"_s), none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(PublicFunctionTest, ParseDateTextReadsThreeGroups)
{
    // Hyphens, slashes and the Chinese date signs all separate the groups, blanks around a group
    // are ignored, and whatever follows the third group is dropped.
    const std::pair<QString, QDate> good[] = {
        {u" 2006-1-5 "_s, QDate(2006, 1, 5)},
        {u"2006/12/31"_s, QDate(2006, 12, 31)},
        {u"2006年1月5日"_s, QDate(2006, 1, 5)},
        {u"2006- 1 -5"_s, QDate(2006, 1, 5)},
        {u"2006-1-5-7"_s, QDate(2006, 1, 5)},
        {u"2004-2-29"_s, QDate(2004, 2, 29)},
    };
    for (const auto& [text, expected] : good) {
        QDate date;
        EXPECT_TRUE(ParseDateText(text, date)) << text.toStdString();
        EXPECT_EQ(date, expected) << text.toStdString();
    }
    // Blanks alone do not separate, an empty or absent group fails, and the date must exist: 2005
    // has no 29 February. Year 0, a year of five digits and a number too large for 32 bits are
    // refused as well.
    const QString bad[] = {
        u"2006 1 5"_s, u""_s, u"   "_s, u"2006--5"_s, u"2006-1"_s, u"2006-2-30"_s, u"2005-2-29"_s,
        u"0-1-1"_s, u"12345-1-1"_s, u"2006-13-1"_s, u"99999999999-1-1"_s,
    };
    for (const QString& text : bad) {
        // Starts from a recognisable date, so a failed parse that wrote to the variable would be
        // noticed.
        QDate date(1999, 9, 9);
        EXPECT_FALSE(ParseDateText(text, date)) << text.toStdString();
        EXPECT_EQ(date, QDate(1999, 9, 9)) << text.toStdString();
    }
}

class TransferPathTest : public test::PrefFixture {};

TEST_F(TransferPathTest, PutsTheNameIntoTheTransferFolder)
{
    const auto prefs = Open();
    // The folder may be set with or without a slash at its end; the result has exactly one.
    for (const QString& folder : {u"/recv"_s, u"/recv/"_s}) {
        prefs->SetString(u"xfer_path"_s, folder);
        EXPECT_EQ(GetTransferFilePath(*prefs, u"/in/a.txt"_s), u"/recv/a.txt"_s);
    }
    // The name starts after the last slash, backslash or drive colon, so "in/sub\b.txt" gives
    // b.txt. The folder setting left by the loop above still applies to these cases.
    const std::pair<QString, QString> cases[] = {
        {u"C:\\in\\a.txt"_s, u"/recv/a.txt"_s},
        {u"D:a.txt"_s, u"/recv/a.txt"_s},
        {u"in/sub\\b.txt"_s, u"/recv/b.txt"_s},
        // No separator, or only a leading one: unchanged.
        {u"a.txt"_s, u"a.txt"_s},
        {u"/a.txt"_s, u"/a.txt"_s},
        // Names that would leave the folder.
        {u"in/.."_s, QString()},
        {u"in/."_s, QString()},
        {u"in/"_s, QString()},
        {u".."_s, QString()},
        {u"/.."_s, QString()},
        {u""_s, QString()},
    };
    for (const auto& [path, result] : cases)
        EXPECT_EQ(GetTransferFilePath(*prefs, path), result) << path.toStdString();
}

} // namespace
} // namespace rilo
