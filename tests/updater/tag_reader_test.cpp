/*
 * Runs CTagReader over small tag documents and checks its return codes, text and attributes. A
 * document has to be accepted by SetDocument before FindPath can find anything in it, and Text and
 * GetAttribute then answer for the element of the latest lookup. The codes run opposite ways:
 * SetDocument gives -1 for an accepted document and 0 for a refused one, while the lookups give 0
 * for success and a negative number for failure.
 */
#include "updater/tag_reader.h"

#include <gtest/gtest.h>

using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

struct LookupCase {
    const char* name;
    QString document;
    QString path;
    int result;
    // Compared for failed lookups too, so a row with result -1 also demands that no text is left
    // over.
    QString text;
    QString attribute; // "name=value" expected, or empty when none is asked for
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LookupCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* out)
{
    *out << c.name;
}

class TagReaderLookup : public ::testing::TestWithParam<LookupCase> { };

TEST_P(TagReaderLookup, FindsTextAndAttributes)
{
    const LookupCase& c = GetParam();
    CTagReader reader;
    ASSERT_EQ(reader.SetDocument(QStringLiteral("upcontrol"), c.document), -1);
    EXPECT_EQ(reader.FindPath(c.path), c.result);
    EXPECT_EQ(reader.Text(), c.text);
    if (!c.attribute.isEmpty()) {
        // Splits at the first '=' only: "version=5" gives "version" and "5", and a value holding a
        // further '=' would stay whole.
        const QString name = c.attribute.section(u'=', 0, 0);
        QString value;
        EXPECT_EQ(reader.GetAttribute(name, value), 0) << name.toStdString();
        EXPECT_EQ(value, c.attribute.section(u'=', 1));
    }
}

// The rows fix exact parsing behaviour, odd results included. Looking up "patch" also matches
// "<patchlevel v=...": one character after the name is passed over and blanks in names are
// dropped, which leaves "evelv" as the attribute name. An empty parent such as "<notes/>" does not
// narrow the search, so "cn" is found beside it. The row names become test names and therefore
// have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TagReaderLookup,
    ::testing::Values(
        LookupCase { "EmptyElementDoubleQuotes", u"<upcontrol><patch version=\"5\"/></upcontrol>"_s,
            u"upcontrol/patch"_s, 0, {}, u"version=5"_s },
        LookupCase { "EmptyElementSingleQuotes", u"<upcontrol><patch version='5'/></upcontrol>"_s,
            u"upcontrol/patch"_s, 0, {}, u"version=5"_s },
        LookupCase { "TextKeptUntrimmed", u"<upcontrol><rilo> 7 </rilo></upcontrol>"_s, u"upcontrol/rilo"_s,
            0, u" 7 "_s, {} },
        LookupCase { "SeveralAttributesLastRepeatWins",
            u"<upcontrol><n a=\"1\" b='x y' a=\"3\">t</n></upcontrol>"_s, u"upcontrol/n"_s, 0, u"t"_s,
            u"a=3"_s },
        LookupCase { "SpacesInNameDropped", u"<upcontrol><n  si ze =\"9\">t</n></upcontrol>"_s,
            u"upcontrol/n"_s, 0, u"t"_s, u"size=9"_s },
        LookupCase { "SpaceAfterEqualsIsTheDelimiter", u"<upcontrol><n size= 9 >t</n></upcontrol>"_s,
            u"upcontrol/n"_s, 0, u"t"_s, u"size=9"_s },
        LookupCase { "LongerNameWithSameBeginningMatches",
            u"<upcontrol><patchlevel v=\"1\"/><patch version=\"5\"/></upcontrol>"_s, u"upcontrol/patch"_s, 0,
            {}, u"evelv=1"_s },
        LookupCase { "UndelimitedValueIsMalformed", u"<upcontrol><patch version=5/></upcontrol>"_s,
            u"upcontrol/patch"_s, -1, {}, {} },
        LookupCase { "EqualsFirstIsMalformed", u"<upcontrol><patch=\"1\"/></upcontrol>"_s,
            u"upcontrol/patch"_s, -1, {}, {} },
        LookupCase { "MissingElement", u"<upcontrol><patch version=\"5\"/></upcontrol>"_s,
            u"upcontrol/rilo"_s, -1, {}, {} },
        LookupCase { "MissingEndTag", u"<upcontrol><rilo>7</upcontrol>"_s, u"upcontrol/rilo"_s, -1, {}, {} },
        LookupCase {
            "MissingParent", u"<upcontrol><rilo>7</rilo></upcontrol>"_s, u"other/rilo"_s, -1, {}, {} },
        LookupCase { "NestedPath", u"<upcontrol><notes><cn>中文说明</cn></notes><cn>x</cn></upcontrol>"_s,
            u"upcontrol/notes/cn"_s, 0, u"中文说明"_s, {} },
        LookupCase { "EmptyParentKeepsScope", u"<upcontrol><notes/><cn>x</cn></upcontrol>"_s,
            u"upcontrol/notes/cn"_s, 0, u"x"_s, {} },
        LookupCase { "SingleNameSearchesWholeDocument", u"<upcontrol><rilo>4</rilo></upcontrol>"_s, u"rilo"_s,
            0, u"4"_s, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TagReader, RefusesADocumentNotStartingWithTheRoot)
{
    // The root's start tag has to be the very first characters; a prolog or one blank before it is
    // enough for a refusal.
    for (const QString& document :
        { u"<?xml version=\"1.0\"?><upcontrol><patch version=\"5\"/></upcontrol>"_s,
            u" <upcontrol><patch version=\"5\"/></upcontrol>"_s, u"<other/>"_s }) {
        CTagReader reader;
        EXPECT_EQ(reader.SetDocument(u"upcontrol"_s, document), 0) << document.toStdString();
        EXPECT_EQ(reader.FindPath(u"upcontrol/patch"_s), -1);
        EXPECT_TRUE(reader.Document().isEmpty());
    }
}

TEST(TagReader, RefusalKeepsTheEarlierDocument)
{
    CTagReader reader;
    ASSERT_EQ(reader.SetDocument(u"upcontrol"_s, u"<upcontrol><rilo>1</rilo></upcontrol>"_s), -1);
    // A refusal shows only in the return code: the lookup below still succeeds, answering from the
    // document accepted before.
    EXPECT_EQ(reader.SetDocument(u"upcontrol"_s, u"<x/>"_s), 0);
    EXPECT_EQ(reader.FindPath(u"upcontrol/rilo"_s), 0);
    EXPECT_EQ(reader.Text(), u"1"_s);
}

TEST(TagReader, LookupClearsWhatTheLastOneFound)
{
    CTagReader reader;
    reader.SetDocument(u"upcontrol"_s, u"<upcontrol><patch version=\"5\">p</patch></upcontrol>"_s);
    ASSERT_EQ(reader.FindPath(u"upcontrol/patch"_s), 0);
    // The root exists but the child does not, so the lookup fails after a good one. The version
    // attribute and the text "p" must not survive it.
    EXPECT_EQ(reader.FindPath(u"upcontrol/rilo"_s), -1);
    QString value;
    EXPECT_EQ(reader.GetAttribute(u"version"_s, value), -1);
    EXPECT_TRUE(reader.Text().isEmpty());
}

TEST(TagReader, ParseElementReportsMalformedAttributes)
{
    CTagReader reader;
    QString text;
    // ParseElement works on the text it is given, with no SetDocument before it. It tells a
    // malformed attribute (-2) from a missing element (-1); FindPath answers -1 for both.
    EXPECT_EQ(reader.ParseElement(u"<a x=\"1/>"_s, u"a"_s, text), -2);
    EXPECT_EQ(reader.ParseElement(u"<a x=\"1\">body</a>"_s, u"a"_s, text), 0);
    EXPECT_EQ(text, u"body"_s);
    EXPECT_EQ(reader.ParseElement(u"<b/>"_s, u"a"_s, text), -1);
}

} // namespace
