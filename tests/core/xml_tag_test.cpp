/*
 * Pins the behaviour of the TXMLTag tree: how it is written, edited, copied and searched. Most
 * trees are parsed from a literal through XmlFixture or built by hand, changed by one or two
 * calls, and then compared through ToXml, so a wrong order or a lost node shows in the string.
 * Attributes, child nodes and raw XML added with AppendXml are kept apart, and much of what is
 * checked here follows from that. Escaping depends on the system code page, which the fixture
 * class is there to control.
 */
#include "core/xml_tag.h"

#include "platform/system_text.h"
#include "support/xml_fixture.h"

#include "support/code_page_scope.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

// Adds nothing to its base. The tests need a known code page because EscapeXml replaces characters
// that the current one cannot hold.
class XmlTagTest : public test::Cp936Test {};

// Turns a list into strings such as "b=1", from the name and the attribute n, so that one
// comparison checks both which elements were found and in what order. An element without n gives
// "c=".
QStringList NamesOf(const TXMLTagList& list)
{
    QStringList names;
    for (const TXMLTag* tag : list)
        names << tag->GetName() + u"="_s + tag->GetAttr(u"n"_s);
    return names;
}

// ---- serialisation ----

TEST_F(XmlTagTest, SerialisesAttributesInNameOrder)
{
    TXMLTag message(u"message"_s);
    message.SetAttr(u"type"_s, u"chat"_s);
    message.SetAttr(u"id"_s, u"5"_s);
    message.SetAttr(u"to"_s, u"a"_s);
    EXPECT_EQ(message.ToXml(), u"<message id=\"5\" to=\"a\" type=\"chat\"/>"_s);

    // The order goes by character code, not by alphabet: both capitals come before the small b, so
    // Z precedes b.
    TXMLTag upper(u"x"_s);
    upper.SetAttr(u"b"_s, u"2"_s);
    upper.SetAttr(u"A"_s, u"1"_s);
    upper.SetAttr(u"Z"_s, u"3"_s);
    EXPECT_EQ(upper.ToXml(), u"<x A=\"1\" Z=\"3\" b=\"2\"/>"_s);
}

TEST_F(XmlTagTest, SettingAnExistingAttributeReplacesItInPlace)
{
    TXMLTag tag(u"iq"_s);
    tag.SetAttr(u"type"_s, u"get"_s);
    tag.SetAttr(u"id"_s, u"1"_s);
    // The count stays at 2, because the second call with the same name changes the value and adds
    // no entry.
    tag.SetAttr(u"type"_s, u"result"_s);
    EXPECT_EQ(tag.Attributes().Count(), 2);
    EXPECT_EQ(tag.ToXml(), u"<iq id=\"1\" type=\"result\"/>"_s);
    // A null string does not remove the attribute. It is still written, with an empty value.
    tag.SetAttr(u"id"_s, QString());
    EXPECT_EQ(tag.ToXml(), u"<iq id=\"\" type=\"result\"/>"_s);
    EXPECT_EQ(tag.GetAttr(u"id"_s), tag.GetAttr(u"absent"_s)); // empty and absent read alike
}

TEST_F(XmlTagTest, ClearingAttributesKeepsTheChildrenAndAllowsNewOnes)
{
    auto tag = XmlFixture(uR"(<iq type="get" id="1" to="a@b"><query xmlns="q"/></iq>)"_s);
    // Just the element's own attributes go. The xmlns of query belongs to the child and stays.
    tag->ClearAttributes();
    EXPECT_EQ(tag->Attributes().Count(), 0);
    EXPECT_EQ(tag->GetAttr(u"id"_s), QString());
    EXPECT_EQ(tag->ToXml(), uR"(<iq><query xmlns="q"/></iq>)"_s);
    tag->SetAttr(u"type"_s, u"set"_s);
    EXPECT_EQ(tag->ToXml(), uR"(<iq type="set"><query xmlns="q"/></iq>)"_s);
}

TEST_F(XmlTagTest, ChoosesShortOrLongForm)
{
    struct Case {
        std::function<void(TXMLTag&)> build;
        QString expected;
    };
    // The short form is used when an element has neither nodes nor raw XML; attributes make no
    // difference. An empty text node is enough to force the long form.
    const Case cases[] = {
        {[](TXMLTag&) {}, u"<a/>"_s},
        {[](TXMLTag& a) { a.SetAttr(u"xmlns"_s, u"jabber:x:event"_s); }, u"<a xmlns=\"jabber:x:event\"/>"_s},
        {[](TXMLTag& a) { a.AddText(QString()); }, u"<a></a>"_s},
        {[](TXMLTag& a) { a.AppendXml(u"RAW"_s); }, u"<a>RAW</a>"_s},
        {[](TXMLTag& a) {
             // Added first but written last: raw XML is not part of the node list and follows the
             // nodes, whatever the order of the calls.
             a.AppendXml(u"<r/>"_s);
             a.AddChild(u"b"_s);
             a.AddText(u"t"_s);
         },
         u"<a><b/>t<r/></a>"_s},
        {[](TXMLTag& a) { a.AddChildWithText(u"body"_s, u"hi"_s)->AddChild(u"c"_s); },
         u"<a><body>hi<c/></body></a>"_s},
    };
    for (const auto& c : cases) {
        TXMLTag a(u"a"_s);
        c.build(a);
        EXPECT_EQ(a.ToXml(), c.expected);
    }
}

TEST_F(XmlTagTest, EscapesTextAndAttributeValues)
{
    TXMLTag tag(u"body"_s);
    tag.SetAttr(u"v"_s, u"He said \"hi\" & left"_s);
    tag.AddText(u"a<b & \"c\" it's"_s);
    // Both kinds of quotes are escaped in text too, where XML itself would not require it.
    EXPECT_EQ(tag.ToXml(),
              u"<body v=\"He said &quot;hi&quot; &amp; left\">a&lt;b &amp; &quot;c&quot; it&apos;s</body>"_s);
}

TEST_F(XmlTagTest, EscapeKeepsEntitiesAlreadyPresent)
{
    // An ampersand that already begins one of the five predefined entities is passed through, so
    // text that was escaped before is not escaped twice. It follows that "<" and the literal text
    // "&lt;" come out the same and cannot be told apart afterwards.
    const std::pair<QString, QString> cases[] = {
        {u"a<b & \"c\""_s, u"a&lt;b &amp; &quot;c&quot;"_s},
        {u"&lt;"_s, u"&lt;"_s},
        {u"&amp;&quot;&apos;&gt;"_s, u"&amp;&quot;&apos;&gt;"_s},
        {u"x &amp; y"_s, u"x &amp; y"_s},
        {u"&amp"_s, u"&amp;amp"_s},           // no ";": not an entity
        {u"&lt ;"_s, u"&amp;lt ;"_s},         // the blank ends the run
        {u"&nbsp;"_s, u"&amp;nbsp;"_s},       // only the five are kept
        {u"&LT;"_s, u"&amp;LT;"_s},
        {u"a&"_s, u"a&amp;"_s},
        {u"&"_s, u"&amp;"_s},
        {u"&&lt;"_s, u"&amp;&lt;"_s},
        {u"&verylongname;"_s, u"&amp;verylongname;"_s},
        {u">'"_s, u"&gt;&apos;"_s},
        {u"\x01\t\n"_s, u"\x01\t\n"_s},       // control characters pass
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EscapeXml(in), out) << in.toStdString();
    // With false as the second argument the apostrophe is left as it is, while the angle brackets
    // are still escaped.
    EXPECT_EQ(EscapeXmlEx(u"it's <x>"_s, false), u"it's &lt;x&gt;"_s);
}

TEST_F(XmlTagTest, EscapeLeavesOnlyWhatTheCodePageHolds)
{
    // The emoji takes two UTF-16 units but is replaced by a single question mark, so the length of
    // the text can change.
    EXPECT_EQ(EscapeXml(u"中文 € 😀 é"_s), u"中文 € ? é"_s);
    SetSystemCodePage(950);
    // Code page 950 holds traditional characters: 們 stays, and its simplified form 们 is replaced.
    EXPECT_EQ(EscapeXml(u"中们們"_s), u"中?們"_s);

    // Attribute values and text nodes go through the same replacement when the element is written.
    TXMLTag tag(u"b"_s);
    tag.SetAttr(u"n"_s, u"们"_s);
    tag.AddText(u"们"_s);
    EXPECT_EQ(tag.ToXml(), u"<b n=\"?\">?</b>"_s);
}

TEST_F(XmlTagTest, NamesAreWrittenAsTheyStand)
{
    TXMLTag tag(u"stream:features"_s);
    // A prefix is simply part of the name here. Neither the prefix nor its declaration is
    // interpreted, and the declaration is written like other attributes.
    tag.SetAttr(u"xmlns:stream"_s, u"http://etherx.jabber.org/streams"_s);
    EXPECT_EQ(tag.ToXml(), u"<stream:features xmlns:stream=\"http://etherx.jabber.org/streams\"/>"_s);
}

// ---- text nodes and CDATA ----

TEST_F(XmlTagTest, CDataWrapperIsStrippedOnce)
{
    struct Case {
        QString input;
        QString data;
        QString name;
    };
    // The opening mark is found in any case and at any position, and taking it out makes the node
    // CDATA. Then the first end mark is removed: "]]>first<![CDATA[x]]>" becomes "]]>firstx]]>"
    // and then "firstx]]>". Without an opening mark the text is left alone, end mark included.
    const Case cases[] = {
        {u"<![CDATA[x<y]]>"_s, u"x<y"_s, u"#CDATA"_s},
        {u"<![cdata[x]]>"_s, u"x"_s, u"#CDATA"_s},
        {u"pre<![CDATA[mid]]>post"_s, u"premidpost"_s, u"#CDATA"_s},
        {u"<![CDATA[no end"_s, u"no end"_s, u"#CDATA"_s},
        {u"]]>first<![CDATA[x]]>"_s, u"firstx]]>"_s, u"#CDATA"_s}, // the first "]]>" anywhere goes
        {u"plain ]]> text"_s, u"plain ]]> text"_s, u"#TEXT"_s},
    };
    for (const auto& c : cases) {
        TXMLCData node(c.input);
        EXPECT_EQ(node.GetData(), c.data) << c.input.toStdString();
        EXPECT_EQ(node.GetName(), c.name) << c.input.toStdString();
        EXPECT_EQ(node.GetNodeType(), xml_node_text);
    }

    TXMLCData node(u"<![CDATA[x<y]]>"_s);
    // Writing puts one blank on either side of the data, so the written form is not the same as
    // the input.
    EXPECT_EQ(node.ToXml(), u"<![CDATA[ x<y ]]>"_s);
    node.SetData(u"plain"_s);
    EXPECT_EQ(node.GetName(), u"#CDATA"_s); // stays CDATA
    EXPECT_EQ(node.ToXml(), u"<![CDATA[ plain ]]>"_s);
}

TEST_F(XmlTagTest, CDataCannotBeClosedEarlyByItsData)
{
    TXMLTag body(u"body"_s);
    TXMLCData* cdata = body.AddText(u"<![CDATA[start]]>"_s);
    // The wrapper is stripped once here too: the opening mark and the first end mark go, which
    // leaves "xa]]><evil/>]]>]]>b" as the data, with three end marks still in it.
    cdata->SetData(u"<![CDATA[x]]>a]]><evil/>]]>]]>b"_s);
    ASSERT_EQ(cdata->GetName(), u"#CDATA"_s);
    const QString data = cdata->GetData();
    // Makes sure the data still holds an end mark followed by markup. Otherwise the rest of the
    // test would prove nothing.
    ASSERT_TRUE(data.contains(u"]]><evil/>"_s));

    const QString xml = body.ToXml();
    // Each end mark in the data is split over two sections, so three of them give four sections.
    EXPECT_EQ(xml.count(u"<![CDATA["_s), data.count(u"]]>"_s) + 1);

    // Another parser must see one body element holding exactly the data, nothing else.
    QXmlStreamReader reader(xml);
    // Collected over several tokens, as the reader may deliver the text of the sections piece by
    // piece.
    QString text;
    int elements = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            ++elements;
        else if (token == QXmlStreamReader::Characters)
            text += reader.text();
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(elements, 1);
    // The padding blanks surround the data as a whole. None may appear at the places where it was
    // split.
    EXPECT_EQ(text, u" "_s + data + u" "_s);
}

TEST_F(XmlTagTest, TextIsTheFirstTextNodeTrimmed)
{
    // Text looks at the element's own text nodes: y is ignored as a later one, and the text inside
    // b in the next line does not count.
    EXPECT_EQ(XmlFixture(u"<a>  x  <b/>y</a>"_s)->Text(), u"x"_s);
    EXPECT_EQ(XmlFixture(u"<a><b>inner</b></a>"_s)->Text(), QString());

    TXMLTag a(u"a"_s);
    a.AddChild(u"b"_s);
    // This node is the first text although an element stands before it. Line breaks and tabs
    // inside the CDATA wrapper are trimmed like blanks.
    a.AddText(u"<![CDATA[ \n cdata \t]]>"_s);
    a.AddText(u"later"_s);
    EXPECT_EQ(a.Text(), u"cdata"_s);
    EXPECT_EQ(a.ChildText(u"b"_s), QString());
}

// ---- editing ----

TEST_F(XmlTagTest, AddChildSetsTheParentAndAddNodeDoesNot)
{
    TXMLTag root(u"root"_s);
    TXMLTag* child = root.AddChild(u"c"_s);
    EXPECT_EQ(child->Parent(), &root);
    EXPECT_EQ(root.Parent(), nullptr);

    TXMLTag other(u"other"_s);
    // The tree takes over the node, and the returned pointer refers to that same node. Its parent
    // is left null, so code that walks upwards from it stops there, even though it is written as a
    // child.
    auto* moved = static_cast<TXMLTag*>(other.AddNode(std::make_unique<TXMLTag>(u"m"_s)));
    EXPECT_EQ(moved->Parent(), nullptr);
    EXPECT_EQ(other.ToXml(), u"<other><m/></other>"_s);
}

TEST_F(XmlTagTest, InsertNodeOutsideTheListAppends)
{
    // With two nodes present, 0 and 1 insert before an existing node. Any other index, negative
    // ones included, puts the new node at the end and is not an error.
    const std::pair<int, QString> cases[] = {
        {0, u"<a><n/><x/><y/></a>"_s},
        {1, u"<a><x/><n/><y/></a>"_s},
        {2, u"<a><x/><y/><n/></a>"_s}, // above count-1
        {-1, u"<a><x/><y/><n/></a>"_s},
        {99, u"<a><x/><y/><n/></a>"_s},
    };
    for (const auto& [index, expected] : cases) {
        TXMLTag a(u"a"_s);
        a.AddChild(u"x"_s);
        a.AddChild(u"y"_s);
        a.InsertNode(index, std::make_unique<TXMLTag>(u"n"_s));
        EXPECT_EQ(a.ToXml(), expected) << index;
    }
}

TEST_F(XmlTagTest, DeleteAndRemoveIgnoreWhatIsNotThere)
{
    auto a = XmlFixture(u"<a><x/>t<y/></a>"_s);
    // The nodes are x, the text and y, so valid indexes run from 0 to 2, and 3 is the first one
    // past the end.
    a->DeleteNode(-1);
    a->DeleteNode(3);
    TXMLTag stranger(u"s"_s);
    // The stranger lives on the stack and is in no list. The call must leave both it and the tree
    // untouched.
    a->RemoveNode(&stranger);
    EXPECT_EQ(a->ToXml(), u"<a><x/>t<y/></a>"_s);

    // Indexes count text nodes as well, so 1 is the text between the two elements.
    a->DeleteNode(1);
    EXPECT_EQ(a->ToXml(), u"<a><x/><y/></a>"_s);
    a->RemoveNode(a->FirstChild(u"y"_s));
    EXPECT_EQ(a->ToXml(), u"<a><x/></a>"_s);
}

TEST_F(XmlTagTest, ClearsElementsTextOrAllNodes)
{
    auto a = XmlFixture(u"<a>one<x/>two<y><z/></y></a>"_s);
    // Added by hand to have a CDATA node in the tree next to the plain text nodes. ClearText must
    // take out both kinds.
    a->AddText(u"<![CDATA[three]]>"_s);
    a->ClearText();
    EXPECT_EQ(a->ToXml(), u"<a><x/><y><z/></y></a>"_s);

    auto b = XmlFixture(u"<a>one<x/>two<y/></a>"_s);
    b->ClearChildTags();
    EXPECT_EQ(b->ToXml(), u"<a>onetwo</a>"_s);

    auto c = XmlFixture(u"<a n=\"1\">one<x/>two<y/></a>"_s);
    // Attributes survive. With the node list empty the element is written in the short form again,
    // and it can take new children.
    c->ClearNodes();
    EXPECT_EQ(c->Nodes().Count(), 0);
    EXPECT_EQ(c->ToXml(), u"<a n=\"1\"/>"_s);
    c->AddChild(u"z"_s);
    EXPECT_EQ(c->ToXml(), u"<a n=\"1\"><z/></a>"_s);
}

TEST_F(XmlTagTest, RemovesOnlyTheLastMatch)
{
    auto a = XmlFixture(u"<a><item n=\"1\"/><item n=\"2\"/><other/><item n=\"3\"/></a>"_s);
    // The last item goes although another element stands between it and the ones before. Names
    // that match nothing, or match in another case, change nothing, as the count of 3 shows.
    a->RemoveLastNamed(u"item"_s);
    EXPECT_EQ(a->ToXml(), u"<a><item n=\"1\"/><item n=\"2\"/><other/></a>"_s);
    a->RemoveLastNamed(u"missing"_s);
    a->RemoveLastNamed(u"ITEM"_s);
    EXPECT_EQ(a->ChildTags().Count(), 3);

    auto text = XmlFixture(u"<a>one<b/>two</a>"_s);
    text->RemoveLastNamed(u"#TEXT"_s); // any node, text included
    EXPECT_EQ(text->ToXml(), u"<a>one<b/></a>"_s);

    // The texts of the elements are compared trimmed, so the second g is the last match for
    // "friends" and is the one removed. The first g, with the same text, stays.
    auto t = XmlFixture(u"<a>x<g>friends</g><g> friends </g><g>work</g></a>"_s);
    t->RemoveLastWithText(u"friends"_s);
    EXPECT_EQ(t->ToXml(), u"<a>x<g>friends</g><g>work</g></a>"_s);
    t->RemoveLastWithText(u"x"_s); // text nodes are not candidates
    EXPECT_EQ(t->ToXml(), u"<a>x<g>friends</g><g>work</g></a>"_s);
}

TEST_F(XmlTagTest, FreeKeepChildrenHandsTheChildrenOver)
{
    auto old = XmlFixture(u"<old a=\"1\"><x><deep/></x>text<y/></old>"_s);
    // Taken before the old element is given up. The checks at the end use it to show that the
    // nodes themselves are moved, not copied.
    TXMLTag* x = old->FirstChild(u"x"_s);
    TXMLTag target(u"new"_s);
    // The call consumes the old element, and its attribute goes with it. The returned nodes live
    // until the loop ends, and each one is moved on into the target in its original order.
    for (auto& node : TXMLTag::FreeKeepChildren(std::move(old)))
        target.AddNode(std::move(node));
    EXPECT_EQ(target.ToXml(), u"<new><x><deep/></x>text<y/></new>"_s);
    EXPECT_EQ(x->Parent(), nullptr); // no pointer to the freed element
    // Links below the moved nodes are untouched: just the top level loses its parent.
    EXPECT_EQ(x->FirstChild(u"deep"_s)->Parent(), x);
}

// ---- copying ----

TEST_F(XmlTagTest, CopyHoldsElementsThenOneTrimmedText)
{
    // A copy does not keep the mix of nodes: child elements come first, then the first text,
    // trimmed. In the last case "second" is lost and "first" moves behind c. An element without
    // text is written in the long form.
    const std::pair<QString, QString> cases[] = {
        {u"<a><b/>t</a>"_s, u"<a><b></b>t</a>"_s},
        {u"<a/>"_s, u"<a></a>"_s},
        {u"<a z=\"1\" b=\"&amp;\"> first <c x=\"y\">in</c> second </a>"_s,
         u"<a b=\"&amp;\" z=\"1\"><c x=\"y\">in</c>first</a>"_s},
    };
    for (const auto& [source, expected] : cases) {
        auto original = XmlFixture(source);
        auto copy = TXMLTag::CreateCopy(*original);
        EXPECT_EQ(copy->ToXml(), expected) << source.toStdString();
        EXPECT_EQ(copy->Parent(), nullptr);
    }
}

TEST_F(XmlTagTest, CopyDropsRawXmlAndIsIndependent)
{
    // Raw XML is not a node, and the copy leaves it behind.
    auto original = XmlFixture(u"<a><b n=\"1\"/></a>"_s);
    original->AppendXml(u"<raw/>"_s);
    auto copy = TXMLTag::CreateCopy(*original);
    EXPECT_EQ(copy->ToXml(), u"<a><b n=\"1\"></b></a>"_s);
    copy->FirstChild(u"b"_s)->SetAttr(u"n"_s, u"2"_s);
    EXPECT_EQ(original->FirstChild(u"b"_s)->GetAttr(u"n"_s), u"1"_s);
    // The parents in the copy point into the copy, not back to the original.
    EXPECT_EQ(copy->FirstChild(u"b"_s)->Parent(), copy.get());
}

TEST_F(XmlTagTest, CopyOntoItselfAddsOnceAndEnds)
{
    auto a = XmlFixture(u"<a><b/></a>"_s);
    // The source grows while it is being copied, so a loop over its live list would not end. Just
    // the one b that was there at the start may be added. The existing child stays, since CopyFrom
    // adds nodes and does not replace them.
    a->CopyFrom(*a);
    EXPECT_EQ(a->ToXml(), u"<a><b/><b></b></a>"_s);
}

TEST_F(XmlTagTest, CopyIntoTheSourcesOwnSubtreeEnds)
{
    auto a = XmlFixture(u"<a n=\"1\"><b/></a>"_s);
    // The element b takes on the name and attributes of its source and becomes an a. Inside it
    // stands a copy of b as it was before the call, so the copy does not contain itself.
    a->FirstChild(u"b"_s)->CopyFrom(*a);
    EXPECT_EQ(a->ToXml(), u"<a n=\"1\"><a n=\"1\"><b></b></a></a>"_s);

    auto deep = XmlFixture(u"<r><x><y/></x></r>"_s);
    TXMLTag* y = deep->FirstChild(u"x"_s)->FirstChild(u"y"_s);
    // The same two levels down: y turns into r, and the copy below it still shows the old, empty
    // y.
    y->CopyFrom(*deep);
    EXPECT_EQ(deep->ToXml(), u"<r><x><r><x><y></y></x></r></x></r>"_s);
}

// ---- reading ----

TEST_F(XmlTagTest, ChildQueriesTrimTheNameAndCompareExactly)
{
    auto a = XmlFixture(u"<a><b n=\"1\">one</b><B n=\"2\"/><b n=\"3\"/>x<c/></a>"_s);
    // The name asked for is trimmed but its case counts, so the element B is not found.
    EXPECT_EQ(NamesOf(a->ChildTagsNamed(u" b\t"_s)), (QStringList{u"b=1"_s, u"b=3"_s}));
    EXPECT_EQ(NamesOf(a->ChildTags()), (QStringList{u"b=1"_s, u"B=2"_s, u"b=3"_s, u"c="_s}));
    EXPECT_EQ(a->FirstChild(u"\nb "_s)->GetAttr(u"n"_s), u"1"_s);
    EXPECT_TRUE(a->HasChild(u"c"_s));
    EXPECT_FALSE(a->HasChild(u"C"_s));
    EXPECT_EQ(a->FirstChild(u"d"_s), nullptr);
    EXPECT_EQ(a->ChildText(u"b"_s), u"one"_s);
    EXPECT_EQ(a->ChildText(u"d"_s), QString());

    const TXMLTagList list = a->ChildTags();
    // Both ends are checked: the text x is not in the list, so the four elements have indexes 0 to
    // 3, and -1 and 4 give null.
    EXPECT_EQ(list.GetTag(-1), nullptr);
    EXPECT_EQ(list.GetTag(4), nullptr);
    EXPECT_EQ(list.GetTag(3)->GetName(), u"c"_s);
}

TEST_F(XmlTagTest, FindTagsStopsAtMatchingElements)
{
    auto root = XmlFixture(u"<r>"
                           u"<g><item n=\"1\"><item n=\"inner\"/></item><item n=\"2\"/></g>"
                           u"<h><k><item n=\"3\"/></k><item n=\"4\"/></h>"
                           u"</r>"_s);
    // Matching children of an element come before deeper matches, so under h item 4 is listed
    // ahead of item 3. The search does not enter a matching element, which is why "inner" is
    // missing.
    EXPECT_EQ(NamesOf(root->FindTags(u"item"_s, false)),
              (QStringList{u"item=1"_s, u"item=2"_s, u"item=4"_s, u"item=3"_s}));
    // First-only: the first match of each child subtree.
    EXPECT_EQ(NamesOf(root->FindTags(u"item"_s, true)), (QStringList{u"item=1"_s, u"item=4"_s}));
    // Direct matches end the search below the element.
    auto direct = XmlFixture(u"<r><item n=\"1\"/><x><item n=\"2\"/></x><item n=\"3\"/></r>"_s);
    // Two results despite first-only: both are direct children, and these are all returned. Item 2
    // is left out because x is then not searched.
    EXPECT_EQ(NamesOf(direct->FindTags(u"item"_s, true)), (QStringList{u"item=1"_s, u"item=3"_s}));
    EXPECT_EQ(NamesOf(direct->FindTags(u"item"_s, false)), (QStringList{u"item=1"_s, u"item=3"_s, u"item=2"_s}));
    EXPECT_TRUE(direct->FindTags(u"r"_s, false).IsEmpty()); // never the element itself
}

TEST_F(XmlTagTest, NamespaceComesFromTheElementOrItsFirstNamedChild)
{
    auto own = XmlFixture(u"<iq xmlns=\"jabber:client\"><query xmlns=\"jabber:iq:roster\"/></iq>"_s);
    EXPECT_EQ(own->GetNamespace(), u"jabber:client"_s);

    auto skip = XmlFixture(u"<iq xmlns=\"jabber:client\"><x/><query xmlns=\"jabber:iq:roster\"/></iq>"_s);
    // With true the element's own xmlns is passed over and the children are tried in order. The
    // first one, x, has none, so the value comes from query.
    EXPECT_EQ(skip->GetNamespace(true), u"jabber:iq:roster"_s);
    EXPECT_EQ(skip->GetNamespace(false), u"jabber:iq:roster"_s); // kept once found

    auto none = XmlFixture(u"<message><body/></message>"_s);
    EXPECT_EQ(none->GetNamespace(), QString());
    none->FirstChild(u"body"_s)->SetAttr(u"xmlns"_s, u"late"_s);
    EXPECT_EQ(none->GetNamespace(), u"late"_s); // an empty result is looked up again
    // By now a namespace has been found and kept, so changing the attribute has no effect on
    // GetNamespace. Set xmlns before the first successful call if it is to count.
    none->SetAttr(u"xmlns"_s, u"changed"_s);
    EXPECT_EQ(none->GetNamespace(), u"late"_s);
}

TEST_F(XmlTagTest, SelectDataReadsAttributesOrConcatenatesTexts)
{
    // Two query elements, so that the tests below can tell the first match from one chosen by its
    // attribute.
    auto iq = XmlFixture(u"<iq><query xmlns=\"jabber:iq:roster\"><item>a</item><item>b</item></query>"
                         u"<query xmlns=\"second\"/></iq>"_s);
    // The path starts with the name of the element it is called on. Both query elements match, and
    // the attribute is read from the first.
    EXPECT_EQ(iq->SelectData(u"/iq/query@xmlns"_s), u"jabber:iq:roster"_s);
    EXPECT_EQ(iq->SelectData(u"/iq/missing@xmlns"_s), QString());
    // Without an attribute at the end, the texts of the matching elements are joined in document
    // order with nothing between them.
    EXPECT_EQ(iq->SelectData(u"/iq/query/item"_s), u"ab"_s);
    // The test in brackets picks the second query, and the part after the last "@" then names the
    // attribute to read.
    EXPECT_EQ(iq->SelectData(u"/iq/query[@xmlns=\"second\"]@xmlns"_s), u"second"_s);
    EXPECT_EQ(iq->SelectData(u"/iq/none"_s), QString());
    // The last "@" decides, even inside a test: this reads an attribute named xmlns="second"].
    EXPECT_EQ(iq->SelectData(u"/iq/query[@xmlns=\"second\"]"_s), QString());
}

} // namespace
} // namespace rilo
