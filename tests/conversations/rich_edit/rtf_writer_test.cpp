/*
 * Pins the exact bytes that WriteRtf and PictureToRtf produce. WriteCases pairs documents with
 * their RTF, and each pair is used in both directions: the document must write to those bytes, and
 * ReadRtf must turn them back into the document. Since the expected bytes are literals, a mistake
 * shared by writer and reader can't hide as it could in a plain round trip. The text cases depend
 * on the system code page, which the fixture fixes and one test overrides.
 */
#include "conversations/rich_edit/rtf_reader.h"
#include "conversations/rich_edit/rtf_writer.h"
#include "support/code_page_scope.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace rilo;

namespace {

// The other attributes keep their defaults, which the writer gives as "\cf0" with no style words.
TRtfCharFormat Format(const QString& face, int halfPoints)
{
    TRtfCharFormat format;
    format.face = face;
    format.halfPoints = halfPoints;
    return format;
}

// The only paragraph is never ended, so the expected RTF has no "\par".
TRtfDocument TextDocument(const QString& text, const TRtfCharFormat& format)
{
    TRtfDocument document;
    document.AppendText(text, format);
    return document;
}

// Stops just before the name of font 0. Each case adds the name, the ";" and the two braces that
// close the font and the table.
constexpr char kHeader936[] = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 ";

struct TWriteCase {
    const char* name;
    TRtfDocument document;
    QByteArray expected;
};

std::vector<TWriteCase> WriteCases()
{
    const TRtfCharFormat arial = Format(QStringLiteral("Arial"), 18);
    const QByteArray arialHeader = QByteArray(kHeader936) + "Arial;}}\r\n\\uc1";
    std::vector<TWriteCase> cases;

    // Even without runs there is a font table, with one unnamed font, and one "\pard".
    cases.push_back({ "empty", TRtfDocument {}, QByteArray(kHeader936) + ";}}\r\n\\uc1\\pard}" });
    cases.push_back({ "special characters escaped", TextDocument(QStringLiteral("a\\b{c}"), arial),
        arialHeader + "\\pard\\plain\\f0\\fs18\\cf0 a\\\\b\\{c\\}}" });
    // The face name and text in GBK bytes; what GBK lacks as \u with one fallback character.
    cases.push_back({ "code page and unicode text", TextDocument(QString::fromUtf8("你好한"), Format(QString::fromUtf8("宋体"), 18)),
        QByteArray(kHeader936)
            + "\\'cb\\'ce\\'cc\\'e5;}}\r\n\\uc1\\pard\\plain\\f0\\fs18\\cf0 "
              "\\'c4\\'e3\\'ba\\'c3\\u-10916?}" });

    // Colour index 0 is the empty first entry of the table, so the first real colour becomes
    // "\cf1".
    TRtfCharFormat styled = arial;
    styled.bold = styled.italic = styled.underline = styled.strikeOut = true;
    styled.color = qRgb(255, 0, 0);
    cases.push_back({ "attributes and colour table", TextDocument(QStringLiteral("x"), styled),
        QByteArray(kHeader936)
            + "Arial;}}\r\n{\\colortbl "
              ";\\red255\\green0\\blue0;}\r\n\\uc1\\pard\\plain\\f0\\fs18\\cf1\\b\\i\\ul\\strike x}" });

    // Each paragraph starts with "\pard", and an indent of zero is left out, so the first has
    // "\li180" but no "\fi". Only an ended paragraph gets "\par" and a line break.
    TRtfDocument paragraphs;
    paragraphs.AppendText(QStringLiteral("a\tb"), arial);
    paragraphs.EndParagraph({ 180, 0 });
    paragraphs.AppendText(QStringLiteral("c") + QChar(0x2028) + QStringLiteral("d"), arial);
    paragraphs.paragraphs.back().format = { 260, -80 };
    cases.push_back({ "paragraphs with indents, tab and line break", paragraphs,
        arialHeader
            + "\\pard\\li180\\plain\\f0\\fs18\\cf0 a\\tab "
              "b\\par\r\n\\pard\\li260\\fi-80\\plain\\f0\\fs18\\cf0 c\\line d}" });

    // The bytes are no real bitmaps: the writer puts out what it is given in hex, without parsing
    // it. Two pictures of the same format stay two runs, and each repeats its attributes.
    TRtfDocument picture;
    picture.AppendPicture(QByteArray("\x01\xAB", 2), 5, arial);
    picture.AppendPicture(QByteArray("\x02", 1), std::nullopt, arial);
    cases.push_back({ "pictures with and without user value", picture,
        arialHeader
            + "\\pard\\plain\\f0\\fs18\\cf0{\\pict\\dibitmap0{\\*\\rilouservalue5} "
              "01AB}\\plain\\f0\\fs18\\cf0{\\pict\\dibitmap0 02}}" });
    return cases;
}

class RtfWriter : public rilo::test::Cp936Test { };

TEST_F(RtfWriter, WritesEachCaseByteForByteAndReadsItBack)
{
    for (const auto& test : WriteCases()) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(WriteRtf(test.document), test.expected);
        EXPECT_EQ(ReadRtf(test.expected), test.document);
    }
}

TEST_F(RtfWriter, WritesTextInTheBig5CodePageUnderCodePage950)
{
    // Replaces the fixture's code page 936 for the rest of this test, including the read at its
    // end.
    rilo::test::CodePageScope big5(950);
    const QByteArray rtf = WriteRtf(TextDocument(QString::fromUtf8("你"), Format(QStringLiteral("A"), 18)));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg950\\deff0{\\fonttbl{\\f0\\fnil\\fcharset136 A;}}"))
        << rtf.constData();
    // The second Big5 byte, 41, is also the letter "A". It is still written as an escape, so that
    // both halves of the character stay together.
    EXPECT_TRUE(rtf.endsWith("\\cf0 \\'a7\\'41}")) << rtf.constData();
    EXPECT_EQ(ReadRtf(rtf).paragraphs[0].runs[0].text, QString::fromUtf8("你"));
}

TEST(PictureToRtf, WritesTheHeaderAndPixelRowOfAOnePixelPictureInHex)
{
    QImage red(1, 1, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    // BITMAPINFOHEADER: size 40, 1 x 1, one plane, 24 bits, BI_RGB, 4 bytes of pixels, then
    // zero resolution and colours; the row is blue, green, red and one byte of padding.
    EXPECT_EQ(PictureToRtf(red),
        QByteArray("{\\rtf1 {\\pict\\dibitmap "
                   "28000000010000000100000001001800000000000400000000000000000000000000000000000000"
                   "0000FF00 }}"));
}

TEST(PictureToRtf, WritesRowsBottomUpPaddedAndTransparencyOverWhite)
{
    // The four pixels differ in every channel that is kept, so swapped rows, columns or colours
    // would show. The transparent pixel is black underneath and must come out as FFFFFF.
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 255));
    picture.setPixel(1, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(0, 1, qRgba(0x44, 0x55, 0x66, 255));
    picture.setPixel(1, 1, qRgba(0x77, 0x88, 0x99, 255));
    const QByteArray rtf = PictureToRtf(picture);
    // Start of the hex digits, two for each byte. The width begins at byte 4, so at digit 8, and
    // the pixels follow the 40-byte header, at digit 80.
    const qsizetype hex = qstrlen("{\\rtf1 {\\pict\\dibitmap ");
    EXPECT_EQ(rtf.mid(hex + 8, 16), QByteArray("0200000002000000"));
    // Bottom row first, each row's 6 bytes padded to 8.
    EXPECT_EQ(rtf.mid(hex + 80),
        QByteArray("6655449988770000"
                   "332211FFFFFF0000"
                   " }}"));
}

} // namespace
