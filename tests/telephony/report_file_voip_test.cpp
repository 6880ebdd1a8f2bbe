/*
 * Runs a report spool through saves and loads in a temporary folder, checking the exact bytes on
 * disk, the day each record is filed under, what a load leaves out and when a save throws. The
 * tests fill a TXMLReportFile_VOIP with AddItem or Load, then look at Items() or at the file
 * itself. A second object on the same name shows what really reached the disk, since records pass
 * between objects only through Save and Load. A fixed present moment keeps the age limits
 * independent of today's date.
 */
#include "telephony/report_file_voip.h"

#include "platform/system_text.h"
#include "support/code_page_scope.h"
#include "support/current_folder.h"
#include "telephony/telephony_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0, 0));

class ReportFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The "Report" folder is not made here, so a test can start without it or put something
        // else in its place.
        fileName = dir.filePath(u"Report/VOIPReport.xml"_s);
    }

    // Gives an object that holds no records until AddItem or Load is called, even when the file
    // already exists. The tests rely on this: saving a fresh object deletes the spool instead of
    // writing it back.
    TXMLReportFile_VOIP MakeFile(int keepDays) const
    {
        return TXMLReportFile_VOIP(fileName, keepDays, [] { return kNow; });
    }

    // Ids of the records in day order, then record order, as "date:id".
    static std::vector<QString> Contents(const TXMLReportFile_VOIP& file)
    {
        std::vector<QString> out;
        const TReportInfoList_VOIP& days = file.Items();
        for (int d = 0; d < days.Count(); ++d) {
            const TReportInfoListOfOneDay_VOIP* day = days.Objects(d);
            for (int r = 0; r < day->Count(); ++r)
                out.push_back(day->Date + u':' + day->Objects(r)->Id);
        }
        return out;
    }

    test::CodePageScope codePage{936};
    QTemporaryDir dir;
    QString fileName;
};

TEST_F(ReportFileTest, SavesOneCodePageLineEndedByCrLf)
{
    TXMLReportFile_VOIP file = MakeFile(7);
    auto first = test::MakeRecord(u"{A}"_s, u"2026-03-08 23:59:59"_s);
    first->username = u"张三"_s;
    first->calledid = u"a<b&c"_s;
    auto second = test::MakeRecord(u"{B}"_s, u"2026-03-07 08:00:00"_s);
    // A negative time has to survive the round trip, and the null code below must still give an
    // empty field, not a missing one.
    second->time = -2;
    second->code = QString();
    ASSERT_TRUE(file.AddItem(*first));
    ASSERT_TRUE(file.AddItem(*second));
    file.Save(); // the folder "Report" does not exist yet

    // Days stand in the order they were added, so 8 March comes before 7 March. In code page 936
    // the two characters of the user name take four bytes, D5 C5 and C8 FD. The last hex escape
    // ends only because "<" follows it; a hex digit there would be read as part of the escape.
    const QByteArray expected =
        "<rilovoipinfo>"
        "<info date=\"2026-03-08\"><item>"
        "<field type=\"id\">{A}</field><field type=\"callid\">10001</field>"
        "<field type=\"calledid\">a&lt;b&amp;c</field><field type=\"username\">\xD5\xC5\xC8\xFD</field>"
        "<field type=\"ipaddr\">127.0.0.9</field><field type=\"siptype\">brenvar</field>"
        "<field type=\"starttime\">2026-03-08 23:59:59</field><field type=\"time\">37</field>"
        "<field type=\"callstatus\">1</field><field type=\"code\">5,101,8,9,</field>"
        "<field type=\"keyid\">rilo</field>"
        "</item></info>"
        "<info date=\"2026-03-07\"><item>"
        "<field type=\"id\">{B}</field><field type=\"callid\">10001</field>"
        "<field type=\"calledid\">862088880000</field><field type=\"username\">sip10001</field>"
        "<field type=\"ipaddr\">127.0.0.9</field><field type=\"siptype\">brenvar</field>"
        "<field type=\"starttime\">2026-03-07 08:00:00</field><field type=\"time\">-2</field>"
        "<field type=\"callstatus\">1</field><field type=\"code\"></field>"
        "<field type=\"keyid\">rilo</field>"
        "</item></info>"
        "</rilovoipinfo>\r\n";
    EXPECT_EQ(test::ReadBytes(fileName), expected);
    // Written through a temporary file that was renamed: nothing else is left in the folder.
    EXPECT_EQ(QDir(QFileInfo(fileName).absolutePath()).entryList(QDir::Files), QStringList{u"VOIPReport.xml"_s});

    TXMLReportFile_VOIP reloaded = MakeFile(7);
    reloaded.Load();
    ASSERT_EQ(reloaded.Items().RecordCount(), 2);
    const TReportInfo_VOIP& back = *reloaded.Items().Objects(0)->Objects(0);
    EXPECT_EQ(back.username, u"张三"_s);
    EXPECT_EQ(back.calledid, u"a<b&c"_s);
    EXPECT_EQ(reloaded.Items().Objects(1)->Objects(0)->time, -2);
}

TEST_F(ReportFileTest, RecordsGoToTheDayOfTheirStartTime)
{
    TXMLReportFile_VOIP file = MakeFile(7);
    EXPECT_TRUE(file.AddItem(*test::MakeRecord(u"{A}"_s, u"2026-03-07 10:00:00"_s)));
    EXPECT_TRUE(file.AddItem(*test::MakeRecord(u"{B}"_s, u"2026-03-08 10:00:00"_s)));
    // Single-digit month, day and hour and absent seconds are accepted, and the day is still named
    // 2026-03-07, so {C} joins {A}.
    EXPECT_TRUE(file.AddItem(*test::MakeRecord(u"{C}"_s, u"2026-3-7 1:00"_s)));
    EXPECT_FALSE(file.AddItem(*test::MakeRecord(u"{D}"_s, u"7 March 2026"_s)));
    EXPECT_FALSE(file.AddItem(*test::MakeRecord(u"{E}"_s, QString())));
    // The same id again on its day replaces the earlier copy.
    auto again = test::MakeRecord(u"{A}"_s, u"2026-03-07 11:00:00"_s);
    again->time = 99;
    EXPECT_TRUE(file.AddItem(*again));

    // The new {A} takes the old one's place ahead of {C}; it is not moved to the end of the day.
    EXPECT_EQ(Contents(file), (std::vector<QString>{u"2026-03-07:{A}"_s, u"2026-03-07:{C}"_s, u"2026-03-08:{B}"_s}));
    EXPECT_EQ(file.Items().Objects(0)->Objects(0)->time, 99);
}

// A record in the spool's own form.
QString Item(const QString& id, const QString& starttime, const QString& extra = QString())
{
    // Values are pasted in without escaping, so callers must not pass "<" or "&" in an id or start
    // time. Fields such as callid are absent, and a load has to accept that.
    return u"<item><field type=\"id\">"_s + id + u"</field><field type=\"starttime\">"_s + starttime
           + u"</field><field type=\"username\">李四</field>"_s + extra + u"</item>"_s;
}

TEST_F(ReportFileTest, LoadDropsDaysAsOldAsKeepDaysAndUnreadableRecords)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    // {SEVEN} starts only 6 days and 13 hours before kNow, yet it must go: age is counted from the
    // day, 10 - 3 = 7, not from the hour of the call.
    const QString text =
        u"<rilovoipinfo>"_s
        + u"<info date=\"2026-03-02\">"_s + Item(u"{EIGHT}"_s, u"2026-03-02 09:00:00"_s) + u"</info>"_s
        + u"<info date=\"2026-03-03\">"_s + Item(u"{SEVEN}"_s, u"2026-03-03 23:00:00"_s) + u"</info>"_s
        + u"<info date=\"2026-03-04\">"_s + Item(u"{SIX}"_s, u"2026-03-04 09:00:00"_s) + u"</info>"_s
        + u"<info date=\"someday\">"_s + Item(u"{BADDATE}"_s, u"2026-03-09 09:00:00"_s) + u"</info>"_s
        + u"<info date=\"2026-03-09\">"_s
        + Item(u"{BADSTART}"_s, u"soon"_s)
        + Item(u"{ODD}"_s, u"2026-03-10 01:00:00"_s,
               u"<field type=\"time\">12x</field><field type=\"colour\">red</field><other>x</other>"_s)
        + Item(u"{TIMED}"_s, u"2026-03-09 10:00:00"_s, u"<field type=\"time\"> 42 </field>"_s)
        + u"</info></rilovoipinfo>\r\n"_s;
    ASSERT_TRUE(test::WriteBytes(fileName, WideToCodePage(text, 936)));

    TXMLReportFile_VOIP file = MakeFile(7);
    file.Load();
    // Eight and seven whole days old are gone, six is kept; a record goes under its start day.
    EXPECT_EQ(Contents(file),
              (std::vector<QString>{u"2026-03-04:{SIX}"_s, u"2026-03-10:{ODD}"_s, u"2026-03-09:{TIMED}"_s}));
    // Index 1 is 10 March, because days keep the order in which their first record arrived. "12x"
    // is not wholly a number, so time stays 0, while the unknown field and element are passed over
    // without losing the record.
    const TReportInfo_VOIP& odd = *file.Items().Objects(1)->Objects(0);
    EXPECT_EQ(odd.time, 0);
    EXPECT_EQ(odd.username, u"李四"_s);
    // Blanks around a number are allowed.
    EXPECT_EQ(file.Items().Objects(2)->Objects(0)->time, 42);

    // Without a keep-days limit no day is dropped for its date.
    TXMLReportFile_VOIP all = MakeFile(0);
    all.Load();
    // Of the seven records only {BADSTART} is lost, as it has no start day to be filed under.
    // {BADDATE} now stays: its unreadable day date matters only when there is a limit to hold it
    // against.
    EXPECT_EQ(all.Items().RecordCount(), 6);
}

TEST_F(ReportFileTest, AMissingOrUnreadableFileLoadsNothing)
{
    TXMLReportFile_VOIP missing = MakeFile(7);
    missing.Load();
    EXPECT_EQ(missing.Items().Count(), 0);

    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    for (const QByteArray& bytes : {QByteArray("not xml at all"), QByteArray("<rilovoipinfo><info date="),
                                    QByteArray("\xff\xfe\x00<")}) {
        ASSERT_TRUE(test::WriteBytes(fileName, bytes));
        TXMLReportFile_VOIP file = MakeFile(7);
        file.Load();
        // The bytes are shown as hex because they may not be printable.
        EXPECT_EQ(file.Items().RecordCount(), 0) << bytes.toHex().constData();
    }
}

TEST_F(ReportFileTest, SavingNothingDeletesTheFile)
{
    TXMLReportFile_VOIP file = MakeFile(7);
    ASSERT_TRUE(file.AddItem(*test::MakeRecord(u"{A}"_s, u"2026-03-07 10:00:00"_s)));
    file.Save();
    // Without this check the deletion below could pass with no file ever written.
    ASSERT_TRUE(QFileInfo::exists(fileName));

    TXMLReportFile_VOIP empty = MakeFile(7);
    empty.Save();
    EXPECT_FALSE(QFileInfo::exists(fileName));
    empty.Save(); // nothing there: still fine
    EXPECT_FALSE(QFileInfo::exists(fileName));
}

TEST_F(ReportFileTest, SaveReportsWhatItCannotWriteOrDelete)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    struct Case {
        // Names the case in the trace of a failure.
        const char* name;
        std::function<bool()> block; // puts something in the way
        // Chooses the path through Save: with a record it has to write, without one it has to
        // delete.
        bool withRecord;
    };
    const Case cases[] = {
        {"the folder is a file", [&] { return test::WriteBytes(folder, "x"); }, true},
        {"the spool is a folder", [&] { return QDir().mkpath(fileName); }, true},
        {"nothing to write but the spool is a folder that is not empty",
         [&] { return QDir().mkpath(fileName + u"/inside"_s); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous round left. "Report" may be a plain file or a folder, and each
        // of these two calls deals with one of them, so their results are not checked.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(c.block());
        TXMLReportFile_VOIP file = MakeFile(7);
        if (c.withRecord) {
            ASSERT_TRUE(file.AddItem(*test::MakeRecord(u"{A}"_s, u"2026-03-07 10:00:00"_s)));
        }
        EXPECT_THROW(file.Save(), std::runtime_error);
    }
}

// A spool without a data folder has an empty or relative name: it reads nothing and writes
// nothing, so the working folder stays untouched.
TEST_F(ReportFileTest, AFileWithoutAPlaceNeitherReadsNorWrites)
{
    // Makes the relative name "Report/VOIPReport.xml" point at the real spool, so resolving it by
    // mistake would show up as a loaded record or a changed file.
    std::optional<test::ScopedCurrentFolder> current(dir.path());
    ASSERT_TRUE(current->Entered());
    {
        TXMLReportFile_VOIP placed = MakeFile(0);
        ASSERT_TRUE(placed.AddItem(*test::MakeRecord(u"{A}"_s, u"2026-03-07 10:00:00"_s)));
        placed.Save();
    }
    const QByteArray before = test::ReadBytes(fileName);
    // Comparing two empty reads at the end would prove nothing.
    ASSERT_FALSE(before.isEmpty());

    for (const QString& name : { QString(), u"Report/VOIPReport.xml"_s, u"Other/VOIPReport.xml"_s }) {
        SCOPED_TRACE(name.toStdString());
        // No keep-days limit, so an empty load cannot be put down to {A} being too old.
        TXMLReportFile_VOIP file(name, 0, [] { return kNow; });
        EXPECT_FALSE(file.IsPlaced());
        file.Load();
        EXPECT_EQ(file.Items().RecordCount(), 0);
        file.Save(); // nothing held: nothing deleted either
        ASSERT_TRUE(file.AddItem(*test::MakeRecord(u"{B}"_s, u"2026-03-08 10:00:00"_s)));
        // A record that has nowhere to go is reported, not silently dropped.
        EXPECT_THROW(file.Save(), std::runtime_error);
    }
    current.reset();

    EXPECT_EQ(test::ReadBytes(fileName), before);
    // A folder "Other" here would mean that the third name had been written to.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Report"_s });
    EXPECT_TRUE(MakeFile(0).IsPlaced());
}

} // namespace
} // namespace rilo
