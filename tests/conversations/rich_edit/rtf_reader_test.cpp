/*
 * Feeds literal RTF and bitmap bytes to ReadRtf and DibToImage and checks the paragraphs, runs,
 * formats and pixels that come out. The RTF tests share a fixture that fixes the system code page,
 * because bytes without a code page of their own are decoded by it. Round trips through WriteRtf
 * and ImageToDib then show that reader and writer agree on what a document or picture is. Damaged
 * input must give what could be read, or a null image, and very deep or very large input must stay
 * within limits.
 */
#include "conversations/rich_edit/dib.h"
#include "conversations/rich_edit/rtf_reader.h"
#include "conversations/rich_edit/rtf_writer.h"
#include "support/code_page_scope.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace rilo;

namespace {

// Paragraphs joined by "\n", a picture as "#".
QString PlainOf(const TRtfDocument& document)
{
    // One string per paragraph, so a paragraph without runs still counts. The join puts "\n"
    // between paragraphs only: a closing "\par", which opens an empty last paragraph, shows as a
    // "\n" at the end.
    QStringList paragraphs;
    for (const auto& paragraph : document.paragraphs) {
        QString text;
        for (const auto& run : paragraph.runs)
            text += run.isPicture ? QStringLiteral("#") : run.text;
        paragraphs.append(text);
    }
    return paragraphs.join(u'\n');
}

class RtfReader : public rilo::test::Cp936Test { };

TEST_F(RtfReader, SkipsWhatItDoesNotKnowAndKeepsTheText)
{
    const struct {
        const char* rtf;
        const char* text;
    } cases[] = {
        { "{\\rtf1 a{\\*\\unknowndest b{c}}d}", "ad" },
        { "{\\rtf1 a\\unknownword123 b\\zz c\\-d}", "abcd" },
        { "{\\rtf1{\\info{\\title T}{\\author A}}x}", "x" },
        { "{\\rtf1{\\stylesheet{\\s0 Normal;}}x}", "x" },
        { "{\\rtf1{\\*\\generator Riched20 10.0;}x}", "x" },
        // A link field shows its result, never its instruction.
        { "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"javascript:x\"}{\\fldrslt link}}}", "link" },
        { "{\\rtf1{\\field{\\fldinst HYPERLINK x}{\\fldrslt y}}}", "y" },
        // Data of "\bin" is skipped whole, braces included.
        { "{\\rtf1 a{\\*\\x\\bin3 {}}}b}", "ab" },
        { "{\\rtf1 a{\\bin99999999 x}}", "a" },
        { "{\\rtf1 a\\par b\\line c\\tab d}", "a\nb\u2028c\td" },
        { "{\\rtf1 a\\\r\nb}", "a\nb" },
        { "{\\rtf1 \\{\\}\\\\\\~}", "{}\\\u00a0" },
        { "{\\rtf1 \\lquote x\\rquote  \\emdash}", "\u2018x\u2019 \u2014" },
        // Unicode with its fallback skipped, by "\uc".
        { "{\\rtf1 \\u20320?\\u-10916?}", "你한" },
        { "{\\rtf1\\uc2 \\u20320\\'c4\\'e3x}", "你x" },
        { "{\\rtf1\\uc0 \\u20320 x}", "你x" },
        // Code-page bytes by the document's, the font's, or the system's code page.
        { "{\\rtf1\\ansicpg936 \\'c4\\'e3}", "你" },
        { "{\\rtf1{\\fonttbl{\\f0\\fcharset136 x;}}\\f0 \\'a7\\'41}", "你" },
        { "{\\rtf1 \xc4\xe3}", "你" },
        // Pictures of other kinds are left out; an embedded object shows its result.
        { "{\\rtf1 {\\pict\\pngblip 89504E47}x}", "x" },
        { "{\\rtf1 {\\object{\\*\\objdata 0102}{\\result {\\pict\\dibitmap0 0102}}}}", "#" },
        // Broken input: what could be read.
        { "{\\rtf1 a}}b", "ab" },
        { "{\\rtf1 a{b", "ab" },
        { "{\\rtf1 a\\'", "a" },
        { "{\\rtf1 a\\'4", "a" },
        { "{\\rtf1 a\\u", "a" },
        { "{\\rtf1 a\\fs99999999999999999999 b}", "ab" },
        // Not RTF: lines of text.
        { "plain\r\ntext", "plain\ntext" },
    };
    for (const auto& test : cases) {
        // Puts the RTF text into the failure message, as the cases have no names.
        SCOPED_TRACE(test.rtf);
        EXPECT_EQ(PlainOf(ReadRtf(QByteArray(test.rtf))), QString::fromUtf8(test.text));
    }
}

TEST_F(RtfReader, ReadsDeeplyNestedGroupsInBoundedState)
{
    // The braces balance, so "c" stands in the outermost group again, 100000 levels above the
    // "\b". A reader that recursed once per group could run out of stack here, and one that lost
    // count of the closing braces would leave "c" bold or end the text early.
    const QByteArray deep
        = "{\\rtf1 a" + QByteArray(100000, '{') + "\\b b" + QByteArray(100000, '}') + "c\\par}";
    const TRtfDocument document = ReadRtf(deep);
    EXPECT_EQ(PlainOf(document), QStringLiteral("abc\n"));
    // Stops the test before the indexing below when the text was split in another way.
    ASSERT_EQ(document.paragraphs[0].runs.size(), 3u);
    EXPECT_TRUE(document.paragraphs[0].runs[1].format.bold);
    EXPECT_FALSE(document.paragraphs[0].runs[2].format.bold);
}

TEST_F(RtfReader, ReadsFontColourAndStyleAttributes)
{
    // The four bytes of font 0 are a GBK name, read by the font's own charset 134. The groups
    // nested in font 1 must not leak into its name. The colour table opens with an empty entry,
    // which is index 0, the automatic colour, so "\cf1" is the entry with red 0, green 128 and
    // blue 255.
    const TRtfDocument document
        = ReadRtf(QByteArray("{\\rtf1\\deff1{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
                             "{\\f1 Arial{\\*\\panose 0}{\\*\\falt A};}}"
                             "{\\colortbl ;\\red0\\green128\\blue255;}"
                             "\\f0\\fs18\\cf1\\b x\\b0\\i\\ul\\strike\\f1 y\\ulnone\\cf9 z\\plain w}"));
    const auto& runs = document.paragraphs.at(0).runs;
    // Each change of attributes starts a new run: x, y, z and w.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, QStringLiteral("x"));
    EXPECT_EQ(runs[0].format.face, QString::fromUtf8("宋体"));
    EXPECT_EQ(runs[0].format.halfPoints, 18);
    EXPECT_EQ(runs[0].format.color, qRgb(0, 128, 255));
    EXPECT_TRUE(runs[0].format.bold);
    EXPECT_FALSE(runs[0].format.italic);

    EXPECT_EQ(runs[1].format.face, QStringLiteral("Arial"));
    EXPECT_FALSE(runs[1].format.bold);
    EXPECT_TRUE(runs[1].format.italic && runs[1].format.underline && runs[1].format.strikeOut);

    // A colour outside the table is the automatic colour.
    EXPECT_FALSE(runs[2].format.underline);
    EXPECT_EQ(runs[2].format.color, std::nullopt);

    // "\plain" goes back to the default font at 12 points with no style.
    TRtfCharFormat plain;
    // Only the face is set, so the comparison also ties the default values of TRtfCharFormat to
    // the state that "\plain" restores. The face is Arial because "\deff1" names font 1.
    plain.face = QStringLiteral("Arial");
    EXPECT_EQ(runs[3].format, plain);
}

TEST_F(RtfReader, KeepsWhatTheWriterCanWriteBack)
{
    // Code-page bytes take the attributes in effect where they stood.
    const TRtfDocument bold = ReadRtf(QByteArray("{\\rtf1\\b \\'c4\\'e3\\plain x}"));
    // The two escapes are one GBK character, so they must be decoded together, and before "\plain"
    // takes the bold away.
    ASSERT_EQ(bold.paragraphs[0].runs.size(), 2u);
    EXPECT_EQ(bold.paragraphs[0].runs[0].text, QString::fromUtf8("你"));
    EXPECT_TRUE(bold.paragraphs[0].runs[0].format.bold);
    EXPECT_FALSE(bold.paragraphs[0].runs[1].format.bold);

    // Font names: no tabs, Unicode kept, trimmed with or without their ";".
    const TRtfDocument fonts
        = ReadRtf(QByteArray("{\\rtf1{\\fonttbl{\\f0 A\\tab B\\u-10916?;}{\\f1  C }}\\f0 x\\f1 y}"));
    ASSERT_EQ(fonts.paragraphs[0].runs.size(), 2u);
    // "\tab" adds nothing to the name, and the "?" after the Unicode value is skipped as its
    // fallback, as in text.
    EXPECT_EQ(fonts.paragraphs[0].runs[0].format.face, QString::fromUtf8("AB한"));
    EXPECT_EQ(fonts.paragraphs[0].runs[1].format.face, QStringLiteral("C"));

    // Control characters are no text, however written.
    EXPECT_EQ(PlainOf(ReadRtf(QByteArray("{\\rtf1 a\x7f\\'7f\\'01\\u127?\\u0?b}"))), QStringLiteral("ab"));
    // The same filter holds for input that is not RTF and is read as lines of text.
    EXPECT_EQ(PlainOf(ReadRtf(QByteArray("\x01x\x7f", 3))), QStringLiteral("x"));

    // Once the reader has dropped what the format can't carry, writing and reading again must
    // change nothing.
    for (const auto& document : { bold, fonts })
        EXPECT_EQ(ReadRtf(WriteRtf(document)), document);
}

TEST_F(RtfReader, GivesEachParagraphTheIndentsInEffectAtItsEnd)
{
    // The third paragraph ends inside the group and takes 360 and -100. The closing brace brings
    // back the 0 and 0 left by the second "\pard", then "\li90" applies to "d", which has no
    // "\par" and takes the indents at the end of the input.
    const TRtfDocument document
        = ReadRtf(QByteArray("{\\rtf1\\pard\\li180 a\\par\\pard b\\par{\\li360\\fi-100 c\\par}\\li90 d}"));
    ASSERT_EQ(document.paragraphs.size(), 4u);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(document.paragraphs[0].format, (TRtfParaFormat { 180, 0 }));
    EXPECT_EQ(document.paragraphs[1].format, (TRtfParaFormat { 0, 0 }));
    EXPECT_EQ(document.paragraphs[2].format, (TRtfParaFormat { 360, -100 }));
    EXPECT_EQ(document.paragraphs[3].format, (TRtfParaFormat { 90, 0 }));
}

TEST_F(RtfReader, ReadsPicturesInHexAndBinaryWithTheirUserValue)
{
    // Blanks and line breaks between hex digits are skipped, even inside a pair: "0a B", a line
    // break and "C" give 0A BC. In the second picture "\bin2" takes 01 and the first "}" as data.
    // The second "}" closes the picture, and the document's own group stays open.
    const TRtfDocument document
        = ReadRtf(QByteArray("{\\rtf1 {\\pict\\dibitmap0\\picw1\\pich1{\\*\\rilouservalue62} 0a B\r\nC}"
                             "{\\pict\\dibitmap\\bin2 \x01}}"));
    const auto& runs = document.paragraphs.at(0).runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].isPicture);
    EXPECT_EQ(runs[0].dib, QByteArray("\x0a\xbc", 2));
    EXPECT_EQ(runs[0].userValue, 62);
    EXPECT_EQ(runs[1].dib, QByteArray("\x01}", 2));
    EXPECT_EQ(runs[1].userValue, std::nullopt);
}

TEST_F(RtfReader, PlacesAtMostAsManyPicturesAsAMessageHolds)
{
    // The pictures are identical, so the limit counts places in the text and not distinct bitmaps.
    // The 40 beyond it are dropped, while the text after them is still read.
    QByteArray rtf("{\\rtf1 ");
    for (int i = 0; i < kMaxRtfPictures + 40; ++i)
        rtf += "{\\pict\\dibitmap0 0a0b}";
    rtf += "end}";
    const TRtfDocument document = ReadRtf(rtf);
    ASSERT_EQ(document.paragraphs.size(), 1u);
    EXPECT_EQ(PlainOf(document), QString(kMaxRtfPictures, u'#') + QStringLiteral("end"));
}

TEST_F(RtfReader, ReadsWhatTheWriterWroteBackUnchanged)
{
    TRtfCharFormat song;
    song.face = QString::fromUtf8("宋体");
    song.halfPoints = 18;
    TRtfCharFormat red = song;
    red.color = qRgb(255, 0, 0);
    red.bold = true;
    TRtfCharFormat arial;
    arial.face = QStringLiteral("Arial");
    arial.halfPoints = 21;
    arial.italic = arial.underline = arial.strikeOut = true;
    arial.color = qRgb(1, 2, 3);

    // The fourth document stays empty on purpose, so that an empty document makes the round trip
    // too.
    std::vector<TRtfDocument> documents(4);
    documents[0].AppendText(QString::fromUtf8("你好 hello {\\} 한국 😀 é"), song);
    documents[1].AppendText(QStringLiteral("a"), red);
    documents[1].AppendText(QStringLiteral("b\tc"), arial);
    documents[1].EndParagraph({ 180, 0 });
    // Ends a paragraph that has no runs; empty paragraphs must survive as well.
    documents[1].EndParagraph({ 0, 0 });
    documents[1].AppendText(QStringLiteral("d"), song);
    // The last paragraph is never ended, so its indents are set directly.
    documents[1].paragraphs.back().format = { 260, -80 };
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    documents[2].AppendText(QStringLiteral("x"), song);
    documents[2].AppendPicture(ImageToDib(image), 17, song);
    documents[2].AppendPicture(ImageToDib(image), std::nullopt, red);
    documents[2].AppendText(QStringLiteral("y"), song);
    for (const auto& document : documents) {
        const QByteArray rtf = WriteRtf(document);
        SCOPED_TRACE(rtf.constData());
        EXPECT_EQ(ReadRtf(rtf), document);
        // Writing what was read must give the same bytes, so repeated loading and saving can't
        // make a document drift.
        EXPECT_EQ(WriteRtf(ReadRtf(rtf)), rtf);
    }
}

TEST(Dib, PicturesComeBackFromTheirBitmap)
{
    // Red follows the column and green the row, so mirrored rows, swapped channels or misplaced
    // row padding would show up as wrong pixels.
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgb(x * 40, y * 80, 7));
    EXPECT_EQ(DibToImage(ImageToDib(image)), image);
}

TEST(Dib, ReadsPalettedAndTopDownBitmaps)
{
    // 2 x 2, top-down, 1 bit a pixel, two colours.
    QByteArray dib = QByteArray::fromHex("28000000"
                                         "02000000"
                                         "feffffff"
                                         "0100"
                                         "0100"
                                         "00000000"
                                         "08000000"
                                         "00000000"
                                         "00000000"
                                         "02000000"
                                         "00000000"
                                         "0000ff00"
                                         "00ff0000"
                                         "80000000"
                                         "40000000");
    // The height is -2, which makes the first row the top one. Colours are stored blue, green,
    // red, so entry 0 is red and entry 1 green. Row bytes 80 and 40 hold the bits 10 and 01, from
    // the highest bit down: green, red, then red, green. Each row is padded to 4 bytes.
    const QImage image = DibToImage(dib);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 255, 0));
}

TEST(Dib, RefusesBitmapsThatDoNotHoldWhatTheirHeaderSays)
{
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);
    const QByteArray good = ImageToDib(one);
    // Overwrites header bytes of a fresh copy and keeps its length, so each case differs from a
    // good bitmap in one field. The offsets are 0 for the header size, 4 for the width, 14 for the
    // bits per pixel and 16 for the compression.
    const auto changed = [&](int at, const char* hex) {
        QByteArray dib = good;
        const QByteArray bytes = QByteArray::fromHex(hex);
        dib.replace(at, bytes.size(), bytes);
        return dib;
    };
    // The values are little-endian: "ffffff7f" is 2147483647, "ffffffff" is -1 and "00100000" is
    // 4096, far more pixels than the bytes of a 1 x 1 picture hold. With 8 bits a pixel a colour
    // table would have to follow the header.
    const struct {
        const char* name;
        QByteArray dib;
    } cases[] = {
        { "empty", QByteArray() },
        { "short header", good.left(39) },
        { "pixels missing", good.left(good.size() - 1) },
        { "header size beyond the bytes", changed(0, "ff000000") },
        { "zero width", changed(4, "00000000") },
        { "huge width", changed(4, "ffffff7f") },
        { "negative width", changed(4, "ffffffff") },
        { "too many pixels", changed(4, "00100000") },
        { "compressed", changed(16, "01000000") },
        { "16 bits", changed(14, "1000") },
        { "colour table missing", changed(14, "0800") },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_TRUE(DibToImage(test.dib).isNull());
    }
}

} // namespace
