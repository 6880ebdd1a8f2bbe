/*
 * Checks the small path language in two stages: compiling a text into steps, and running those
 * steps against an element tree. Describe turns the compiled steps back into short texts, so
 * parsing can be checked without a tree. The matching tests then separate Matches, which answers
 * yes or no for a whole packet, from the select calls, which return the elements found; the two
 * treat several candidates and an empty path differently. The last tests tie the language to
 * DoubleQuoteChars and to the ready-made message paths.
 */
#include "core/jabber_const.h"
#include "core/xml_utils.h"
#include "core/xpath_lite.h"

#include "platform/system_text.h"
#include "support/xml_fixture.h"

#include "support/code_page_scope.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

// "name", "//name" for descendant steps, followed by [attr=value] for each test.
QStringList Describe(const TXPLite& path)
{
    // Only the compiled steps are read, so the texts show how the parser understood a path, not
    // how it was written.
    QStringList steps;
    for (int i = 0; i < path.StepCount(); ++i) {
        const TXPMatch& step = path.Step(i);
        QString text = (step.Descendant ? u"//"_s : QString()) + step.TagName;
        for (const auto& test : step.AttrTests)
            text += u"["_s + test->Name + u"="_s + test->Value + u"]"_s;
        steps << text;
    }
    return steps;
}

TEST(XPLiteCompile, SplitsAndParsesSteps)
{
    // A step begins at a "/" outside quotes, and an "@" opens a test even without a bracket. A
    // test's name runs up to the "=": in "/a[@y]" there is none, so the bracket joins the name,
    // which becomes "y]" with an empty value. A trailing "/" adds no step, and the empty path and
    // "/" compile to none at all.
    const std::pair<QString, QStringList> cases[] = {
        {u"/message/x[@xmlns=\"jabber:x:event\"]/delivered"_s,
         {u"message"_s, u"x[xmlns=jabber:x:event]"_s, u"delivered"_s}},
        {u"/iq[@type=\"set\"]/query[@xmlns=\"jabber:iq:oob\"]"_s,
         {u"iq[type=set]"_s, u"query[xmlns=jabber:iq:oob]"_s}},
        {u"//item"_s, {u"//item"_s}},
        {u"/query//item"_s, {u"query"_s, u"//item"_s}},
        {u"/a[@b=\"x/y\"]/c"_s, {u"a[b=x/y]"_s, u"c"_s}},          // "/" inside a value
        {u"/a[@b=\"say \"\"hi\"\"\"]"_s, {u"a[b=say \"hi\"]"_s}},    // doubled quotes
        {u"/a[@b=\"1\"][@a=\"2\"]"_s, {u"a[a=2][b=1]"_s}},           // tests sorted by name
        {u"/a[@y]"_s, {u"a[y]=]"_s}},                                 // no "=": empty value
        {u"/a@b@c"_s, {u"a[b=][c=]"_s}},
        {u"/a[@b=\"1\"]tail"_s, {u"a[b=1]"_s}},                      // nothing after a test joins the name
        {u"/a/"_s, {u"a"_s}},
        {u"message/x"_s, {u"essage"_s, u"x"_s}},                     // the first character is taken for "/"
        {u"/*[@xmlns=\"x\"]"_s, {u"*[xmlns=x]"_s}},
        {u" /a "_s, {u"a"_s}},
        {u"/"_s, {}},
        {u""_s, {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Describe(TXPLite(text)), expected) << text.toStdString();
}

TEST(XPLiteCompile, RecompilingReplacesTheSteps)
{
    TXPLite path(u"/a/b/c"_s);
    // If the old steps stayed, the list would read a, b, c, x.
    path.Compile(u"/x"_s);
    EXPECT_EQ(Describe(path), QStringList{u"x"_s});
}

struct MatchCase {
    QString path;
    QString xml;
    bool expected;
};

// Values are compared as code page text, so these tests need a fixed page. The compile tests
// compare no values and do without it.
class XPLiteMatch : public test::Cp936Test {};

TEST_F(XPLiteMatch, MatchesWholePackets)
{
    // Element and attribute names must agree in case, but letters in values need not. A "*" at the
    // end of a value makes it a prefix, so "sub*" accepts "Subscribed" and not "unsubscribe",
    // while a lone "*" doesn't match "x". An empty value in the path accepts an attribute with
    // other content, and an empty path matches any packet. As a step name, "*" stands for any
    // element.
    const MatchCase cases[] = {
        {u"/iq[@type=\"get\"]"_s, u"<iq type=\"GET\"/>"_s, true},
        {u"/iq[@type=\"get\"]"_s, u"<IQ type=\"get\"/>"_s, false},
        {u"/iq[@Type=\"get\"]"_s, u"<iq type=\"get\"/>"_s, false},
        {u"/iq[@type=\"get\"]"_s, u"<iq/>"_s, false},
        {u"/iq"_s, u"<iq><x/></iq>"_s, true},
        {u"/iq"_s, u"<message/>"_s, false},
        {u"/presence[@type=\"sub*\"]"_s, u"<presence type=\"subscribe\"/>"_s, true},
        {u"/presence[@type=\"sub*\"]"_s, u"<presence type=\"Subscribed\"/>"_s, true},
        {u"/presence[@type=\"sub*\"]"_s, u"<presence type=\"unsubscribe\"/>"_s, false},
        {u"/presence[@type=\"sub*\"]"_s, u"<presence/>"_s, false},
        {u"/presence[@type=\"SUB*\"]"_s, u"<presence type=\"subscribe\"/>"_s, true},
        {u"/a[@n=\"中*\"]"_s, u"<a n=\"中文\"/>"_s, true},
        {u"/a[@n=\"中*\"]"_s, u"<a n=\"文中\"/>"_s, false},
        // GBK 81 41 and 81 61: the trail byte is no letter, so no case folding.
        {u"/a[@n=\"丄\"]"_s, u"<a n=\"乤\"/>"_s, false},
        {u"/presence[@type=\"*\"]"_s, u"<presence type=\"x\"/>"_s, false},
        {u"/presence[@type=\"\"]"_s, u"<presence type=\"x\"/>"_s, true},
        {u"/message/*[@xmlns=\"jabber:x:event\"]"_s, u"<message><x xmlns=\"jabber:x:event\"/></message>"_s, true},
        {u"/message/*[@xmlns=\"jabber:x:event\"]"_s, u"<message><event xmlns=\"jabber:x:event\"/></message>"_s,
         true},
        {u"/message/*[@xmlns=\"jabber:x:event\"]"_s, u"<message><x xmlns=\"jabber:x:data\"/></message>"_s, false},
        {u"/a[@b=\"say \"\"hi\"\"\"]"_s, u"<a b='say \"hi\"'/>"_s, true},
        {u"/a[@n=\"中文\"]"_s, u"<a n=\"中文\"/>"_s, true},
        {u"/a[@n=\"中文\"]"_s, u"<a n=\"中\"/>"_s, false},
        {u"/iq[@type=\"set\"]/query[@xmlns=\"jabber:iq:oob\"]"_s,
         u"<iq type=\"set\"><query xmlns=\"jabber:iq:oob\"/></iq>"_s, true},
        {u"/iq[@type=\"set\"]/query[@xmlns=\"jabber:iq:oob\"]"_s,
         u"<iq type=\"get\"><query xmlns=\"jabber:iq:oob\"/></iq>"_s, false},
        {u"/iq[@type=\"set\"]/query[@xmlns=\"jabber:iq:oob\"]"_s, u"<iq type=\"set\"/>"_s, false},
        // Every passing candidate must match the rest of the path.
        {u"/message/x[@xmlns=\"jabber:x:event\"]/delivered"_s,
         u"<message><x xmlns=\"jabber:x:event\"><delivered/></x><x xmlns=\"jabber:x:event\"/></message>"_s, false},
        {u"/message/x[@xmlns=\"jabber:x:event\"]/delivered"_s,
         u"<message><x xmlns=\"jabber:x:event\"><delivered/></x><x xmlns=\"other\"/></message>"_s, true},
        {u"/iq//item"_s, u"<iq><query><item/></query></iq>"_s, true},
        {u"/iq//item"_s, u"<iq><query/></iq>"_s, false},
        {u""_s, u"<anything/>"_s, true},
    };
    for (const auto& c : cases) {
        const TXPLite path(c.path);
        // The parsed tree is a temporary that lives until the end of this statement, long enough
        // for the match. It is used without a null check, so the XML in the table has to be
        // well-formed.
        EXPECT_EQ(path.Matches(*XmlFixture(c.xml)), c.expected) << c.path.toStdString() << " on " << c.xml.toStdString();
    }
}

TEST_F(XPLiteMatch, ValuesCompareAsCodePageText)
{
    // Characters outside the code page all become "?", so they compare equal.
    auto tag = XmlFixture(u"<a n=\"😀\"/>"_s);
    // Neither emoji exists in GBK, so both sides are reduced to the same byte. A match therefore
    // doesn't prove that the original texts were equal.
    EXPECT_TRUE(TXPLite(u"/a[@n=\"😺\"]"_s).Matches(*tag));
    EXPECT_TRUE(TXPLite(u"/a[@n=\"?\"]"_s).Matches(*tag));
}

TEST_F(XPLiteMatch, SelectsInDocumentOrderGroupedByParent)
{
    // The items are spread over two parents with another element in between, so the result shows
    // both the order inside a parent and the order of the parents.
    auto iq = XmlFixture(u"<iq><query><item n=\"1\"/><item n=\"2\"/><x/><item n=\"3\"/></query>"
                         u"<query><item n=\"4\"/></query></iq>"_s);
    QStringList found;
    for (const TXMLTag* tag : iq->SelectAll(u"/iq/query/item"_s))
        found << tag->GetAttr(u"n"_s);
    EXPECT_EQ(found, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));

    EXPECT_EQ(iq->SelectFirstByPath(u"/iq/query/item"_s)->GetAttr(u"n"_s), u"1"_s);
    EXPECT_EQ(iq->SelectFirstByPath(u"/iq/query/none"_s), nullptr);
    // The first step is tested against the element on which the call is made, not against its
    // children, so a wrong root name ends the search.
    EXPECT_EQ(iq->SelectFirstByPath(u"/other/query"_s), nullptr);
    // An empty path selects nothing, although Matches accepts any packet for it.
    EXPECT_TRUE(iq->SelectAll(u""_s).IsEmpty());

    // One hit is enough here, even though the second query has no item with n="3". The step "*"
    // passes through both queries.
    const TXPLite compiled(u"/iq/*/item[@n=\"3\"]"_s);
    EXPECT_EQ(iq->SelectFirst(compiled)->GetAttr(u"n"_s), u"3"_s);
}

TEST_F(XPLiteMatch, DescendantStepSkipsItemsInsideItems)
{
    // Direct children are collected before deeper levels, so item 2 comes ahead of item 1 although
    // it stands later in the document. The search doesn't enter an element that has matched, which
    // leaves out the nested one.
    auto root = XmlFixture(u"<r><g><item n=\"1\"><item n=\"nested\"/></item></g><item n=\"2\"/></r>"_s);
    QStringList found;
    for (const TXMLTag* tag : root->SelectAll(u"/r//item"_s))
        found << tag->GetAttr(u"n"_s);
    EXPECT_EQ(found, (QStringList{u"2"_s, u"1"_s}));
    EXPECT_EQ(root->SelectFirstByPath(u"/r//item"_s)->GetAttr(u"n"_s), u"2"_s);
    // The first-only search takes the direct matches alone, before any test is applied.
    EXPECT_EQ(root->SelectFirstByPath(u"/r//item[@n=\"1\"]"_s), nullptr);
    // The full search gathers items at all levels first and applies the test afterwards, so it
    // finds item 1, which the first-only search misses.
    EXPECT_EQ(root->SelectAll(u"/r//item[@n=\"1\"]"_s).Count(), 1);
    EXPECT_EQ(root->SelectFirstByPath(u"/r//none"_s), nullptr);
    // A leading "//" searches below the root, never the root itself.
    EXPECT_EQ(root->SelectAll(u"//item"_s).Count(), 2);
    EXPECT_TRUE(root->SelectAll(u"//r"_s).IsEmpty());
}

TEST_F(XPLiteMatch, QuotedValuesFromDoubleQuoteCharsMatch)
{
    // The values cover no quotes, quotes around a word, nothing but quotes, and a slash, which
    // must not start a new step inside a quoted value.
    for (const QString& value : {u"plain"_s, u"say \"hi\""_s, u"\"\""_s, u"a/b"_s}) {
        auto tag = std::make_unique<TXMLTag>(u"a"_s);
        tag->SetAttr(u"v"_s, value);
        const TXPLite path(u"/a[@v=\""_s + DoubleQuoteChars(value) + u"\"]"_s);
        EXPECT_TRUE(path.Matches(*tag)) << value.toStdString();
        // The negative check is needed because an empty value in a path accepts other content. If
        // the quoting broke and left the value empty, the match above would still succeed, but so
        // would this one.
        tag->SetAttr(u"v"_s, value + u"x"_s);
        EXPECT_FALSE(path.Matches(*tag)) << value.toStdString();
    }
}

TEST_F(XPLiteMatch, JabberConstPathsRecogniseMessageExtensions)
{
    struct Case {
        // A pointer is stored so that the ready-made path objects themselves are tested, not
        // copies compiled here.
        const TXPLite* path;
        QString xml;
        bool expected;
    };
    // The negative rows each change one thing: the event inside the extension, the root element or
    // the namespace. PathMsgEvent is tried on an element named "event", so it can't depend on the
    // name "x". Both roster paths accept the same packet.
    const Case cases[] = {
        {&PathMsgXData, u"<message><x xmlns=\"jabber:x:data\"/></message>"_s, true},
        {&PathMsgMucUser, u"<message><x xmlns=\"http://jabber.org/protocol/muc#user\"/></message>"_s, true},
        {&PathMsgConference, u"<message><x xmlns=\"jabber:x:conference\"/></message>"_s, true},
        {&PathMsgInvite, u"<message><x xmlns=\"jabber:x:invite\"/></message>"_s, true},
        {&PathMsgXRoster, u"<message><x xmlns=\"jabber:x:roster\"/></message>"_s, true},
        {&PathMsgXRoster2, u"<message><x xmlns=\"jabber:x:roster\"/></message>"_s, true},
        {&PathMsgEvent, u"<message><event xmlns=\"jabber:x:event\"/></message>"_s, true},
        {&PathMsgComposing, u"<message><x xmlns=\"jabber:x:event\"><composing/></x></message>"_s, true},
        {&PathMsgComposing, u"<message><x xmlns=\"jabber:x:event\"><delivered/></x></message>"_s, false},
        {&PathMsgDelay, u"<message><x xmlns=\"jabber:x:delay\" stamp=\"20060102T03:04:05\"/></message>"_s, true},
        {&PathMsgOob, u"<message><x xmlns=\"jabber:x:oob\"/></message>"_s, true},
        {&PathMsgDelivered, u"<message><x xmlns=\"jabber:x:event\"><delivered/></x></message>"_s, true},
        {&PathMsgDisplayed, u"<message><x xmlns=\"jabber:x:event\"><displayed/></x></message>"_s, true},
        {&PathMsgDisplayed, u"<presence><x xmlns=\"jabber:x:event\"><displayed/></x></presence>"_s, false},
        {&PathMsgXData, u"<message><x xmlns=\"jabber:x:oob\"/></message>"_s, false},
    };
    for (const auto& c : cases) {
        auto tag = XmlFixture(c.xml);
        // The check asks for at least one element found, so it says nothing about which one the
        // path returns.
        EXPECT_EQ(tag->SelectFirst(*c.path) != nullptr, c.expected) << c.xml.toStdString();
    }
}

} // namespace
} // namespace rilo
