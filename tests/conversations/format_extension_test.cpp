/*
 * Checks the formatting that travels beside a chat body, in both directions. Going out, the text
 * of the input box with its object characters is split into a plain body, a font tag and a picture
 * list, which are also wrapped together in one event extension. Coming in, the font and the
 * placements are read back and laid over the trimmed body, provided that both tags are present.
 * The rule that ties the two sides together is that a picture's position counts the pictures
 * before it as one character each, although the body no longer holds them.
 */
#include "conversations/format_extension.h"

#include "core/xml_tag.h"
#include "support/code_page_scope.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

constexpr QChar kObject = QChar(0xFFFC); // an embedded object's character in the input box

// Writes pictures as index@position, so image 3 at position 5 becomes "3@5", and gives an empty
// text for none. The order is that of the list, which lets a comparison check it too.
QString Describe(const std::vector<TPlacedPicture>& pictures)
{
    QStringList out;
    for (const TPlacedPicture& picture : pictures)
        out << u"%1@%2"_s.arg(picture.ImageIndex).arg(picture.Position);
    return out.join(u' ');
}

class FormatExtensionTest : public test::Cp936Test { };

TEST_F(FormatExtensionTest, FontTagWritesItsAttributesInNameOrder)
{
    // The flags stand for ftsb, ftsi, ftsl and ftso in that order. A set flag is written as "true"
    // and an unset one is left out, and a colour with the high bit set goes out as a negative
    // decimal.
    const struct {
        TFontSpec font;
        QString xml;
    } cases[] = {
        { { u"宋体"_s, 9, 0, false, false, false, false }, uR"(<ft ftc="0" ftn="宋体" fts="9"/>)"_s },
        { { u"Arial"_s, 12, 255, true, true, false, false },
            uR"(<ft ftc="255" ftn="Arial" fts="12" ftsb="true" ftsi="true"/>)"_s },
        { { u"黑体"_s, 10, -16777208, false, false, true, true },
            uR"(<ft ftc="-16777208" ftn="黑体" fts="10" ftsl="true" ftso="true"/>)"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildFontTag(c.font)->ToXml(), c.xml);
}

TEST_F(FormatExtensionTest, FormatTagsTakeThePicturesOutOfTheBody)
{
    const struct {
        QString input;
        // Position first, then image index, in no particular order: { 5, 3 }, { 2, 0 } comes out
        // with the picture at 2 before the one at 5.
        std::vector<TEmbeddedPicture> pictures;
        // Objects in the input, whether or not they could be read. It becomes c, which can
        // therefore exceed the number of e children.
        int objects;
        QString body;
        QString el;
    } cases[] = {
        // Letters a, b, a picture, letters c, d, a picture.
        { u"ab"_s + kObject + u"cd"_s + kObject, { { 5, 3 }, { 2, 0 } }, 2, u"abcd"_s,
            uR"(<el c="2"><e i="0" p="2" t="1"/><e i="3" p="5" t="0"/></el>)"_s },
        // Only a picture: the body is one blank.
        { QString(kObject), { { 0, 3 } }, 1, u" "_s, uR"(<el c="1"><e i="3" p="0" t="0"/></el>)"_s },
        { QString(kObject), { { 0, 0 } }, 1, u" "_s, uR"(<el c="1"><e i="0" p="0" t="1"/></el>)"_s },
        // An object that could not be read still counts in c and stays in the text.
        { u"a"_s + kObject + kObject, { { 1, 7 } }, 2, u"a"_s + kObject,
            uR"(<el c="2"><e i="7" p="1" t="0"/></el>)"_s },
        { u"a\rb"_s, {}, 0, u"a\rb"_s, uR"(<el c="0"/>)"_s },
    };
    const TFontSpec font { u"宋体"_s, 9, 255, true, false, false, false };
    for (const auto& c : cases) {
        const TFormatTags tags = BuildFormatTags(c.input, c.pictures, c.objects, font);
        EXPECT_EQ(tags.Body, c.body);
        EXPECT_EQ(tags.El->ToXml(), c.el);
        // The extension repeats the stand-alone list and puts the font after it, so both forms
        // must stay in step.
        EXPECT_EQ(tags.X->ToXml(),
            uR"(<x xmlns="jabber:x:event">)"_s + c.el
                + uR"(<ft ftc="255" ftn="宋体" fts="9" ftsb="true"/></x>)"_s);
    }
}

TEST_F(FormatExtensionTest, WrittenTagsReadBackAsTheSameTextFontAndPictures)
{
    const TFontSpec font { u"楷体"_s, 14, 0x00FF00, false, true, true, false };
    const TFormatTags tags
        = BuildFormatTags(u"ab"_s + kObject + u"cd"_s + kObject, { { 2, 0 }, { 5, 3 } }, 2, font);
    // The body is now "abcd". The first picture goes to 2, between b and c; that makes the text
    // five characters long, and so 5 is its end. Counted in letters alone, 5 would lie outside the
    // text.
    const TFormattedText shown = LayoutFormattedText(tags.Body, tags.Ft.get(), tags.El.get());
    EXPECT_EQ(shown.Text, u"abcd"_s);
    EXPECT_EQ(Describe(shown.Pictures), u"0@2 3@5"_s);
    EXPECT_EQ(shown.Font, (TFontChange { u"楷体"_s, 14, 0x00FF00, false, true, true, false }));
}

TEST_F(FormatExtensionTest, FontAttributesAddWhatIsPresentAndStopAtABadNumber)
{
    const struct {
        QString ft;
        // Name, size and colour may be empty, meaning the tag does not set them and the current
        // format stays. The styles are plain flags and fall back to false.
        TFontChange change;
    } cases[] = {
        { uR"(<ft ftc="255" ftn="宋体" fts="9"/>)"_s, { u"宋体"_s, 9, 255, false, false, false, false } },
        // Any non-empty style value counts.
        { uR"(<ft ftsb="false" ftsi="0" ftsl="" />)"_s, { {}, {}, {}, true, true, false, false } },
        { uR"(<ft ftso="true" ftc="$ff"/>)"_s, { {}, {}, 255, false, false, false, true } },
        // A size that is no number ends the reading: no colour, no styles.
        { uR"(<ft ftn="Arial" fts="big" ftc="255" ftsb="true"/>)"_s,
            { u"Arial"_s, {}, {}, false, false, false, false } },
        { uR"(<ft fts="12" ftc="red" ftsb="true"/>)"_s, { {}, 12, {}, false, false, false, false } },
        { uR"(<ft ftn=""/>)"_s, {} },
    };
    // The reading order is name, size, colour, styles, and what was read before a bad number is
    // kept. With fts="big" the name survives, while with fts="12" ctc="red" style input the size
    // does too. A "$" marks a hexadecimal number, so "$ff" is 255.
    for (const auto& c : cases)
        EXPECT_EQ(ReadFontAttributes(XmlFixture(c.ft).get()), c.change) << c.ft.toStdString();
    // A missing tag is valid input and changes nothing.
    EXPECT_EQ(ReadFontAttributes(nullptr), TFontChange {});
}

TEST_F(FormatExtensionTest, PicturesGoWhereTheSenderHadThem)
{
    // The count in c does not steer the reading: 9 without children places nothing, and a list
    // without c still works. An absent attribute counts as one that does not parse, so a first
    // child without t also keeps the valid child after it from being placed.
    const struct {
        QString text;
        QString el;
        QString pictures;
    } cases[] = {
        { u"ab"_s, uR"(<el c="2"><e i="0" p="1" t="1"/><e i="5" p="3" t="0"/></el>)"_s, u"0@1 5@3"_s },
        { u" "_s, uR"(<el c="1"><e i="3" p="0" t="0"/></el>)"_s, u"3@0"_s },
        { u"ab"_s, uR"(<el c="9"/>)"_s, QString() },
        // Any child counts; t is read but its value ignored.
        { u"ab"_s, uR"(<el><x i="2" p="2" t="7"/></el>)"_s, u"2@2"_s },
        // A child that does not parse ends the placement; the pictures before it stay.
        { u"abc"_s, uR"(<el><e i="1" p="0" t="0"/><e i="2" p="one" t="0"/><e i="3" p="2" t="0"/></el>)"_s,
            u"1@0"_s },
        { u"abc"_s, uR"(<el><e i="1" p="0"/><e i="3" p="2" t="0"/></el>)"_s, QString() },
    };
    for (const auto& c : cases) {
        const auto el = XmlFixture(c.el);
        EXPECT_EQ(Describe(LayoutFormattedText(c.text, nullptr, el.get()).Pictures), c.pictures)
            << c.el.toStdString();
    }
}

TEST_F(FormatExtensionTest, PeerPicturesOutsideTheTableOrTheTextAreSkipped)
{
    // "ab": valid positions are 0..2, then 0..3 after one picture, and so on.
    const auto el = XmlFixture(uR"(<el c="8">
        <e i="79" p="0" t="0"/>
        <e i="-1" p="0" t="0"/>
        <e i="2147483647" p="0" t="0"/>
        <e i="1" p="-1" t="0"/>
        <e i="1" p="3" t="0"/>
        <e i="4" p="2" t="0"/>
        <e i="5" p="3" t="0"/>
        <e i="78" p="99999" t="0"/>
        <e i="78" p="4" t="0"/>
    </el>)"_s);
    // Image indexes run up to 78. With length 2, position 3 is first refused; 4@2 then raises the
    // limit to 3, which admits 5@3, and that raises it to 4 for 78@4. A skipped child neither
    // raises the limit nor ends the reading, unlike one that does not parse.
    EXPECT_EQ(Describe(ReadEmoticonPlacements(el.get(), 2)), u"4@2 5@3 78@4"_s);
}

TEST_F(FormatExtensionTest, TheBodyIsTrimmedBeforePicturesArePlaced)
{
    // Position 2 is the end of the trimmed "ab". In the untrimmed text it would fall right after
    // the line break, before the letters.
    const auto el = XmlFixture(uR"(<el><e i="1" p="2" t="0"/></el>)"_s);
    const TFormattedText shown = LayoutFormattedText(u"\r\n ab \t"_s, nullptr, el.get());
    EXPECT_EQ(shown.Text, u"ab"_s);
    EXPECT_EQ(Describe(shown.Pictures), u"1@2"_s);
}

TEST_F(FormatExtensionTest, ChatBodiesWithoutBothFormattingChildrenShowAsPlainText)
{
    const struct {
        QString message;
        bool formatted;
        QString text;
        QString pictures;
    } cases[] = {
        { uR"(<message><body>ab</body><x xmlns="jabber:x:event"><el c="1"><e i="5" p="1" t="0"/></el><ft ftc="255" ftn="宋体" fts="9"/></x></message>)"_s,
            true, u"ab"_s, u"5@1"_s },
        // The first event x counts; other namespaces before it do not.
        { uR"(<message><body>ab</body><x xmlns="jabber:x:delay"/><x xmlns="jabber:x:event"><ft fts="9"/><el/></x></message>)"_s,
            true, u"ab"_s, QString() },
        // Another client: no extension at all, or an incomplete one.
        { u"<message type=\"chat\"><body> hello :) </body></message>"_s, false, u"hello :)"_s, QString() },
        { uR"(<message><body>ab</body><x xmlns="jabber:x:event"><ft ftc="255" fts="30"/></x></message>)"_s,
            false, u"ab"_s, QString() },
        { uR"(<message><body>ab</body><x xmlns="jabber:x:event"><composing/><el><e i="1" p="0" t="0"/></el></x></message>)"_s,
            false, u"ab"_s, QString() },
    };
    for (const auto& c : cases) {
        const auto message = XmlFixture(c.message);
        // A font without a list loses its size 30, and a list without a font loses its picture:
        // half an extension is treated like none. The body is still trimmed, and ":)" stays as
        // typed because this layout does not look for codes.
        EXPECT_EQ(FindFormatExtension(*message).IsComplete(), c.formatted) << c.message.toStdString();
        const TFormattedText shown = LayoutChatBody(*message);
        EXPECT_EQ(shown.Text, c.text);
        EXPECT_EQ(Describe(shown.Pictures), c.pictures);
        if (!c.formatted) {
            EXPECT_EQ(shown.Font, TFontChange {}) << "plain text keeps the default format";
        }
    }
}

} // namespace
} // namespace rilo
