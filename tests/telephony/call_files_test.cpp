/*
 * Writes recent calls and call records into a temporary folder, compares the files' exact text and
 * reads them back through the same or fresh objects. CallFilesTest hands both classes an
 * environment of lambdas that look at the fixture's fields on each call, so a test can change the
 * account or the free space midway and the next write sees it. Damaged or older files are put in
 * place with WriteAll before an object reads them. The language strings must be loaded before the
 * tests run, since notices and mode names are compared with them.
 */
#include "telephony/call_records.h"
#include "telephony/recent_calls.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "text/language_strings.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {

// GoogleTest finds this by the event's own namespace, so it has to stay outside the unnamed
// namespace below; otherwise a failed comparison prints raw bytes.
void PrintTo(const TCallRecordEvent& event, std::ostream* out)
{
    *out << '{' << event.name.toStdString() << ", " << event.mode.toStdString() << ", " << event.time.toStdString()
         << '}';
}

// Prints all six fields, the booleans as 0 or 1, so a failed comparison of two lists shows which
// field differs.
void PrintTo(const TCallerInfo& entry, std::ostream* out)
{
    *out << '{' << entry.name.toStdString() << ", " << entry.phone.toStdString() << ", " << entry.dtmf.toStdString()
         << ", " << entry.jid.toStdString() << ", " << entry.isbook << ", " << entry.iswebcard << '}';
}

namespace {

QString ReadText(const QString& fileName);

QString ReadText(const QString& fileName)
{
    return QString::fromUtf8(test::ReadBytes(fileName));
}

// Writes the bytes as given, with no check that they are valid XML, which is how the tests plant
// damaged files.
void WriteAll(const QString& fileName, const QByteArray& bytes)
{
    // Everything before the last slash: "T/Rilo/RecentCall/1.xml" gives "T/Rilo/RecentCall". QFile
    // creates no folders, so without this the open fails on a fresh temporary folder.
    QDir().mkpath(fileName.section(u'/', 0, -2));
    QFile file(fileName);
    // A failed ASSERT leaves this function alone, not the calling test, and compiles here because
    // the function returns void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// True when the project's parser reads the whole text as one element.
bool ParsesWhole(const QByteArray& bytes)
{
    TXMLTagParser parser;
    parser.ParseString(QString::fromUtf8(bytes), QString());
    // Both conditions count: no error must be reported, and exactly one element must have come
    // out.
    return parser.LastError().isEmpty() && parser.Count() == 1;
}

class CallFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLanguageStrings(QString(), 936); }
    static void TearDownTestSuite() { FreeLanguageStrings(); }

    // The lambdas hold this fixture's address, so objects built on the environment must not
    // outlive the test.
    CallFilesTest()
    {
        environment.ProgramFolder = folder.path();
        environment.UserName = [this] { return user; };
        environment.Toast = [this](const QString& text) { toasts.push_back(text); };
        environment.FreeSpace = [this](const QString&) { return freeSpace; };
        // A fixed time, so a test can work out the expected time text after the write and still
        // match it.
        environment.Now = [] { return QDateTime(QDate(2026, 12, 17), QTime(8, 5, 9)); };
    }

    // The account is spelled out here and in RecordFile, so neither path follows a test that
    // changes user.
    QString RecentFile() const { return folder.path() + u"/Rilo/RecentCall/100001001.xml"_s; }
    QString RecordFile() const { return folder.path() + u"/Rilo/RecordCall/100001001.xml"_s; }

    QTemporaryDir folder;
    QString user = u"100001001"_s;
    // 1 << 30 is 1,073,741,824 bytes, ample for these small files; tests lower it to make writes
    // fail.
    qint64 freeSpace = 1 << 30;
    std::vector<QString> toasts;
    TCallFileEnvironment environment;
};

// Each unsafe ASCII character becomes "%" and two upper-case hex digits, so a line feed (10) gives
// "%0A", while Chinese characters, "@" and "." stay. An empty text becomes a lone "%", which
// cannot be confused with a real percent sign because that is written "%25". In "50%off" the "o"
// is no hex digit, so the percent sign is kept as text.
TEST(CallFileNamesTest, UnsafeCharactersAreEscapedAndReadBack)
{
    const std::pair<QString, QString> cases[] = {
        { u"100001002@127.0.0.1"_s, u"100001002@127.0.0.1"_s },
        { u"13800138000"_s, u"13800138000"_s },
        { u"张三"_s, u"张三"_s },
        { u""_s, u"%"_s },
        { u"a<b>&c"_s, u"a%3Cb%3E%26c"_s },
        { u"\"q'/=!?"_s, u"%22q%27%2F%3D%21%3F"_s },
        { u"tab\tline\nsp "_s, u"tab%09line%0Asp%20"_s },
        { u"100%"_s, u"100%25"_s },
    };
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(SafeElementName(text), name) << text.toStdString();
        EXPECT_EQ(ElementNameText(name), text) << name.toStdString();
    }
    // Names written before keep their text, also a "%" that starts no escape.
    EXPECT_EQ(ElementNameText(u"50%off"_s), u"50%off"_s);
}

// The newest entry comes first, so "400", added second, has pos 1. Elements are named after the
// escaped jid, an empty one giving "%". The empty name is replaced by the account's, and true is
// written as -1.
TEST_F(CallFilesTest, RecentCallFileIsWrittenByteForByteAndReadBack)
{
    TRecentCallList list(environment);
    ASSERT_TRUE(list.AddEntry(u"张三"_s, u"13800138000"_s, u""_s, u"100001002@127.0.0.1"_s, true, false));
    ASSERT_TRUE(list.AddEntry(u""_s, u"400"_s, u"12#"_s, u""_s, false, true));
    EXPECT_EQ(ReadText(RecentFile()),
        u"<RecentCaller count=\"2\" ver=\"1\">"
        "<% dtmf=\"12#\" isbook=\"0\" iswebcard=\"-1\" jid=\"\" name=\"100001001\" phone=\"400\" pos=\"1\"/>"
        "<100001002@127.0.0.1 dtmf=\"\" isbook=\"-1\" iswebcard=\"0\" jid=\"100001002@127.0.0.1\" name=\"张三\" "
        "phone=\"13800138000\" pos=\"2\"/></RecentCaller>\r\n"_s);

    // A second list starts without the first one's memory, so equal entries show that the file
    // holds every field.
    TRecentCallList again(environment);
    again.LoadFile();
    EXPECT_EQ(again.Entries(), list.Entries());
    EXPECT_TRUE(again.Exists(u"100001001"_s, u"400"_s, u"12#"_s));
    EXPECT_FALSE(again.Exists(u"张三"_s, u"13800138000"_s, u""_s)); // only the first entry counts
    EXPECT_TRUE(toasts.empty());
}

// With 21 entries added the oldest, phone 1, drops out, leaving 21 down to 2. The file must agree
// with the list in memory, its pos values running from 1 to 20 in the same order.
TEST_F(CallFilesTest, RecentCallsKeepTheNewestTwentyNumberedFromOne)
{
    TRecentCallList list(environment);
    for (int i = 1; i <= 21; ++i)
        ASSERT_TRUE(list.AddEntry(u"n%1"_s.arg(i), QString::number(i), {}, u"j%1"_s.arg(i), false, false));
    ASSERT_EQ(list.Count(), 20);
    EXPECT_EQ(list.Entries().front().phone, u"21"_s);
    EXPECT_EQ(list.Entries().back().phone, u"2"_s);

    TXMLTagParser parser;
    parser.ParseString(QString::fromUtf8(test::ReadBytes(RecentFile())), QString());
    const std::unique_ptr<TXMLTag> root = parser.PopTag();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetAttr(u"count"_s), u"20"_s);
    const TXMLTagList children = root->ChildTags();
    ASSERT_EQ(children.Count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(children.GetTag(i)->GetAttr(u"pos"_s), QString::number(i + 1));
}

// Each text serves as name, phone, dtmf and jid, so it passes through both attribute escaping and
// the element name. "%41" already looks like an escape: its percent sign must be escaped too, as
// "%2541", or it would read back as "A".
TEST_F(CallFilesTest, RecentCallsWithUnsafeJidsAndNamesStayReadable)
{
    TRecentCallList list(environment);
    for (const QString& text : { u"a<b"_s, u"x&y\"z'"_s, u"sp ace/=!?"_s, u"%41"_s })
        ASSERT_TRUE(list.AddEntry(text, text, text, text, false, false));
    EXPECT_TRUE(ParsesWhole(test::ReadBytes(RecentFile())));
    TRecentCallList again(environment);
    again.LoadFile();
    EXPECT_EQ(again.Entries(), list.Entries());
}

// Reading recovers entry by entry: the broken third entry spoils the XML as a whole, yet the
// fourth is still found. The root's count of 4 does not bind the reader. "true" and "-1" both read
// as true, whereas "maybe" costs the entry.
TEST_F(CallFilesTest, RecentCallEntriesThatCannotBeReadAreSkippedAndTheRestKept)
{
    // The second entry has a boolean that is none, the third a name written unescaped.
    WriteAll(RecentFile(),
        u"<RecentCaller count=\"4\" ver=\"1\">"
        "<a dtmf=\"\" isbook=\"0\" iswebcard=\"0\" jid=\"a\" name=\"甲\" phone=\"1\" pos=\"1\"/>"
        "<b dtmf=\"\" isbook=\"maybe\" iswebcard=\"0\" jid=\"b\" name=\"乙\" phone=\"2\" pos=\"2\"/>"
        "<c<d dtmf=\"\" isbook=\"0\" iswebcard=\"0\" jid=\"c<d\" name=\"丙\" phone=\"3\" pos=\"3\"/>"
        "<e dtmf=\"9\" isbook=\"true\" iswebcard=\"-1\" jid=\"e\" name=\"丁\" phone=\"4\" pos=\"4\"/>"
        "</RecentCaller>\r\n"_s.toUtf8());
    TRecentCallList list(environment);
    list.LoadFile();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Entries()[0], (TCallerInfo { u"甲"_s, u"1"_s, u""_s, u"a"_s, false, false }));
    EXPECT_EQ(list.Entries()[1], (TCallerInfo { u"丁"_s, u"4"_s, u"9"_s, u"e"_s, true, true }));
}

// The root has no ver and the entry no name attribute, so the element name "Zhang" supplies the
// name. The jid still comes from its own attribute.
TEST_F(CallFilesTest, RecentCallFileWithoutVersionTakesTheNameFromTheElement)
{
    WriteAll(RecentFile(),
        "<RecentCaller count=\"1\"><Zhang dtmf=\"\" isbook=\"0\" iswebcard=\"0\" jid=\"z@h\" phone=\"5\"/>"
        "</RecentCaller>\r\n");
    TRecentCallList list(environment);
    list.LoadFile();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Entries()[0].name, u"Zhang"_s);
    EXPECT_EQ(list.Entries()[0].jid, u"z@h"_s);
}

// A refused write must leave memory and disk in step: the list stays at one entry, both files keep
// their bytes, and each refusal gives one notice of its own.
TEST_F(CallFilesTest, TooLittleSpaceLeavesTheFilesAsTheyAreWithANotice)
{
    TRecentCallList list(environment);
    ASSERT_TRUE(list.AddEntry(u"a"_s, u"1"_s, {}, u"a"_s, false, false));
    TCallRecordFile records(environment);
    ASSERT_TRUE(records.AddRecord(u"1"_s, u"a"_s, 0));
    const QByteArray recent = test::ReadBytes(RecentFile());
    const QByteArray record = test::ReadBytes(RecordFile());
    // The list and the record file already exist at this point; they see the new value because the
    // environment asks for it again at each write.
    freeSpace = 10;
    EXPECT_FALSE(list.AddEntry(u"b"_s, u"2"_s, {}, u"b"_s, false, false));
    EXPECT_FALSE(records.AddRecord(u"2"_s, u"b"_s, 0));
    EXPECT_EQ(toasts, (std::vector<QString> { LangStr("RecordCall", "1608_fac"), LangStr("RecordCall", "1607_fac") }));
    EXPECT_EQ(test::ReadBytes(RecentFile()), recent);
    EXPECT_EQ(test::ReadBytes(RecordFile()), record);
    EXPECT_EQ(list.Count(), 1);
}

// Events are grouped under their number and kept in the order added, unlike the recent calls. The
// space in a name becomes an underscore and stays one when read back, while an empty name is
// stored as "%" and returns empty. Modes 0, 1 and 2 give the three mode texts in turn.
TEST_F(CallFilesTest, CallRecordFileIsWrittenByteForByteAndReadBack)
{
    TCallRecordFile records(environment);
    const QString time = TCallRecordFile::TimeText(environment.Now());
    ASSERT_TRUE(records.AddRecord(u"13800138000"_s, u"张 三"_s, 0));
    ASSERT_TRUE(records.AddRecord(u"13800138000"_s, u"张 三"_s, 1));
    ASSERT_TRUE(records.AddRecord(u"400"_s, u""_s, 2));
    EXPECT_EQ(ReadText(RecordFile()),
        (u"<RecordCall count=\"2\"><13800138000 count=\"2\">"
         "<张_三 mode=\"呼叫\" time=\"%1\"/><张_三 mode=\"接通\" time=\"%1\"/></13800138000>"
         "<400 count=\"1\"><% mode=\"挂断\" time=\"%1\"/></400></RecordCall>\r\n"_s)
            .arg(time));
    EXPECT_EQ(records.Numbers(), (QStringList { u"13800138000"_s, u"400"_s }));
    EXPECT_EQ(records.Events(u"13800138000"_s),
        (std::vector<TCallRecordEvent> { { u"张_三"_s, u"呼叫"_s, time }, { u"张_三"_s, u"接通"_s, time } }));
    EXPECT_EQ(records.Events(u"400"_s), (std::vector<TCallRecordEvent> { { u""_s, u"挂断"_s, time } }));
    EXPECT_TRUE(records.Events(u"401"_s).empty());
}

// Qt's long time format carries the time zone, so the expected text ending at the seconds shows
// that it was taken out.
TEST_F(CallFilesTest, CallRecordTimeIsTheLocalesDateAndLongTimeWithoutZone)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString text = TCallRecordFile::TimeText(environment.Now());
    // The default locale belongs to the whole process; it is put back before the check so that
    // later tests do not inherit the Chinese one.
    QLocale::setDefault(saved);
    EXPECT_EQ(text, u"2026/12/17 08:05:09"_s);
}

// Numbers and names are treated differently: the number "sp ace" comes back with its space, the
// name built from it with an underscore.
TEST_F(CallFilesTest, CallRecordsWithUnsafeNumbersAndNamesStayReadable)
{
    TCallRecordFile records(environment);
    const QString numbers[] = { u"a<b"_s, u"x&y"_s, u"q\"'/"_s, u"sp ace"_s };
    for (const QString& number : numbers)
        ASSERT_TRUE(records.AddRecord(number, number + u"!?="_s, 0));
    EXPECT_TRUE(ParsesWhole(test::ReadBytes(RecordFile())));
    EXPECT_EQ(records.Numbers(), QStringList(std::begin(numbers), std::end(numbers)));
    const std::vector<TCallRecordEvent> events = records.Events(u"sp ace"_s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, u"sp_ace!?="_s);
}

// Adding an event rewrites the file from what could be read. Number 111 keeps events a and d, so
// its count falls from 3 to 2; 333 loses the cut event h and gains g, so its count stays 2; the
// root's count falls from 3 to 2.
TEST_F(CallFilesTest, ADamagedCallRecordCostsOnlyItselfWhenTheNextEventIsAdded)
{
    // Names written before they were made safe (the first number's second event, the whole
    // second number) and a write cut short in the last number's second event: the file as a
    // whole does not parse.
    const QByteArray damaged = "<RecordCall count=\"3\"><111 count=\"3\"><a mode=\"m1\" time=\"t1\"/>"
                               "<b<c mode=\"m2\" time=\"t2\"/><d mode=\"m3\" time=\"t3\"/></111>"
                               "<2<2 count=\"1\"><e mode=\"m4\" time=\"t4\"/></2<2>"
                               "<333 count=\"2\"><f mode=\"m5\" time=\"t5\"/><h mode=\"m6\" ti";
    // Guards the test's own input: if this text parsed as a whole, the checks below would say
    // nothing about recovery.
    ASSERT_FALSE(ParsesWhole(damaged));
    WriteAll(RecordFile(), damaged);
    TCallRecordFile records(environment);
    EXPECT_EQ(records.Numbers(), (QStringList { u"111"_s, u"333"_s }));

    ASSERT_TRUE(records.AddRecord(u"333"_s, u"g"_s, 1));
    const QString time = TCallRecordFile::TimeText(environment.Now());
    EXPECT_EQ(ReadText(RecordFile()),
        (u"<RecordCall count=\"2\"><111 count=\"2\"><a mode=\"m1\" time=\"t1\"/><d mode=\"m3\" time=\"t3\"/>"
         "</111><333 count=\"2\"><f mode=\"m5\" time=\"t5\"/><g mode=\"接通\" time=\"%1\"/></333></RecordCall>\r\n"_s)
            .arg(time));
}

TEST_F(CallFilesTest, ACallRecordFileWithADamagedRootStillTakesNewEvents)
{
    // The root's name was damaged (control characters and "?" read as a name): written back as
    // read, the file no longer parsed and every later event was lost.
    WriteAll(RecordFile(), QByteArray("<\x08\x08?x count=\"1\"><111 count=\"1\"><a mode=\"m1\" time=\"t1\"/></111>"));
    TCallRecordFile records(environment);
    // Two adds are needed: the second has to read what the first wrote, so a root written back
    // damaged would show up here.
    for (const QString& number : { u"222"_s, u"333"_s })
        ASSERT_TRUE(records.AddRecord(number, u"g"_s, 1));
    const QStringList numbers = records.Numbers();
    // Only the new numbers are required; whether 111 survives the damaged root is left open.
    EXPECT_TRUE(numbers.contains(u"222"_s) && numbers.contains(u"333"_s)) << numbers.join(u',').toStdString();
    EXPECT_TRUE(ReadText(RecordFile()).startsWith(u"<RecordCall "_s));
}

// The account name becomes part of the file path, so an empty name, ".." or one with a slash must
// make both classes refuse the write.
TEST_F(CallFilesTest, AccountNamesThatAreNoPlainFileNameGetNoFiles)
{
    for (const QString& bad : { u""_s, u"../x"_s, u".."_s, u"a/b"_s }) {
        user = bad;
        TRecentCallList list(environment);
        EXPECT_FALSE(list.AddEntry(u"a"_s, u"1"_s, {}, u"a"_s, false, false));
        TCallRecordFile records(environment);
        EXPECT_FALSE(records.AddRecord(u"1"_s, u"a"_s, 0));
    }
    // A file at any depth in the folder would need an entry at its top, so an empty listing also
    // rules out a leftover "Rilo" folder.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
} // namespace rilo
