#include "conversations/emoticon_table.h"

#include "support/xml_fixture.h"
#include "ui/qe_utils.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

QString Describe(const TEmoticon& picture)
{
    return (picture.ImageList == TEmoticonImageList::Msn ? u"M"_s : u"Y"_s)
        + QString::number(picture.ImageIndex);
}

// The pieces as one text: a picture as [M5] or [Y5], "^" before one that deletes a blank the
// view already ends with.
QString Render(const std::vector<TTextPiece>& pieces)
{
    QString out;
    for (const TTextPiece& piece : pieces) {
        if (piece.Picture)
            out += (piece.DeleteBlankBefore ? u"^["_s : u"["_s) + Describe(*piece.Picture) + u']';
        else
            out += piece.Text;
    }
    return out;
}

TEST(EmoticonTableTest, HoldsTheCodesOfBothListsInTableOrder)
{
    const TEmoticonCodeTable& table = EmoticonTable();
    ASSERT_EQ(table.Count(), 136);
    int msn = 0;
    for (int i = 0; i < table.Count(); ++i)
        msn += table.Entry(i).ImageList == TEmoticonImageList::Msn ? 1 : 0;
    EXPECT_EQ(msn, 117);
    EXPECT_EQ(table.Code(0), u":)"_s);
    EXPECT_EQ(table.Code(116), u"(xx)"_s);
    EXPECT_EQ(table.Code(117), u":-/"_s);
    EXPECT_EQ(table.Code(135), u":jester"_s);
}

TEST(EmoticonTableTest, LookupIgnoresLetterCase)
{
    const struct {
        QString code;
        QString picture; // empty: not in the table
    } cases[] = {
        { u":)"_s, u"M0"_s },
        { u"(brb)"_s, u"M65"_s },
        { u"(BRB)"_s, u"M65"_s },
        { u"(s)"_s, u"M19"_s },
        { u":-x5"_s, u"M20"_s },
        { u":\">"_s, u"M7"_s },
        { u":-/"_s, u"Y5"_s },
        { u":-\\"_s, u"Y5"_s },
        { u":-X"_s, u"Y6"_s },
        { u"O:-)"_s, u"Y17"_s },
        { u":JESTER"_s, u"Y0"_s },
        { u"=;"_s, u"Y19"_s },
        { u"(zz)"_s, QString() },
        { u":)x"_s, QString() },
        { QString(), QString() },
    };
    for (const auto& c : cases) {
        const TEmoticon* found = EmoticonTable().Find(c.code);
        EXPECT_EQ(found ? Describe(*found) : QString(), c.picture) << c.code.toStdString();
    }
}

TEST(EmoticonTableTest, NamesAPictureByItsFirstCode)
{
    EXPECT_EQ(EmoticonTable().CodeOf(TEmoticonImageList::Msn, 1), u":-D"_s);
    EXPECT_EQ(EmoticonTable().CodeOf(TEmoticonImageList::Yahoo, 17), u"O:)"_s);
    EXPECT_EQ(EmoticonTable().CodeOf(TEmoticonImageList::Msn, 48), QString());
}

TEST(EmoticonTableTest, NamesTheNumbersOfAnElementInsideItsPlainText)
{
    const auto el = test::XmlFixture(
        uR"(<el><e i="65" p="1" t="0"/><e i="1" p="3" t="0"/><e i="48" p="5" t="0"/></el>)"_s);
    EXPECT_EQ(InsertEmoticonMarkers(u"abcd"_s, &EmoticonTable(), el.get()), u"a(brb)b:-Dcd"_s);
}

TEST(EmoticonDetectorTest, TurnsCodesFollowedByWhiteSpaceOrTheEndIntoPictures)
{
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        { u"ok (brb)"_s, u"ok[M65]"_s },
        { u"ok (zz)"_s, u"ok (zz)"_s }, // not in the table: as typed
        { u"a :) b"_s, u"a[M0]b"_s }, // blanks on both sides vanish
        { u"hi:)"_s, u"hi[M0]"_s }, // directly after a word
        { u":)x"_s, u":)x"_s }, // one candidate of three characters
        { u":-/"_s, u"^[Y5]"_s },
        { u":) :)"_s, u"^[M0][M0]"_s },
        { u"(BRB) done"_s, u"^[M65]done"_s },
        { u"o:) ok"_s, u"^[Y17]ok"_s }, // "o" starts a code of its own
        { u"x:)"_s, u"x:)"_s }, // ... and so does "x": the word is the candidate
        { u":-X5 x"_s, u"^[M20]x"_s }, // the longer code, not ":-X" followed by "5"
        { u":-X 5"_s, u"^[Y6]5"_s },
        { u"(L)(L)"_s, u"(L)[M14]"_s },
        { u"a\t:)\tb"_s, u"a\t[M0]\tb"_s }, // only a blank is dropped
        { u"你好 :) 再见"_s, u"你好[M0]再见"_s },
        { u"line\r(brb)\rnext"_s, u"line\r[M65]\rnext"_s },
        { u"end :) "_s, u"end[M0]"_s },
        { u"(brb)\n"_s, u"^[M65]"_s }, // white space after a final code is not kept
        { u"no codes here"_s, u"no codes here"_s },
        { QString(), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Render(SplitTextWithEmoticons(EmoticonTable(), c.text)), c.shown) << c.text.toStdString();
}

TEST(EmoticonDetectorTest, MatchesGiveTheLengthsTheRichTextPathMoves)
{
    const auto matches = MatchEmoticons(EmoticonTable(), u"a :x b (zz)"_s);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].Before, u"a "_s);
    EXPECT_EQ(matches[0].Code, u":x"_s);
    EXPECT_EQ(matches[0].After, u" "_s);
    ASSERT_TRUE(matches[0].Picture);
    EXPECT_EQ(Describe(*matches[0].Picture), u"Y6"_s);
    EXPECT_EQ(matches[0].End, 5);
    EXPECT_EQ(matches[1].Before, u"b "_s);
    EXPECT_EQ(matches[1].Code, u"(zz)"_s);
    EXPECT_EQ(matches[1].After, QString());
    EXPECT_FALSE(matches[1].Picture);
}

} // namespace
} // namespace rilo
