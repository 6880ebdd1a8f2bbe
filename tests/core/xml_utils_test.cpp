/*
 * Checks the helpers for Base64, lenient number and truth parsing, XML unescaping, list clean-up,
 * time stamps, element copying, event replies and code page conversion. Many tests walk a table of
 * inputs and expected results and name the failing entry in the message. Two pieces of shared
 * state matter: the system code page, on which the Base64 text and GBK expectations depend, and
 * the TZ variable, which TimeZoneScope changes for one block at a time. Paired functions, such as
 * encode and decode or format and parse, are also run back to back to show where a round trip
 * holds.
 */
#include "core/xml_utils.h"

#include "platform/system_text.h"

#include "support/code_page_scope.h"
#include "support/scoped_env.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <ctime>
#include <limits>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Expectations that name no code page assume GBK, where 中 is D6 D0. A test that needs another page
// has to switch to it itself.
class XmlUtilsTest : public test::Cp936Test {};

// ---- Base64 ----

TEST_F(XmlUtilsTest, Base64GroupsArePadded)
{
    // One leftover byte gives two "=" signs, two leftover bytes give one, and a full group of
    // three gives none. The last entry passes its length of 4 because it contains a zero byte, at
    // which a plain C string would end after FF FE.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {"user:pass", "dXNlcjpwYXNz"},
        {QByteArray("\xff\xfe\x00\x80", 4), "//4AgA=="},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EncodeBase64Ansi(in), out) << in.toHex().toStdString();

    // The second argument is the number of valid bytes in the group and decides the padding. "M"
    // is 4D, which splits into 19 and 16, hence "TQ" and two "=".
    EXPECT_EQ(EncodeBase64Group("M", 1), QByteArray("TQ=="));
    EXPECT_EQ(EncodeBase64Group("Ma", 2), QByteArray("TWE="));
    EXPECT_EQ(EncodeBase64Group("Man", 3), QByteArray("TWFu"));
}

TEST_F(XmlUtilsTest, Base64AgreesWithQtForAllByteValues)
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) {
        // The input grows by one byte per round, so every remainder modulo 3 is met many times.
        // Counting down from 255 puts bytes with the top bit set first, where a sign-extended char
        // would give a wrong result at once.
        bytes += static_cast<char>(255 - i);
        EXPECT_EQ(EncodeBase64Ansi(bytes), bytes.toBase64()) << i;
    }
}

TEST_F(XmlUtilsTest, Base64TextGoesThroughTheCodePage)
{
    // The four GBK bytes form one full group, "1tDO", and one leftover byte, "xA==". UTF-8 would
    // take six bytes and give a different text.
    EXPECT_EQ(EncodeBase64Text(u"中文"_s), u"1tDOxA=="_s); // GBK D6 D0 CE C4
    EXPECT_EQ(DecodeBase64Text(u"1tDOxA=="_s), u"中文"_s);
    EXPECT_EQ(DecodeBase64Text(EncodeBase64Text(u"pass word!"_s)), u"pass word!"_s);
    EXPECT_EQ(EncodeBase64Text(QString()), QString());
    // The same characters become other bytes under Big5, so Base64 text can only be read back
    // under the page it was written with. This stays last because the lines above rely on GBK.
    SetSystemCodePage(950);
    EXPECT_EQ(EncodeBase64Text(u"中文"_s), u"pKSk5Q=="_s); // Big5 A4 A4 A4 E5
}

// ---- numbers and truth values ----

TEST_F(XmlUtilsTest, StrToIntOrZeroReadsTheTextAsItStands)
{
    // Leading blanks and a sign are accepted, but a tab or anything after the digits makes the
    // whole text 0. Hex digits fill a 32-bit pattern, so $80000005 is 2147483653 - 4294967296 =
    // -2147483643, while a decimal beyond the int range gives 0 instead of wrapping. A result of 0
    // therefore doesn't tell a real zero from a failure.
    const std::pair<QString, int> cases[] = {
        {u"5"_s, 5},
        {u"5 "_s, 0}, // a trailing blank is not accepted
        {u" 5"_s, 5},
        {u"-12"_s, -12},
        {u"+7"_s, 7},
        {u"007"_s, 7},
        {u"$ff"_s, 255},
        {u"$ffffff"_s, 16777215},
        {u"$80000005"_s, -2147483643},
        {u"$FFFFFFFF"_s, -1},
        {u"$100000000"_s, 0},
        {u"0x10"_s, 16},
        {u"-$10"_s, -16},
        {u"2147483647"_s, 2147483647},
        {u"2147483648"_s, 0},
        {u"-2147483648"_s, std::numeric_limits<int>::min()},
        {u"-2147483649"_s, 0},
        {u"99999999999999999999"_s, 0},
        {u""_s, 0},
        {u"-"_s, 0},
        {u"$"_s, 0},
        {u"1.5"_s, 0},
        {u"abc"_s, 0},
        {u"\t5"_s, 0},
        {u"５"_s, 0}, // full-width digit
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToIntOrZero(text), value) << text.toStdString();
}

TEST_F(XmlUtilsTest, SafeStrToIntTrimsFirst)
{
    // Trimming also removes tabs and line ends, which StrToIntOrZero rejects: "5 " is 5 here and 0
    // there. A blank between digits still makes the text invalid.
    const std::pair<QString, int> cases[] = {
        {u"5 "_s, 5}, {u"\t\r\n42\n"_s, 42}, {u" -3 "_s, -3}, {u"x"_s, 0}, {u""_s, 0}, {u"4 2"_s, 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(SafeStrToInt(text), value) << text.toStdString();
}

TEST_F(XmlUtilsTest, ParseBoolAcceptsFiveWords)
{
    // The words are yes, true, ok, -1 and 1, compared after trimming and without regard to case.
    // Other non-zero numbers, such as 2, count as false.
    for (const QString& yes : {u" YES "_s, u"true"_s, u"True"_s, u"ok"_s, u"OK\n"_s, u"-1"_s, u"1"_s})
        EXPECT_TRUE(ParseBool(yes)) << yes.toStdString();
    for (const QString& no : {u"2"_s, u""_s, u"no"_s, u"false"_s, u"0"_s, u"y"_s, u"1 1"_s, u"yes!"_s})
        EXPECT_FALSE(ParseBool(no)) << no.toStdString();
    EXPECT_EQ(BoolToText(true), u"true"_s);
    EXPECT_EQ(BoolToText(false), u"false"_s);
    // The text written for true has to stay one of the accepted words, or a stored setting would
    // read back as false.
    EXPECT_TRUE(ParseBool(BoolToText(true)));
    EXPECT_FALSE(ParseBool(BoolToText(false)));
}

// ---- text ----

TEST_F(XmlUtilsTest, UnescapeXmlDropsUnknownReferences)
{
    // The text is scanned once and the output isn't scanned again, so "&amp;amp;" ends as "&amp;"
    // and not "&". Without a ";" the last character is used up in its place: "&amp" is looked up
    // as "am", which is unknown and vanishes. A ";" outside a reference is ordinary text.
    const std::pair<QString, QString> cases[] = {
        {u"a &lt;b&gt; &nbsp;c"_s, u"a <b> c"_s},
        {u"x&y"_s, u"x"_s}, // no ";": the reference takes the rest
        {u"&amp;amp;"_s, u"&amp;"_s},
        {u"&quot;&apos;"_s, u"\"'"_s},
        {u"&"_s, u""_s},
        {u"a;b"_s, u"a;b"_s},
        {u"&#65;"_s, u""_s},
        {u"&amp"_s, u""_s}, // the last character stands in for the ";"
        {u"a&gt"_s, u"a"_s},
        {u"中&lt;文"_s, u"中<文"_s},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UnescapeXml(in), out) << in.toStdString();
}

TEST_F(XmlUtilsTest, UnescapeUndoesEscapeForOrdinaryText)
{
    // All five characters with a named reference occur here. The round trip works because each "&"
    // in the escaped form begins a complete, known reference; a bare one would swallow text.
    const QString text = u"if a<b && c>\"d\" then 'e'"_s;
    EXPECT_EQ(UnescapeXml(EscapeXml(text)), text);
}

TEST_F(XmlUtilsTest, SafeFileNameReplacesTheTenCharacters)
{
    EXPECT_EQ(SafeFileName(u"a@b/c d"_s), u"a_b_c_d"_s);
    // Each of the ten becomes one underscore, so the length stays the same. Different inputs can
    // end up equal: a@b and a/b both give a_b.
    EXPECT_EQ(SafeFileName(u"@:|<%>\\/* "_s), u"__________"_s);
    EXPECT_EQ(SafeFileName(u"12345@im.host/Vexa"_s), u"12345_im.host_Vexa"_s);
    // The question mark and the double quote are not among the ten and come through unchanged, as
    // do characters beyond ASCII.
    EXPECT_EQ(SafeFileName(u"中文-_.?\""_s), u"中文-_.?\""_s);
}

TEST_F(XmlUtilsTest, SmallTextHelpers)
{
    EXPECT_TRUE(WideStrEquals(u"Ab"_s, u"Ab"_s));
    EXPECT_FALSE(WideStrEquals(u"Ab"_s, u"ab"_s));
    // Doubling is how a quote is written inside a quoted value of a TXPLite path, so a value can
    // be put into a path after this call.
    EXPECT_EQ(DoubleQuoteChars(u"say \"hi\""_s), u"say \"\"hi\"\""_s);
    EXPECT_EQ(DoubleQuoteChars(u"none"_s), u"none"_s);
}

// ---- lists ----

struct Counted {
    // Only a reference to the counter is kept, so the counter has to be declared before the list
    // whose objects report to it.
    explicit Counted(int& counter) : counter_(counter) {}
    ~Counted() { ++counter_; }
    int& counter_;
};

TEST_F(XmlUtilsTest, FreeingListObjectsKeepsTheEntries)
{
    int freed = 0;
    std::vector<std::unique_ptr<Counted>> list;
    list.push_back(std::make_unique<Counted>(freed));
    list.push_back(nullptr);
    list.push_back(std::make_unique<Counted>(freed));
    // The objects are destroyed but their slots stay behind as null, so indexes held elsewhere
    // still fit. The entry that was null from the start adds nothing, hence 2 freed out of 3
    // entries.
    FreeListObjects(list);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], nullptr);

    // The first list now holds only null entries, so its own destruction can't disturb the count
    // that starts again here.
    freed = 0;
    TWideStringList<Counted> strings;
    strings.Add(u"a"_s, std::make_unique<Counted>(freed));
    strings.Add(u"b"_s);
    FreeWideStringListObjects(strings);
    EXPECT_EQ(freed, 1);
    ASSERT_EQ(strings.Count(), 2);
    EXPECT_EQ(strings.Strings(0), u"a"_s);
    EXPECT_EQ(strings.Objects(0), nullptr);

    TStringList<Counted> ansi;
    ansi.Add(u"x"_s, std::make_unique<Counted>(freed));
    FreeStringListObjects(ansi);
    // The counter runs on from the 1 of the wide list, so the single object freed here makes it 2.
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(ansi.Count(), 1);
}

// ---- time stamps ----

// The local time zone for a scope; the C library reads TZ again after each change.
class TimeZoneScope {
public:
    // The initialiser sets TZ before the body runs, so tzset already sees the new zone.
    explicit TimeZoneScope(const char* zone)
        : zone_("TZ", QByteArray(zone))
    {
        tzset();
    }

private:
    // Members are destroyed in reverse order of declaration: zone_ puts TZ back, then this
    // destructor makes the C library read it. With the two members swapped, the library would stay
    // on the test's zone after the scope ends.
    struct Reread {
        ~Reread() { tzset(); }
    };
    // Goes after zone_, once TZ is back.
    Reread reread_;
    test::ScopedEnv zone_;
};

TEST_F(XmlUtilsTest, FormatsStampsWithoutConversion)
{
    // The date and time fields are printed as they stand, whether the value is UTC or local. Years
    // are padded to four digits, so 987 becomes 0987, and an invalid value gives an empty text.
    EXPECT_EQ(FormatJabberStamp(QDateTime(QDate(2006, 12, 25), QTime(8, 5, 9), Qt::UTC)), u"20061225T08:05:09"_s);
    EXPECT_EQ(FormatJabberStamp(QDateTime(QDate(2006, 12, 25), QTime(23, 0, 0), Qt::LocalTime)),
              u"20061225T23:00:00"_s);
    EXPECT_EQ(FormatJabberStamp(QDateTime(QDate(987, 1, 2), QTime(0, 0, 0), Qt::UTC)), u"09870102T00:00:00"_s);
    EXPECT_EQ(FormatJabberStamp(QDateTime()), QString());
}

TEST_F(XmlUtilsTest, ParsesStampsIntoLocalTime)
{
    // A stamp is read as UTC and shifted to local time. POSIX zone names count westward, so
    // "UTC-8" is eight hours ahead and 03:04:05 becomes 11:04:05, while "UTC+5" goes back to
    // 22:04:05 on the day before. A trailing Z changes nothing, and blank-padded or single digits
    // are accepted.
    const struct {
        const char* zone;
        QString stamp;
        QDateTime expected;
    } cases[] = {
        {"UTC-8", u"20060102T03:04:05"_s, QDateTime(QDate(2006, 1, 2), QTime(11, 4, 5))},
        {"UTC-8", u"20061231T20:00:00"_s, QDateTime(QDate(2007, 1, 1), QTime(4, 0, 0))},
        {"UTC+5", u"20060102T03:04:05"_s, QDateTime(QDate(2006, 1, 1), QTime(22, 4, 5))},
        {"UTC0", u"20060102T03:04:05Z"_s, QDateTime(QDate(2006, 1, 2), QTime(3, 4, 5))},
        {"UTC-8", u"20060102T 3:4:5"_s, QDateTime(QDate(2006, 1, 2), QTime(11, 4, 5))},
        // Daylight time all year: the offset in force now (two hours) applies.
        {"STD-1DST,0/0,J365/25", u"20060102T03:04:05"_s, QDateTime(QDate(2006, 1, 2), QTime(5, 4, 5))},
    };
    for (const auto& c : cases) {
        TimeZoneScope zone(c.zone);
        const QDateTime parsed = ParseJabberStamp(c.stamp);
        // Date and time are compared as fields because the expected values were built before the
        // zone was switched. Comparing them as moments would bring the zone in a second time.
        EXPECT_EQ(parsed.date(), c.expected.date()) << c.zone << " " << c.stamp.toStdString();
        EXPECT_EQ(parsed.time(), c.expected.time()) << c.zone << " " << c.stamp.toStdString();
    }
}

TEST_F(XmlUtilsTest, BadStampsGiveTheCurrentTime)
{
    // The list covers free text, missing parts, wrong separators, month 13, hour 25, and negative
    // and zero years. The caller gets a plausible time and no sign that parsing failed.
    for (const QString& bad : {u"garbage"_s, u""_s, u"20061345T00:00:00"_s, u"20060102T03-04-05"_s,
                               u"20060102T25:00:00"_s, u"2006010"_s, u"-0010102T03:04:05"_s,
                               u"00000102T03:04:05"_s}) {
        // The margin of a second on either side lets a result cut to whole seconds pass, although
        // it may lie slightly before the starting time.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QDateTime parsed = ParseJabberStamp(bad);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        EXPECT_TRUE(parsed >= before && parsed <= after) << bad.toStdString();
    }
}

TEST_F(XmlUtilsTest, StampsRoundTripInAZoneWithoutOffset)
{
    // Formatting doesn't convert but parsing shifts from UTC to local time, so the two cancel out
    // only at offset zero. Under "UTC-8" this moment would come back as 07:59:58 on 1 March.
    TimeZoneScope zone("UTC0");
    const QDateTime moment(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC);
    const QDateTime parsed = ParseJabberStamp(FormatJabberStamp(moment));
    EXPECT_EQ(parsed.date(), moment.date());
    EXPECT_EQ(parsed.time(), moment.time());
}

// ---- message events ----

// ---- copying elements ----

TEST_F(XmlUtilsTest, CopyXmlTagKeepsNameAttributesFirstTrimmedTextAndChildElements)
{
    struct Case {
        const char* name;
        QString xml;
        QString copy;
    };
    // The first text node is chosen before it is trimmed. A blank one therefore yields no text,
    // and a later node isn't tried in its place. The same rules apply at each depth, as the inner
    // element of the second case shows.
    const Case cases[] = {
        { "attributes in name order, text before the children",
            uR"(<x xmlns="jabber:x:event" b="2" a="1">  hello  <ft size="9" color="0">宋体</ft><el/></x>)"_s,
            uR"(<x a="1" b="2" xmlns="jabber:x:event">hello<ft color="0" size="9">宋体</ft><el/></x>)"_s },
        { "only the first text node counts", u"<a>first<b>deep<c k=\"v\">  inner </c></b>second</a>"_s,
            u"<a>first<b>deep<c k=\"v\">inner</c></b></a>"_s },
        { "a blank first text leaves no text, even when a later one has some", u"<a>   <b/>later</a>"_s,
            u"<a><b/></a>"_s },
        { "an empty element", u"<e/>"_s, u"<e/>"_s },
        { "escaped text stays text", u"<t>&lt;b&gt; &amp; </t>"_s, u"<t>&lt;b&gt; &amp;</t>"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = test::XmlFixture(c.xml);
        ASSERT_NE(original, nullptr);
        const auto copy = CopyXmlTag(*original);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->ToXml(), c.copy);
        EXPECT_EQ(copy->Parent(), nullptr);
    }
}

TEST_F(XmlUtilsTest, CopyXmlTagIsIndependentOfTheOriginal)
{
    TXMLTag parent(u"message"_s);
    TXMLTag* original = parent.AddChild(u"x"_s);
    original->SetAttr(u"xmlns"_s, u"jabber:x:event"_s);
    TXMLTag* child = original->AddChildWithText(u"ft"_s, u"a"_s);
    // Raw markup is kept apart from the child elements, and the copy takes over only the elements.
    original->AppendXml(u"<raw/>"_s);

    const auto copy = CopyXmlTag(*original);
    EXPECT_EQ(copy->ToXml(), uR"(<x xmlns="jabber:x:event"><ft>a</ft></x>)"_s); // no raw XML
    ASSERT_EQ(copy->ChildTags().Count(), 1);
    TXMLTag* copiedChild = copy->ChildTags().GetTag(0);
    EXPECT_NE(copiedChild, child);
    EXPECT_EQ(copiedChild->Parent(), copy.get());
    EXPECT_EQ(copy->GetNamespace(), u"jabber:x:event"_s);

    // The copy is changed at two depths, an attribute on top and the text of a child, because a
    // shared child wouldn't show up in the top element alone.
    copy->SetAttr(u"xmlns"_s, u"other"_s);
    copiedChild->ClearText();
    EXPECT_EQ(original->GetAttr(u"xmlns"_s), u"jabber:x:event"_s);
    EXPECT_EQ(child->Text(), u"a"_s);
    // Copying must not attach the result to the original's parent, so the count stays at 1.
    EXPECT_EQ(parent.ChildTags().Count(), 1);
}

TEST_F(XmlUtilsTest, MessageEventSwapsTheAddresses)
{
    TXMLTag message(u"message"_s);
    message.SetAttr(u"from"_s, u"A"_s);
    message.SetAttr(u"to"_s, u"B"_s);
    message.SetAttr(u"id"_s, u"7"_s);
    message.AddChildWithText(u"body"_s, u"hello"_s);
    // The reply goes back to the sender: the old "to" becomes "from" and the other way round. The
    // id of the message moves into a child element, and the event name becomes an empty element
    // beside it.
    EXPECT_EQ(MakeMessageEvent(message, u"delivered"_s)->ToXml(),
              u"<message from=\"B\" to=\"A\"><x xmlns=\"jabber:x:event\"><id>7</id><delivered/></x></message>"_s);

    // Missing addresses and a missing id are still written, as empty values. The empty id keeps
    // its long form, while the event element uses the short one.
    TXMLTag bare(u"message"_s);
    EXPECT_EQ(MakeMessageEvent(bare, u"composing"_s)->ToXml(),
              u"<message from=\"\" to=\"\"><x xmlns=\"jabber:x:event\"><id></id><composing/></x></message>"_s);
}

// ---- version and code pages ----

TEST_F(XmlUtilsTest, AppVersionIsTheBuildsStamp)
{
    EXPECT_EQ(GetAppVersion(), QString::fromLatin1(RILO_EXPECTED_FILE_VERSION));
    // Two empty texts would pass the comparison above, so the version is also required to have
    // content.
    EXPECT_FALSE(GetAppVersion().isEmpty());
}

TEST_F(XmlUtilsTest, CodePageConversionsOfTheWire)
{
    // A page given by number is used whatever the system page is, so Big5 bytes come out here
    // although the fixture expects GBK.
    EXPECT_EQ(WideToAnsiCp(u"中文"_s, 950), QByteArray("\xA4\xA4\xA4\xE5"));
    EXPECT_EQ(AnsiToWideCp("\xA4\xA4\xA4\xE5", 950), u"中文"_s);
    // The emoji takes two UTF-16 units but is replaced by a single "?".
    EXPECT_EQ(WideToAnsiCp(u"中😀"_s, 936), QByteArray("\xD6\xD0?"));

    // The result is wide text limited to what GBK can hold, not GBK bytes. That is why the round
    // trip below needs WideToAnsi before GbToUtf8, which takes bytes.
    EXPECT_EQ(Utf8ToGb(u"中文 x😀"_s.toUtf8()), u"中文 x?"_s);
    EXPECT_EQ(GbToUtf8("\xD6\xD0\xCE\xC4 x"), u"中文 x"_s.toUtf8());
    EXPECT_EQ(GbToUtf8(WideToAnsi(Utf8ToGb(u"汉字"_s.toUtf8()))), u"汉字"_s.toUtf8());
}

} // namespace
} // namespace rilo
