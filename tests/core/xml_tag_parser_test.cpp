/*
 * Feeds strings and small files to TXMLTagParser and compares the elements it queues, written back
 * with ToXml, against literal XML. ParseString and ParseFile add finished top-level elements to a
 * queue; Count and TagList look at it, and PopTag hands the elements over oldest first. The first
 * group of tests pins what is queued and how the trees are linked. The safety group covers entity
 * expansion, nesting depth, unusable names, cut-off input and random text, where LastError tells a
 * refused document from one that was read.
 */
#include "core/xml_tag_parser.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include <random>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString kParserDataDir = QStringLiteral(RILO_TEST_DATA_DIR);

// Empties the queue: PopTag returns null once nothing is left, which ends the loop. A second call
// on the same parser gives just what was queued in between.
QStringList Drain(TXMLTagParser& parser)
{
    QStringList xml;
    while (auto tag = parser.PopTag())
        xml << tag->ToXml();
    return xml;
}

// Takes a new parser for each call, so no queue or error carries over between cases. It also
// expects an empty LastError, so input that should be refused has to go through a parser of its
// own.
QStringList Parse(const QString& text, const QString& root = QString())
{
    TXMLTagParser parser;
    parser.ParseString(text, root);
    EXPECT_TRUE(parser.LastError().isEmpty()) << text.toStdString();
    return Drain(parser);
}

// An empty root means that no element gets the special treatment of a stream root. An empty queued
// list means that the text must yield no element at all.
struct ParseCase {
    QString text;
    QString root;
    QStringList queued;
};

TEST(XMLTagParser, QueuesCompleteTopLevelElements)
{
    // With a root name given, the start tag of that element is queued at once as an empty element,
    // without waiting for its end tag. What follows is then top level: the stream:stream case with
    // message and presence gives three entries, not one tree. Among the damaged inputs, an end tag
    // of another name closes the open element, a stray one is skipped, a NUL ends the text, and
    // the first of two equal attributes wins.
    const ParseCase cases[] = {
        {u"<a x=\"1\"><b/>hi</a><c/>"_s, {}, {u"<a x=\"1\"><b/>hi</a>"_s, u"<c/>"_s}},
        {u"<stream:stream to=\"s\" id=\"7\">"_s, u"stream:stream"_s, {u"<stream:stream id=\"7\" to=\"s\"/>"_s}},
        {u"<stream:stream xmlns:stream=\"x\" to=\"s\"><message to=\"a\"><body>hi</body></message><presence/>"_s,
         u"stream:stream"_s,
         {u"<stream:stream to=\"s\" xmlns:stream=\"x\"/>"_s, u"<message to=\"a\"><body>hi</body></message>"_s,
          u"<presence/>"_s}},
        {u"</stream:stream>"_s, u"stream:stream"_s, {}},
        {u"<a>   </a>"_s, {}, {u"<a/>"_s}},
        {u"<a> x </a>"_s, {}, {u"<a> x </a>"_s}},
        {u"<a><b>"_s, {}, {}},
        {u"<a></b>"_s, {}, {u"<a/>"_s}},
        {u"</x><a/>"_s, {}, {u"<a/>"_s}},
        {u"<a/>"_s + QChar(0) + u"<b/>"_s, {}, {u"<a/>"_s}},
        {u"<a x=\"1\" x=\"2\"/>"_s, {}, {u"<a x=\"1\"/>"_s}},
        {u"before<a/>between<b/>after"_s, {}, {u"<a/>"_s, u"<b/>"_s}},
        {u"<a>t</a><b x=\"1\""_s, {}, {u"<a>t</a>"_s}},
        {u"<a><b x=\"1\"</a>"_s, {}, {}},
        {u"<?xml version=\"1.0\"?><!--c--><a><?p x?><!--d--></a>"_s, {}, {u"<a/>"_s}},
        {u"<a>x &amp; y &lt;z&gt;</a>"_s, {}, {u"<a>x &amp; y &lt;z&gt;</a>"_s}},
        {u"<a>one<b/>two</a>"_s, {}, {u"<a>one<b/>two</a>"_s}},
        {u"<!DOCTYPE a [<!ENTITY e \"<b>x</b>\">]><a>&e;</a>"_s, {}, {u"<a><b>x</b></a>"_s}},
        // an empty-element tag named like the root closes its parent as well
        {u"<x><r/></x>"_s, u"r"_s, {u"<x><r/></x>"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.text, c.root), c.queued) << c.text.toStdString();
}

TEST(XMLTagParser, BuildsTreesWithParentsAndPlainTextNodes)
{
    TXMLTagParser parser;
    parser.ParseString(u"<a><b><c/></b><![CDATA[1<2]]></a>"_s, QString());
    ASSERT_EQ(parser.Count(), 1);
    // The popped element owns the whole tree. The raw pointers b, c and text below stay valid just
    // as long as it lives.
    const std::unique_ptr<TXMLTag> a = parser.PopTag();
    EXPECT_EQ(parser.Count(), 0);
    EXPECT_EQ(parser.PopTag(), nullptr);
    EXPECT_EQ(a->Parent(), nullptr);
    TXMLTag* b = a->FirstChild(u"b"_s);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Parent(), a.get());
    TXMLTag* c = b->FirstChild(u"c"_s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Parent(), b);
    ASSERT_EQ(a->Nodes().Count(), 2);
    // Node 0 is the element b, node 1 the text. A CDATA section read by the parser ends up as a
    // plain #TEXT node, so its origin is not kept.
    const TXMLNode* text = a->Nodes().Node(1);
    EXPECT_EQ(text->GetName(), u"#TEXT"_s);
    EXPECT_EQ(static_cast<const TXMLCData*>(text)->GetData(), u"1<2"_s);
}

TEST(XMLTagParser, KeepsTheQueueAcrossCallsButNotOpenElements)
{
    TXMLTagParser parser;
    // The element two is still open when this call ends and is dropped. The end tag in the next
    // call therefore matches nothing and is skipped, which leaves one and three in the queue.
    parser.ParseString(u"<one/><two>"_s, QString());
    parser.ParseString(u"</two><three/>"_s, QString());
    EXPECT_EQ(parser.Count(), 2);
    // An assertion that stops the test, because front() on an empty list is undefined. TagList
    // does not take anything out: Drain still finds both elements afterwards.
    ASSERT_EQ(parser.TagList().size(), 2u);
    EXPECT_EQ(parser.TagList().front()->GetName(), u"one"_s);
    EXPECT_EQ(Drain(parser), (QStringList{u"<one/>"_s, u"<three/>"_s}));

    parser.ParseString(u"<x/>"_s, QString());
    parser.Clear();
    EXPECT_EQ(parser.Count(), 0);
}

TEST(XMLTagParser, ReadsUtf8FilesWithLinesJoinedByCrLf)
{
    TXMLTagParser parser;
    parser.ParseFile(kParserDataDir + u"/parser/prefs_utf8.xml"_s);
    ASSERT_EQ(parser.Count(), 1);
    const auto prefs = parser.PopTag();
    EXPECT_EQ(prefs->GetName(), u"prefs"_s);
    EXPECT_EQ(prefs->ChildText(u"nick"_s), u"张三"_s);
    const TXMLTag* note = prefs->FirstChild(u"note"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(static_cast<const TXMLCData*>(note->Nodes().Node(0))->GetData(), u"line one\r\nline two"_s);

    const QString dir = QDir::temp().filePath(u"rilo_tag_parser_test"_s);
    QDir().mkpath(dir);
    // Raw bytes and the text expected from them. A lone CR and a CR LF pair both come out as CR
    // LF, a leading byte order mark is dropped, and a byte that is not valid UTF-8 becomes U+FFFD
    // without losing the rest.
    const std::pair<QByteArray, QString> files[] = {
        {"<a>x\ry\r\nz</a>", u"x\r\ny\r\nz"_s},
        {"\xEF\xBB\xBF<a>\xE4\xB8\xAD</a>", u"中"_s},
        {"<a>bad \xFF byte</a>", u"bad \uFFFD byte"_s},
    };
    for (const auto& [bytes, text] : files) {
        const QString fileName = dir + u"/f.xml"_s;
        ASSERT_TRUE(test::WriteBytes(fileName, bytes));
        // The parser is shared by the rounds and keeps its queue, so the PopTag below is needed
        // for the next round to count one element again.
        parser.ParseFile(fileName);
        ASSERT_EQ(parser.Count(), 1) << bytes.toStdString();
        EXPECT_EQ(parser.PopTag()->Text(), text) << bytes.toStdString();
    }
    QDir(dir).removeRecursively();

    // The directory is gone by now, so the file cannot be opened. That must leave the queue empty.
    parser.ParseFile(dir + u"/missing.xml"_s);
    EXPECT_EQ(parser.Count(), 0);
}

TEST(XMLTagParserSafety, NeverLoadsExternalEntities)
{
    TXMLTagParser parser;
    parser.ParseFile(kParserDataDir + u"/parser/external_entity.xml"_s);
    ASSERT_EQ(parser.Count(), 1);
    const QString xml = parser.PopTag()->ToXml();
    // The entities show up by name alone: in brackets within the text, as an escaped reference
    // within attribute values.
    EXPECT_EQ(xml, u"<a>[file][leak]<b v=\"&amp;file;\" w=\"&amp;leak;\"/></a>"_s);
    // The comparison above does not stop the test on a mismatch, so these two checks still run and
    // tell whether outside content got in.
    EXPECT_FALSE(xml.contains(u"SECRET"_s));
    EXPECT_FALSE(xml.contains(u"external-default"_s));
}

// The label goes into failure messages in place of the text, which runs to 600,000 characters and
// more for the deep nesting case.
struct RefusedTagCase {
    const char* what;
    QString text;
};

TEST(XMLTagParserSafety, RefusesRunawayDocumentsAndKeepsWhatCameBefore)
{
    QString laughs = u"<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"_s;
    // Ten levels, b to k, each made of ten references to the level before. One &k; would thus
    // expand to 10 to the power of 10 copies of the text of a, from an input of little size.
    for (char level = 'b'; level <= 'k'; ++level) {
        laughs += u"<!ENTITY "_s + QChar(level) + u" \""_s;
        for (int k = 0; k < 10; ++k)
            laughs += u"&"_s + QChar(level - 1) + u";"_s;
        laughs += u"\">"_s;
    }
    laughs += u"]><ok/><l>&k;</l><later/>"_s;

    // The 200,000 start tags have no end tags, so the depth has to be noticed while reading, not
    // when elements are closed.
    QString deep = u"<ok/>"_s;
    for (int i = 0; i < 200000; ++i)
        deep += u"<d>"_s;
    deep += u"text<later/>"_s;

    const RefusedTagCase cases[] = {
        {"billion laughs", laughs},
        {"self reference", u"<!DOCTYPE l [<!ENTITY s \"<x>&s;</x>\">]><ok/><l>&s;</l><later/>"_s},
        {"deep nesting", deep},
    };
    for (const auto& c : cases) {
        TXMLTagParser parser;
        parser.ParseString(c.text, QString());
        EXPECT_FALSE(parser.LastError().isEmpty()) << c.what;
        // The element finished before the trouble stays queued, while later, which follows it,
        // must not appear: reading ends at the refusal.
        EXPECT_EQ(Drain(parser), QStringList{u"<ok/>"_s}) << c.what;

        // the next text starts clean
        parser.ParseString(u"<fine/>"_s, QString());
        EXPECT_TRUE(parser.LastError().isEmpty()) << c.what;
        EXPECT_EQ(Drain(parser), QStringList{u"<fine/>"_s}) << c.what;
    }
}

TEST(XMLTagParserSafety, AcceptsNestingUpToTheLimit)
{
    QString text;
    // Exactly kMaxDepth elements inside one another, the deepest nesting that must still be read
    // without an error. Only the outermost one is top level, hence the count of one.
    for (int i = 0; i < TXMLTagParser::kMaxDepth; ++i)
        text += u"<d>"_s;
    for (int i = 0; i < TXMLTagParser::kMaxDepth; ++i)
        text += u"</d>"_s;
    TXMLTagParser parser;
    parser.ParseString(text, QString());
    EXPECT_TRUE(parser.LastError().isEmpty());
    EXPECT_EQ(parser.Count(), 1);
}

// Every cut of a stanza yields the whole element or nothing, never a part of it. An end tag
// closes its element even when its ">" was cut off.
// Names that would be written back as something else are left out, with what they hold; the
// rest of the document stays. What is kept reads back the same once written.
TEST(XMLTagParserSafety, LeavesOutNamesThatDoNotReadBack)
{
    const QString badNames[] = {
        u""_s,
        u"a\u0001b"_s,
        u"\u0001"_s,
        u"a\u007Fb"_s,
        u"a\u0085"_s,
        // a control character before markup: trimmed, the rest would be written as that markup
        u"\u0001![CDATA[x"_s,
        u"\u0001!--x"_s,
        u"\u0001!DOCTYPE"_s,
        u"\u0001?x"_s,
        u"a<b"_s,
        u"a"_s + QChar(0xD800) + u"b"_s,
        u"a"_s + QChar(0xDC00),
        u"a\uFFFE"_s,
    };
    for (const QString& bad : badNames) {
        // (an empty name's empty-element tag would be an end tag)
        const QString text = u"<r><keep x=\"1\"/><"_s + bad + u" y=\"2\"><lost/>text<lost></lost></"_s + bad
            + u">"_s + (bad.isEmpty() ? QString() : u"<"_s + bad + u"/>"_s) + u"<after/></r>"_s;
        // Parse also checks that LastError is empty: leaving a name out does not count as refusing
        // the document. The end tag of lost inside the bad element must not end the omission
        // early, or text after it would reach the result.
        const QStringList read = Parse(text);
        EXPECT_EQ(read, QStringList{u"<r><keep x=\"1\"/><after/></r>"_s}) << bad.toStdString();
    }

    // A left-out element never closed (a damaged file) ends at its parent's end tag; end tags of
    // other names inside it close what they close elsewhere.
    const ParseCase damaged[] = {
        {u"<r><keep/><x><></x><after/></r>"_s, {}, {u"<r><keep/><x/><after/></r>"_s}},
        {u"<r><x>< y=\"1\"><a><b></x><after/></r>"_s, {}, {u"<r><x/><after/></r>"_s}},
        {u"<r>< ><a></c></><after/></r>"_s, {}, {u"<r><after/></r>"_s}},
        {u"<\u0001><r/></\u0001><next/>"_s, {}, {u"<next/>"_s}},
    };
    // In the second case the end tag of x closes the nameless element together with a and b, which
    // were left open in it. So x is written empty and after becomes its sibling.
    for (const auto& c : damaged)
        EXPECT_EQ(Parse(c.text), c.queued) << c.text.toStdString();

    // Attributes alone: the element stays.
    for (const QString& attr : {u"b\u0001"_s, u"b<c"_s, u"b\u007F"_s, u"b"_s + QChar(0xDC00)})
        EXPECT_EQ(Parse(u"<a "_s + attr + u"=\"1\" ok=\"2\"/>"_s), QStringList{u"<a ok=\"2\"/>"_s}) << attr.toStdString();

    // What peers and the client's own stores use is kept: prefixes, non-ASCII names, account
    // numbers and bare JIDs as keys, window captions as keys.
    const QString goodNames[] = {
        u"stream:stream"_s,
        u"x-y.z_1"_s,
        u"张三"_s,
        u"a\u00B7b"_s,
        QString::fromUcs4(U"\U0001D504x"),
        u"100001001"_s,
        u"100001001@rilo.example"_s,
        u"+8613800000000@sms.rilo.example"_s,
        u"a&b"_s,
        u"say_\"hi\""_s,
        u"k=v's"_s,
        u"!x"_s,
    };
    for (const QString& good : goodNames) {
        const QString element = u"<"_s + good + u" xml:lang=\"en\"><b/>t</"_s + good + u">"_s;
        // Stops the test on a mismatch, since the next line calls front() on the same result and
        // needs it to hold an element.
        ASSERT_EQ(Parse(element), QStringList{element}) << good.toStdString();
        EXPECT_EQ(Parse(Parse(element).front()), QStringList{element}) << good.toStdString();
    }
}

TEST(XMLTagParserSafety, TruncatedStanzasQueueNothingPartial)
{
    // The attributes stand in name order, the order in which ToXml writes them, so the queued
    // element can be compared with the input character by character.
    const QString stanza = u"<message id=\"jcl_1\" to=\"a@b/c\" type=\"chat\"><body>x &amp; y</body>"
                           u"<x xmlns=\"jabber:x:event\"><composing/></x></message>"_s;
    // The value of cut is the number of characters kept. From lastEndTag + 2 on, the final "</" is
    // complete, and that is enough to close message even if its name is missing.
    const qsizetype lastEndTag = stanza.lastIndexOf(u"</"_s);
    for (qsizetype cut = 0; cut <= stanza.size(); ++cut) {
        TXMLTagParser parser;
        parser.ParseString(stanza.left(cut), QString());
        const QStringList queued = Drain(parser);
        if (cut >= lastEndTag + 2)
            EXPECT_EQ(queued, QStringList{stanza});
        else
            EXPECT_TRUE(queued.isEmpty()) << cut;
    }
}

TEST(XMLTagParserSafety, SurvivesGarbage)
{
    // Fixed seed: the same bytes every run.
    std::mt19937 random(20261216);
    const QString alphabet = u"<>/=\"'&;#x!-[]?% \nabAB:_1中"_s;
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 400);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(static_cast<qsizetype>(random() % alphabet.size()));
        TXMLTagParser parser;
        // The letter a is in the alphabet, so some rounds can also reach the handling of the root
        // element.
        parser.ParseString(text, u"a"_s);
        while (auto tag = parser.PopTag()) {
            EXPECT_EQ(tag->Parent(), nullptr);
            // The result is not compared. Writing the element walks its whole tree, which would
            // bring out a broken link.
            tag->ToXml();
        }
    }
    // The first array needs its explicit length of 6: without it the constructor would stop at the
    // leading zero byte and give an empty array.
    const QByteArray bytes[] = {QByteArray("\x00\x01\x02<a>", 6), QByteArray(64, '\xFF'), QByteArray("<<<<>>>>")};
    for (const QByteArray& raw : bytes) {
        TXMLTagParser parser;
        parser.ParseString(QString::fromLatin1(raw), QString());
        EXPECT_LE(parser.Count(), 1);
    }
}

} // namespace
} // namespace rilo
