/*
 * Checks the functions that work out what a message view is to show, as plain values and without a
 * widget: time stamps, headers and system lines with their colours, the default font, the bottom
 * and presence decisions, and cutting text to a number of code page bytes. Most checks are tables
 * of input and expected result. The layout tests share a fixture that loads the interface strings
 * the lines are built from and sets the code page. Colours are numbers of the form 0x00BBGGRR.
 */
#include "conversations/message_layout.h"

#include "conversations/code_page_text.h"
#include "conversations/format_extension.h"
#include "conversations_fixture.h"
#include "core/jabber_message.h"
#include "support/pref_fixture.h"
#include "text/language_strings.h"

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

TEST(DateTimeFormatTest, FormatsThePictureLettersOfTheTimeStamp)
{
    // The expected AM and PM are those of the format, even under a Chinese locale, so the marker
    // must not be taken from the locale.
    const test::LocaleScope locale { QLocale(QLocale::Chinese, QLocale::China) };
    const QDateTime afternoon(QDate(2026, 12, 7), QTime(15, 5, 9, 42));
    const QDateTime midnight(QDate(2026, 1, 17), QTime(0, 0, 0));
    // A marker such as AM/PM or a/p switches the hour to twelve hours, so 15 becomes 3 and 0
    // becomes 12, and the result takes the marker's case and length. A single letter gives no
    // leading zero, a double one does: day 7 is "7" or "07". Quoted text is copied without its
    // quotes, and zzz pads 42 milliseconds to "042".
    const struct {
        QString format;
        QDateTime time;
        QString text;
    } cases[] = {
        { u"YYYY-M-D H:MM AM/PM"_s, afternoon, u"2026-12-7 3:05 PM"_s }, // the default
        { u"YYYY-M-D H:MM AM/PM"_s, midnight, u"2026-1-17 12:00 AM"_s },
        { u"yy/mm/dd hh:nn:ss"_s, afternoon, u"26/12/07 15:05:09"_s },
        { u"m/d h:m"_s, afternoon, u"12/7 15:5"_s }, // m after h is the minute
        { u"hh:mm am/pm"_s, afternoon, u"03:05 pm"_s },
        { u"h:mm a/p"_s, midnight, u"12:00 a"_s },
        { u"'at' h \"o'clock\""_s, afternoon, u"at 15 o'clock"_s },
        { u"s.zzz"_s, afternoon, u"9.042"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTimeText(c.format, c.time), c.text) << c.format.toStdString();
}

// The built-in interface strings are loaded for each test.
class MessageLayoutTest : public test::PrefFixture {
protected:
    void SetUp() override
    {
        PrefFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
    }
    void TearDown() override
    {
        FreeLanguageStrings();
        PrefFixture::TearDown();
    }

    test::CodePageScope codePage { 936 };
    QDateTime afternoon { QDate(2026, 12, 7), QTime(15, 5, 9) };
};

TEST_F(MessageLayoutTest, TimeStampFollowsTheTimestampPreferences)
{
    auto prefs = Open();
    // Nothing has been set yet, so this also pins the defaults: the stamp is on and has the long
    // format.
    EXPECT_EQ(TimeStampText(*prefs, afternoon), (TColoredText { u"[2026-12-7 3:05 PM]"_s, kTimeStampColor }));
    prefs->SetString(u"timestamp_format"_s, u"hh:nn"_s);
    EXPECT_EQ(TimeStampText(*prefs, afternoon), (TColoredText { u"[15:05]"_s, kTimeStampColor }));
    prefs->SetBool(u"timestamp"_s, false);
    // Switched off, the result is no value at all rather than an empty text.
    EXPECT_EQ(TimeStampText(*prefs, afternoon), std::nullopt);
}

TEST_F(MessageLayoutTest, HeaderTakesTheOwnOrTheOtherColour)
{
    auto prefs = Open();
    TJabberMessage message;
    message.nick = u"张三"_s;
    // Red for the other side and blue for one's own. The header ends in \r\n here, while the view
    // reports a single \r.
    EXPECT_EQ(FormattedMessageHeader(message, *prefs), (TColoredText { u"张三 说：\r\n"_s, 0x0000ff }));
    message.outgoing = true;
    EXPECT_EQ(FormattedMessageHeader(message, *prefs), (TColoredText { u"张三 说：\r\n"_s, 0xff0000 }));
}

TEST_F(MessageLayoutTest, DefaultBodyFontIsNinePointsOfTheInterfaceFont)
{
    auto prefs = Open();
    prefs->SetInt(u"font_color"_s, 0x123456);
    EXPECT_EQ(DefaultBodyFont(*prefs), (TFontSpec { u"宋体"_s, 9, 0x123456, false, false, false, false }));
}

TEST_F(MessageLayoutTest, SystemBroadcastAndActionLinesCarryTheirTextsAndColours)
{
    // Of these three only the broadcast header brings its own line end. The action prefix ends in
    // a blank because the action follows on the same line.
    EXPECT_EQ(SubjectChangeLine(u"新主题"_s), (TColoredText { u" 主题被更改为:新主题"_s, 0x008000 }));
    EXPECT_EQ(
        BroadcastHeader(u"张三"_s, u"通知"_s), (TColoredText { u" 收到张三的广播: 通知\r\n"_s, 0x008000 }));
    EXPECT_EQ(ActionPrefix(u"张三"_s), (TColoredText { u" * 张三 "_s, 0x800080 }));
}

TEST(MessageViewTest, AViewIsAtTheBottomWithinTwoUnitsOfItsEnd)
{
    // With a maximum of 100 and a page of 20, position 78 reaches 98 and counts as the bottom,
    // while 77 reaches 97 and does not. In the last row position plus page would overflow an int,
    // so the sum cannot be formed in that type.
    const struct {
        int maximum, page, position;
        bool bottom;
    } cases[] = {
        { 0, 0, 0, true }, // nothing to scroll
        { 100, 20, 78, true },
        { 100, 20, 77, false },
        { 100, 20, 0, false },
        { 2147483647, 2147483647, 2147483647, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsScrolledToBottom(c.maximum, c.page, c.position), c.bottom) << c.position;
}

TEST(MessageViewTest, PresenceTrackingAppendsReplacesOrSkipsStatusLines)
{
    // The second argument tells whether the last line in the view is a presence line. It matters
    // only for 1.
    EXPECT_EQ(PresenceLineAction(0, true), TPresenceLineAction::Append);
    EXPECT_EQ(PresenceLineAction(1, true), TPresenceLineAction::ReplaceLast);
    EXPECT_EQ(PresenceLineAction(1, false), TPresenceLineAction::Append); // a chat line between keeps both
    EXPECT_EQ(PresenceLineAction(2, true), TPresenceLineAction::Nothing);
    EXPECT_EQ(PresenceLineAction(3, false), TPresenceLineAction::Nothing);
}

TEST(CodePageCutTest, CutsByCodePageBytesBetweenCharacters)
{
    // A Chinese character takes two bytes in these code pages, so "Re: 你" needs 6. The emoji is
    // two UTF-16 units but one byte once converted, so it fits whole into 2 with the "a" and is
    // dropped whole at 1.
    const struct {
        int codePage;
        QString text;
        int maxBytes;
        QString kept;
    } cases[] = {
        { 936, u"Re: 你好"_s, 5, u"Re: "_s }, // half of 你 would fit: it is not cut
        { 936, u"Re: 你好"_s, 6, u"Re: 你"_s },
        { 936, u"Re: 你好"_s, 100, u"Re: 你好"_s },
        { 936, u"你好"_s, 0, QString() },
        { 936, u"你好"_s, 1, QString() },
        { 936, u"a😀b"_s, 2, u"a😀"_s }, // the pair is one character ("?")
        { 936, u"a😀b"_s, 1, u"a"_s },
        { 950, u"繁體abc"_s, 3, u"繁"_s },
        { 950, u"繁體abc"_s, 5, u"繁體a"_s },
    };
    for (const auto& c : cases) {
        // Set inside the loop because the rows differ in code page, and kept until the result has
        // been measured with the same one.
        const test::CodePageScope codePage { c.codePage };
        const QString kept = LeftCodePageBytes(c.text, c.maxBytes);
        EXPECT_EQ(kept, c.kept) << c.text.toStdString() << " " << c.maxBytes;
        EXPECT_LE(CodePageLength(kept), c.maxBytes);
    }
}

} // namespace
} // namespace rilo
