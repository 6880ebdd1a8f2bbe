/*
 * Table-driven checks of how text is turned into code page bytes and back, and of which code page
 * the process uses. The conversions that name a code page take it as an argument, while
 * WideToAnsi, AnsiToWide and RestrictToAnsi read the process-wide setting. Tests that depend on
 * that setting therefore open a CodePageScope first, and the others pass the page themselves.
 */
#include "platform/system_text.h"

#include "support/code_page_scope.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::CodePageScope;

struct DetectCase {
    // A null pointer stands for a variable that is not set, which is a different case from the
    // empty string.
    const char* override_;
    const char* locale;
    int expected;
};

TEST(SystemCodePage, ChoosesFromOverrideThenLocale)
{
    // The region must match as a whole: zh_TW followed by "@euro" gives 950, but zh_TWX falls back
    // to 936. An override counts only if it is a supported page, so "1252" is passed over and
    // zh_TW still decides for 950.
    const DetectCase cases[] = {
        {nullptr, nullptr, 936},
        {nullptr, "zh_CN.UTF-8", 936},
        {nullptr, "en_US.UTF-8", 936},
        {nullptr, "C", 936},
        {nullptr, "zh_TW.UTF-8", 950},
        {nullptr, "zh_HK", 950},
        {nullptr, "zh_MO.Big5", 950},
        {nullptr, "zh_TW@euro", 950},
        {nullptr, "zh_TWX", 936},
        {"950", "zh_CN.UTF-8", 950},
        {"936", "zh_TW.UTF-8", 936},
        {"1252", "zh_TW.UTF-8", 950},
        {"", nullptr, 936},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectSystemCodePage(c.override_, c.locale), c.expected)
            << "override=" << (c.override_ ? c.override_ : "(unset)") << " locale=" << (c.locale ? c.locale : "(unset)");
    }
}

TEST(SystemCodePage, SetterReplacesTheProcessSetting)
{
    CodePageScope scope(950);
    EXPECT_EQ(SystemCodePage(), 950);
    SetSystemCodePage(936);
    EXPECT_EQ(SystemCodePage(), 936);
}

struct EncodeCase {
    QString text;
    int codePage;
    QByteArray expected;
};

TEST(CodePageConversion, EncodesAndMarksWhatTheCodePageCannotHold)
{
    // Unpaired surrogates become "?" even in 65001 (UTF-8), which could otherwise hold every
    // character. In 936 the euro sign is the single byte 0x80, so not everything outside ASCII
    // takes two bytes there.
    const EncodeCase cases[] = {
        {u"abc\x01\t"_s, 936, "abc\x01\t"},
        {u"中文"_s, 936, "\xD6\xD0\xCE\xC4"},
        {u"中文"_s, 950, "\xA4\xA4\xA4\xE5"},
        {u"€"_s, 936, "\x80"},
        {u"们"_s, 950, "?"},                        // simplified only
        {u"a😀b"_s, 936, "a?b"},                     // one mark for a surrogate pair
        {QString(QChar(0xD800)) + u"x"_s, 936, "?x"}, // lone surrogate
        {u"中😀"_s, 65001, "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {QString(QChar(0xDC00)), 65001, "?"},
        {u"é"_s, 1252, "\xE9"},
        {u"中"_s, 1252, "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToCodePage(c.text, c.codePage), c.expected)
            << c.text.toStdString() << " in " << c.codePage;
    }
}

struct DecodeCase {
    QByteArray bytes;
    int codePage;
    QString expected;
};

TEST(CodePageConversion, DecodesAndMarksUndefinedBytes)
{
    const DecodeCase cases[] = {
        {"plain", 936, u"plain"_s},
        {"\xD6\xD0\xCE\xC4", 936, u"中文"_s},
        {"\xA4\xA4\xA4\xE5", 950, u"中文"_s},
        {"a\xFF", 936, u"a?"_s},   // not a character of the code page
        {"a\xD6", 936, u"a?"_s},   // lead byte cut off at the end
        {"\xE4\xB8\xAD", 65001, u"中"_s},
        {QByteArray(), 936, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePageToWide(c.bytes, c.codePage), c.expected) << c.bytes.toHex().toStdString();
}

TEST(CodePageConversion, CodePageTheSystemLacksGivesEmptyResults)
{
    // The second pass repeats the same calls, so a failed lookup that left something behind for
    // the next call would show up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(WideToCodePage(u"中"_s, 12345), QByteArray());
        // Plain ASCII fails as well, so no shortcut for it may come before the check of the code
        // page.
        EXPECT_EQ(WideToCodePage(u"abc"_s, 12345), QByteArray());
        EXPECT_EQ(CodePageToWide("\xD6\xD0", 12345), QString());
        EXPECT_EQ(CodePageToWide("abc", 12345), QString());
    }
    EXPECT_EQ(WideToCodePage(u"中"_s, 936), QByteArray("\xD6\xD0"));
}

TEST(CodePageConversion, AnsiFollowsTheSystemCodePage)
{
    {
        CodePageScope scope(936);
        EXPECT_EQ(WideToAnsi(u"中"_s), QByteArray("\xD6\xD0"));
        EXPECT_EQ(AnsiToWide("\xD6\xD0"), u"中"_s);
        // The result stays wide text: characters the page can hold come back unchanged and the
        // others become "?". 936 holds the traditional 們 too, whereas 950 below loses the
        // simplified 们.
        EXPECT_EQ(RestrictToAnsi(u"a€中😀們"_s), u"a€中?們"_s);
    }
    {
        CodePageScope scope(950);
        EXPECT_EQ(WideToAnsi(u"中"_s), QByteArray("\xA4\xA4"));
        EXPECT_EQ(RestrictToAnsi(u"中们們"_s), u"中?們"_s);
    }
}

TEST(CodePageConversion, LongTextRoundTrips)
{
    CodePageScope scope(936);
    QString text;
    // This makes 20000 characters and 30000 bytes in 936, mixing one-byte and two-byte characters,
    // so a conversion working in fixed blocks must not split a pair.
    for (int i = 0; i < 5000; ++i)
        text += u"汉字ab"_s;
    EXPECT_EQ(AnsiToWide(WideToAnsi(text)), text);
}

TEST(Trim, RemovesEverythingUpToBlankAtBothEnds)
{
    // Everything from U+0000 to U+0020 counts as blank, control characters included. Blanks
    // between other characters stay, as in "x y".
    const std::pair<QString, QString> cases[] = {
        {u"  x  "_s, u"x"_s},
        {u"\t\r\n x y \x01\x1f"_s, u"x y"_s},
        {u"x"_s, u"x"_s},
        {u""_s, u""_s},
        {u" \n "_s, u""_s},
        {u"\u3000x\u00a0"_s, u"\u3000x\u00a0"_s}, // wide and no-break spaces stay
        {QString(QChar(0)) + u"x"_s, u"x"_s},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Trim(in), out) << in.toStdString();
}

} // namespace
} // namespace rilo
