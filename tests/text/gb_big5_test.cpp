/*
 * Checks the GB2312 and Big5 conversion tables, the formulas that index them and the converters.
 * The tables are swept position by position, with glibc's iconv as an independent judge of which
 * codes are characters, and the totals of mapped and blank positions are pinned. The converters
 * are then tried on single characters, on byte strings with broken or foreign pairs, on random
 * bytes and on whole texts that pass through code pages 936 and 950.
 */
#include "text/gb_big5.h"

#include "platform/system_text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

std::string Hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

// The index is used unchecked, so the code must lie in the grid, lead A1..F7 and trail A1..FE;
// B0A1 reads entry (B0 - A1) * 94 = 1410.
uint16_t GbEntry(uint16_t code)
{
    return GbToBig5Table[GbCodeIndex(CodeToStr(code))];
}

// The lead must be A1..FE and the trail 40..7E or A1..FE. A47F, for one, has index -1 and would
// read before the table.
uint16_t Big5Entry(uint16_t code)
{
    return Big5ToGbTable[Big5CodeIndex(CodeToStr(code))];
}

// The character glibc's codec for the encoding reads from the two bytes, or -1 when they
// are not one character.
long Decode(const char* encoding, uint16_t code)
{
    // The descriptor is kept between calls because the sweeps ask thousands of times; a different
    // encoding closes it and opens another.
    static thread_local std::string openFor;
    static thread_local iconv_t cd = reinterpret_cast<iconv_t>(-1);
    if (openFor != encoding) {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
        cd = iconv_open("UTF-32LE", encoding);
        openFor = encoding;
    }
    if (cd == reinterpret_cast<iconv_t>(-1))
        return -1;
    // Puts the descriptor back in its initial state, so a conversion that failed earlier cannot
    // affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    unsigned char out[16];
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 2;
    size_t outLeft = sizeof(out);
    // One character means both bytes used and exactly four of the 16 output bytes written. 2020
    // reads as two spaces, writes eight bytes and so gives -1.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        outLeft != sizeof(out) - 4)
        return -1;
    // UTF-32LE has the low byte first: B0A1 in GB2312 gives 4A 55 00 00, which is joined to 554A.
    return out[0] | out[1] << 8 | out[2] << 16 | static_cast<long>(out[3]) << 24;
}

bool Defines(const char* encoding, uint16_t code)
{
    return Decode(encoding, code) >= 0;
}

struct Row {
    uint16_t source;
    uint16_t entry;
};

TEST(GbBig5Tables, HoldTheTellingRows)
{
    // A1A1 and F7FE are the first and last positions of the grid. 2020 is two ASCII spaces, the
    // mark for no counterpart, which keeps a blank character two bytes wide.
    const Row gbRows[] = {
        {0xA1A1, 0x2020}, {0xA1A2, 0xA142}, {0xA1A3, 0xA143}, {0xB0A1, 0xB0DA},
        {0xB0A2, 0xAAFC}, {0xC4E3, 0xA741}, {0xF7FE, 0x2020},
    };
    for (const Row& row : gbRows)
        EXPECT_EQ(GbEntry(row.source), row.entry) << std::hex << "GB2312 " << row.source;

    const Row big5Rows[] = {
        {0xA140, 0x2020}, {0xA141, 0xA3AC}, {0xA142, 0xA1A2}, {0xA440, 0xD2BB},
        {0xA441, 0xD2D2}, {0xADBB, 0xCFE3}, {0xFEFE, 0x2020},
    };
    for (const Row& row : big5Rows)
        EXPECT_EQ(Big5Entry(row.source), row.entry) << std::hex << "Big5 " << row.source;
}

TEST(GbBig5Tables, GbEntriesAreBig5CodesAndUnassignedPositionsHaveNone)
{
    int mapped = 0;
    int blank = 0;
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const auto code = static_cast<uint16_t>(lead << 8 | trail);
            const uint16_t entry = GbEntry(code);
            if (entry == kNoCounterpart) {
                ++blank;
                continue;
            }
            ++mapped;
            EXPECT_TRUE(Defines("GB2312", code)) << std::hex << "unassigned GB2312 " << code;
            // Code page 950 reads its user-defined area C6A1..C8FE as private-use characters.
            const long shown = Decode("BIG5", entry);
            EXPECT_TRUE(shown >= 0 && (shown < 0xE000 || shown > 0xF8FF))
                << std::hex << "GB2312 " << code << " -> " << entry;
        }
    }
    // The two numbers add up to the full grid: 87 leads times 94 trails are 8178 positions. A
    // table change that maps or blanks a position changes both.
    EXPECT_EQ(blank, 1248);
    EXPECT_EQ(mapped, 6930);
}

TEST(GbBig5Tables, Big5EntriesAreGbCodesAndUnassignedPositionsHaveNone)
{
    int mapped = 0;
    int blank = 0;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // Trails 7F..A0 belong to no Big5 pair and have index -1, so they must not reach
            // Big5Entry.
            if (trail > 0x7E && trail < 0xA1)
                continue;
            const auto code = static_cast<uint16_t>(lead << 8 | trail);
            const uint16_t entry = Big5Entry(code);
            if (entry == kNoCounterpart) {
                ++blank;
                continue;
            }
            ++mapped;
            EXPECT_TRUE(Defines("BIG5", code)) << std::hex << "unassigned Big5 " << code;
            EXPECT_TRUE(Defines("GB2312", entry)) << std::hex << "Big5 " << code << " -> " << entry;
        }
    }
    // 94 leads times 157 trails, 63 low and 94 high, are 14758 positions, the sum of the two.
    EXPECT_EQ(blank, 7647);
    EXPECT_EQ(mapped, 7111);
}

struct CharacterCase {
    const char* what;
    uint16_t source;
    uint16_t expected;
};

// The type of convert picks the overload that returns its result, since the converters also come
// in a form with a result parameter.
template <size_t N>
void ExpectConversions(QByteArray (*convert)(const QByteArray&), const CharacterCase (&cases)[N])
{
    for (const CharacterCase& c : cases)
        EXPECT_EQ(Hex(convert(CodeToStr(c.source))), Hex(CodeToStr(c.expected))) << c.what;
}

// Characters that only Unihan, the reverse of the traditional-to-simplified dictionary or the
// sign rules give a Big5 form to; the Big5 codes are those of the code page 950 table.
TEST(GbToBig5, ShowsVariantsSignsAndLettersBig5Lacks)
{
    const CharacterCase cases[] = {
        {"硷 as its traditional form 鹼", 0xBCEF, 0xC650},
        {"financial three 叁 as 參", 0xC8FE, 0xB0D1},
        {"坂 as 阪", 0xDBE0, 0xA8C1},
        {"鹚 as the form that simplifies to it, 鶿", 0xF0CB, 0xF5AC},
        {"飚 as the variant 飆 of its traditional form", 0xECAE, 0xF674},
        {"n-ary sum as capital sigma", 0xA1C6, 0xA355},
        {"iteration mark as ditto mark", 0xA1A9, 0xA1B2},
        {"digit one full stop as full-width one", 0xA2B1, 0xA2B0},
        {"parenthesized digit one as full-width one", 0xA2C5, 0xA2B0},
        {"parenthesized ideograph one as one", 0xA2E5, 0xA440},
        {"pinyin a with macron as full-width a", 0xA8A1, 0xA2E9},
        {"pinyin u with caron as full-width u", 0xA8B3, 0xA2FD},
        {"up heavy and right down light as light vertical and right", 0xA9C2, 0xA275},
        {"heavy vertical and horizontal as light", 0xA9EF, 0xA271},
    };
    ExpectConversions(GbToBig5, cases);
}

TEST(GbToBig5, LeavesCharactersOutsideCodePage950Blank)
{
    const CharacterCase cases[] = {
        {"ideographic space", 0xA1A1, kNoCounterpart},
        {"hiragana small a", 0xA4A1, kNoCounterpart},
        {"katakana a", 0xA5A2, kNoCounterpart},
        {"Cyrillic capital be", 0xA7A2, kNoCounterpart},
        {"Cyrillic small ya", 0xA7F1, kNoCounterpart},
        {"pinyin u with diaeresis and macron", 0xA8B5, kNoCounterpart},
        {"pinyin u with diaeresis", 0xA8B9, kNoCounterpart},
        {"酶, only in the Hong Kong extension", 0xC3B8, kNoCounterpart},
        {"珏, only in the Hong Kong extension", 0xE7E5, kNoCounterpart},
        {"晗, only in the Hong Kong extension", 0xEACF, kNoCounterpart},
    };
    ExpectConversions(GbToBig5, cases);
}

// Outgoing text keeps what the writer wrote: plain forms of compatibility characters, no
// look-alikes.
TEST(Big5ToGb, SendsPlainFormsButNoLookAlikes)
{
    // The directions are not symmetric: GbToBig5 takes heavy box lines to light ones, while here a
    // rounded corner goes blank rather than to a square one.
    const CharacterCase cases[] = {
        {"vertical left parenthesis", 0xA15F, 0xA3A8},
        {"small comma", 0xA14D, 0xA3AC},
        {"dashed low line", 0xA1C8, 0xA3DF},
        {"second code of 兀", 0xC94A, 0xD8A3},
        {"code page 950 addition 裏", 0xF9D8, 0xC0EF},
        {"rounded corner", 0xA27E, kNoCounterpart},
        {"double horizontal line", 0xF9F9, kNoCounterpart},
        {"circled ideograph correct", 0xA1C0, kNoCounterpart},
        {"divides", 0xA1FD, kNoCounterpart},
    };
    ExpectConversions(Big5ToGb, cases);
}

struct IndexCase {
    QByteArray text;
    int gbIndex;
    int big5Index;
};

TEST(GbBig5Index, FollowsTheGridFormulas)
{
    // The GB index is (lead - A1) * 94 + trail - A1, written here as lead * 94 + trail - 15295
    // because 161 * 95 = 15295. Big5 has 157 trails to a lead: 40..7E take 0..62 and A1..FE take
    // 63..156, so FEFE is 93 * 157 + 156 = 14757. A third byte is ignored, and fewer than two give
    // -1.
    const IndexCase cases[] = {
        {Bytes({0xA1, 0xA1}), 0, 63},
        {Bytes({0xF7, 0xFE}), 8177, (0xF7 - 0xA1) * 157 + 156},
        {Bytes({0xB0, 0xA1, 0x41}), (0xB0 - 0xA1) * 94, (0xB0 - 0xA1) * 157 + 63},
        {Bytes({0xA1, 0x40}), 0xA1 * 94 + 0x40 - 15295, 0},
        {Bytes({0xA1, 0x7E}), 0xA1 * 94 + 0x7E - 15295, 62},
        {Bytes({0xFE, 0xFE}), 0xFE * 94 + 0xFE - 15295, 14757},
        {Bytes({0xA4, 0x7F}), 0xA4 * 94 + 0x7F - 15295, -1},
        {Bytes({0xA4, 0xA0}), 0xA4 * 94 + 0xA0 - 15295, -1},
        {Bytes({0x00, 0x00}), -15295, -1}, // ranges are the caller's test
        {Bytes({0x20, 0x40}), 0x20 * 94 + 0x40 - 15295, 0x20 * 157 + 0x40 - 25341},
        {Bytes({0xB0}), -1, -1},
        {QByteArray(), -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbCodeIndex(c.text), c.gbIndex) << Hex(c.text);
        EXPECT_EQ(Big5CodeIndex(c.text), c.big5Index) << Hex(c.text);
    }
}

struct PairCase {
    QByteArray text;
    bool gb;
    bool big5;
};

TEST(GbBig5Index, PairTestsCheckLeadAndTrailRanges)
{
    // FF40 counts as a Big5 pair although the table ends at lead FE: its index, 94 * 157 = 14758,
    // is one past the last. A true answer from IsBig5Pair thus does not prove that the index can
    // be read.
    const PairCase cases[] = {
        {Bytes({0xA1, 0xA1}), true, true},
        {Bytes({0xF7, 0xFE}), true, true},
        {Bytes({0xF8, 0xA1}), false, true},
        {Bytes({0xA0, 0xA1}), false, false},
        {Bytes({0xB0, 0x40}), false, true},
        {Bytes({0xB0, 0x7E}), false, true},
        {Bytes({0xB0, 0x7F}), false, false},
        {Bytes({0xB0, 0xA0}), false, false},
        {Bytes({0xB0, 0xFF}), false, false},
        {Bytes({0xFF, 0x40}), false, true},
        {Bytes({0xB0}), false, false},
        {QByteArray("ab"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsGbPair(c.text), c.gb) << Hex(c.text);
        EXPECT_EQ(IsBig5Pair(c.text), c.big5) << Hex(c.text);
    }
}

TEST(GbBig5Index, CodeToStrPutsTheHighByteFirst)
{
    EXPECT_EQ(CodeToStr(0xA142), Bytes({0xA1, 0x42}));
    EXPECT_EQ(CodeToStr(0x2020), QByteArray("  "));
    EXPECT_EQ(CodeToStr(0x0041), Bytes({0x00, 0x41}));
}

struct ConvertCase {
    const char* what;
    QByteArray source;
    QByteArray expected;
};

TEST(GbToBig5, ConvertsPairsAndCopiesEverythingElse)
{
    // A pair that fits code page 936 but not GB2312 is copied as a whole, which keeps the reading
    // in step: FE A1 A1 A2 A1 splits into FEA1, A1A2 and a lone A1, and just the middle one
    // changes, to A142. A zero byte is data and does not end the text.
    const ConvertCase cases[] = {
        {"empty", QByteArray(), QByteArray()},
        {"ASCII", "abc", "abc"},
        {"character", Bytes({0xB0, 0xA1}), Bytes({0xB0, 0xDA})},
        {"amid ASCII", Bytes({'a', 0xC4, 0xE3, 'b'}), Bytes({'a', 0xA7, 0x41, 'b'})},
        {"ideographic space", Bytes({0xA1, 0xA1}), "  "},
        {"unassigned", Bytes({0xF7, 0xFE, 'x'}), "  x"},
        {"lead alone at the end", Bytes({0xB0}), Bytes({0xB0})},
        {"lead after ASCII at the end", Bytes({'a', 0xB0}), Bytes({'a', 0xB0})},
        {"lead before an ASCII byte", Bytes({0xB0, 0x41, 0x42}), Bytes({0xB0, 0x41, 0x42})},
        {"code page 936 character, low lead", Bytes({0x81, 0x40}), Bytes({0x81, 0x40})},
        {"code page 936 character, high lead", Bytes({0xF8, 0xA1}), Bytes({0xF8, 0xA1})},
        {"code page 936 character, low trail", Bytes({0xB0, 0x80}), Bytes({0xB0, 0x80})},
        // The trail A1 of the first character must not pair with the B0 that follows.
        {"code page 936 character before a pair", Bytes({0x81, 0xA1, 0xB0, 0xA1}),
         Bytes({0x81, 0xA1, 0xB0, 0xDA})},
        {"code page 936 characters in a row", Bytes({0xFE, 0xA1, 0xA1, 0xA2, 0xA1}),
         Bytes({0xFE, 0xA1, 0xA1, 0x42, 0xA1})},
        {"stray byte", Bytes({0x80, 0xB0, 0xA1}), Bytes({0x80, 0xB0, 0xDA})},
        {"zero byte inside", Bytes({0xB0, 0x00, 0xB0, 0xA1}), Bytes({0xB0, 0x00, 0xB0, 0xDA})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(GbToBig5(c.source)), Hex(c.expected)) << c.what;
}

TEST(Big5ToGb, ConvertsPairsAndCopiesEverythingElse)
{
    // In 81 A4 40 the first two bytes are taken together, leaving 40 as plain ASCII; stepping over
    // 81 alone would read A440 and give D2BB. After A4 7F the reading recovers and converts the
    // A440 that follows.
    const ConvertCase cases[] = {
        {"empty", QByteArray(), QByteArray()},
        {"ASCII", "abc", "abc"},
        {"character", Bytes({0xA4, 0x40}), Bytes({0xD2, 0xBB})},
        {"low and high trail", Bytes({0xA4, 0x41, 0xAD, 0xBB}), Bytes({0xD2, 0xD2, 0xCF, 0xE3})},
        {"ideographic space", Bytes({0xA1, 0x40}), "  "},
        {"unassigned", Bytes({0xFE, 0xFE}), "  "},
        {"lead alone at the end", Bytes({0xA4}), Bytes({0xA4})},
        {"trail 7F is no pair", Bytes({0xA4, 0x7F, 0xA4, 0x40}), Bytes({0xA4, 0x7F, 0xD2, 0xBB})},
        {"trail A0 is no pair", Bytes({0xA4, 0xA0}), Bytes({0xA4, 0xA0})},
        {"lead FF lies beyond the table", Bytes({0xFF, 0x40, 0x41}), Bytes({0xFF, 0x40, 0x41})},
        // A code page 950 user-defined character stays whole; its trail A4 starts no pair.
        {"code page 950 character before ASCII", Bytes({0x81, 0xA4, 0x40}), Bytes({0x81, 0xA4, 0x40})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(Big5ToGb(c.source)), Hex(c.expected)) << c.what;
}

TEST(GbBig5Converters, KeepTheLengthOfAnyInput)
{
    // The fixed seed brings up the same bytes on a rerun, so a failure can be repeated.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        QByteArray source;
        // Lengths run from 0 to 36, which covers empty input and odd lengths.
        const int length = round % 37;
        for (int i = 0; i < length; ++i)
            source += static_cast<char>(byte(random));
        EXPECT_EQ(GbToBig5(source).size(), source.size()) << Hex(source);
        EXPECT_EQ(Big5ToGb(source).size(), source.size()) << Hex(source);
    }
}

TEST(GbBig5Converters, SourceAndResultMayBeOneObject)
{
    QByteArray text = Bytes({'a', 0xB0, 0xA1});
    // Source and result are the same object here, so the converter must not clear the result
    // before it has read the source.
    GbToBig5(text, text);
    EXPECT_EQ(Hex(text), Hex(Bytes({'a', 0xB0, 0xDA})));
    Big5ToGb(text, text);
    EXPECT_EQ(Hex(text), Hex(Bytes({'a', 0xB0, 0xA1})));

    QByteArray stale("old contents");
    GbToBig5(QByteArray("new"), stale);
    EXPECT_EQ(stale, QByteArray("new"));
}

struct TextCase {
    QString simplified;
    QString traditional;
};

TEST(GbBig5Converters, TurnSimplifiedTextIntoTraditionalAndBack)
{
    // The phrases are chosen to survive both ways. 发 can stand for 發 or 髮, and a table entry holds
    // just one of them, so the same row with 髮 would fail on the way to Big5.
    const TextCase cases[] = {
        {u"中华人民共和国"_s, u"中華人民共和國"_s},
        {u"你们说这个车门"_s, u"你們說這個車門"_s},
        {u"马书爱发"_s, u"馬書愛發"_s},
        {u"你好，世界。"_s, u"你好，世界。"_s},
        {u"Rilo 2.0：消息"_s, u"Rilo 2.0：消息"_s},
    };
    for (const auto& c : cases) {
        // Each side is encoded in its own code page, and the converted bytes are decoded with the
        // other one. Characters alike in both scripts still change bytes: the full-width comma is
        // A3AC in GB2312 and A141 in Big5.
        const QByteArray gb = WideToCodePage(c.simplified, 936);
        const QByteArray big5 = WideToCodePage(c.traditional, 950);
        EXPECT_EQ(CodePageToWide(GbToBig5(gb), 950), c.traditional) << c.simplified.toStdString();
        EXPECT_EQ(CodePageToWide(Big5ToGb(big5), 936), c.simplified) << c.traditional.toStdString();
    }
}

} // namespace
} // namespace rilo
