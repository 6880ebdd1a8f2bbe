/*
 * Checks what TXmlParser reports for XML given as text or as files, part by part. The usual path
 * is LoadFromBuffer, then ScanAll, which calls StartScan, repeats Scan until it returns false and
 * turns the parts into short strings that compare as a list. LastError is read after the loop,
 * because a false from Scan can mean the end of the text as well as a refusal. Further tests
 * declare entities and attributes in a DOCTYPE, drive entity expansion into its limits and load
 * files in different encodings.
 */
#include "core/xml_parser.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// QStringLiteral works on a literal at compile time, so the build has to define RILO_TEST_DATA_DIR
// as a quoted string.
const QString kDataDir = QStringLiteral(RILO_TEST_DATA_DIR);

// One part as "kind:name{content}[a=1,b=2]", leaving out what is empty.
QString DescribePart(const TXmlParser& p)
{
    // The kind is written as its enum number, so renumbering TXmlPartKind breaks the expected
    // strings below. As they show, 1 is the XML declaration, 2 a comment, 3 a processing
    // instruction, 4 the DOCTYPE, 5 to 7 a start, empty and end tag, 8 text and 9 CDATA.
    QString text = QString::number(static_cast<int>(p.PartKind()));
    if (!p.PartName().isEmpty())
        text += u":"_s + p.PartName();
    if (!p.PartContent().isEmpty())
        text += u"{"_s + p.PartContent() + u"}"_s;
    // Attributes come in the order of the parser's list, which is not the order of the source:
    // version followed by encoding in an XML declaration is expected back as encoding, version.
    if (p.PartAttrs().Count() > 0) {
        QStringList attrs;
        for (const auto& attr : p.PartAttrs())
            attrs << attr->Name + u"="_s + attr->Value;
        text += u"["_s + attrs.join(u',') + u"]"_s;
    }
    return text;
}

// The limit turns a scan that never ends into a failed comparison instead of a hang. Scan is
// called before the size is checked, so when the limit is reached one more part has been scanned
// and dropped.
QStringList ScanAll(TXmlParser& p, int limit = 1000)
{
    QStringList parts;
    p.StartScan();
    while (p.Scan() && parts.size() < limit)
        parts << DescribePart(p);
    return parts;
}

// Scans with a fresh parser, so no state passes between cases. It also expects no error, which
// means that the malformed texts in the table must be read leniently, not refused.
QStringList ScanText(const QString& text, bool normalize)
{
    TXmlParser p;
    EXPECT_TRUE(p.LoadFromBuffer(text));
    p.SetNormalize(normalize);
    QStringList parts = ScanAll(p);
    EXPECT_EQ(p.LastError(), TXmlScanError::None) << text.toStdString();
    return parts;
}

// With normalize on, runs of blanks in text shrink to one, the ends are trimmed and text of blanks
// alone gives no part.
struct PartsCase {
    QString text;
    bool normalize;
    QStringList parts;
};

TEST(XmlParserScan, SplitsTextIntoParts)
{
    // Some results are easy to misread. In <a b=/> the slash still makes an empty tag and b is
    // dropped for want of a value. A lone & in text disappears, so "a & b" keeps both blanks
    // around the gap, while &foo; leaves its name. A NUL character ends the scan, so the <b/>
    // behind it is not reported. Unclosed comments and CDATA sections run to the end of the text.
    const PartsCase cases[] = {
        {u"<a x=\"1\" y='2'/>"_s, true, {u"6:a[x=1,y=2]"_s}},
        {u"<a>"_s, true, {u"5:a"_s}},
        {u"</a>"_s, true, {u"7:a"_s}},
        {u"<a b=\"x\"c=\"y\">"_s, true, {u"5:a[b=x,c=y]"_s}},
        {u"<a/ b=\"1\">"_s, true, {u"6:a"_s}},
        {u"<a b=\"x>y\" c='\"'>"_s, true, {u"5:a[b=x>y,c=\"]"_s}},
        {u"<a\n\tb = 'v' >"_s, true, {u"5:a[b=v]"_s}},
        // a tag never runs into the next one looking for "=" or a quote
        {u"<a b><c d=\"1\"/>"_s, true, {u"5:a"_s, u"6:c[d=1]"_s}},
        {u"<a b=/><c/>"_s, true, {u"6:a"_s, u"6:c"_s}},
        // a repeated name: the later one goes first in the list
        {u"<a x=\"1\" x=\"2\">"_s, true, {u"5:a[x=2,x=1]"_s}},
        {u"<a 1=\"x\" b=\"y\">"_s, true, {u"5:a"_s}},
        {u"<t>x &lt; y &amp;&amp; z</t>"_s, false, {u"5:t"_s, u"8{x < y && z}"_s, u"7:t"_s}},
        {u"a &foo; b"_s, false, {u"8{a foo b}"_s}},
        {u"a & b"_s, false, {u"8{a  b}"_s}},
        {u"&#20013;&#x4E2D;&#X4e2d;"_s, false, {u"8{中中中}"_s}},
        {u"&quot;&apos;&gt;"_s, false, {u"8{\"'>}"_s}},
        {u"<![CDATA[<b>&amp;]]>"_s, true, {u"9{<b>&amp;}"_s}},
        {u"<![CDATA[open"_s, true, {u"9{open}"_s}},
        {u"<a>  x \n\n y  </a>"_s, true, {u"5:a"_s, u"8{x y}"_s, u"7:a"_s}},
        {u"<a> \r\n </a>"_s, true, {u"5:a"_s, u"7:a"_s}},
        {u"<a> \r\n </a>"_s, false, {u"5:a"_s, u"8{ \r\n }"_s, u"7:a"_s}},
        {u"<!-- c --><a/>"_s, true, {u"2"_s, u"6:a"_s}},
        {u"<?pi a=\"1\" b='2'?>"_s, true, {u"3:pi{a=\"1\" b='2'}[a=1,b=2]"_s}},
        {u"<?xml version=\"1.0\" encoding=\"GBK\"?><a/>"_s, true, {u"1[encoding=GBK,version=1.0]"_s, u"6:a"_s}},
        {u"<a>x</a>"_s + QChar(0) + u"<b/>"_s, true, {u"5:a"_s, u"8{x}"_s, u"7:a"_s}},
        {u"<a>x"_s, true, {u"5:a"_s, u"8{x}"_s}},
        {u"<!-- open"_s, true, {u"2"_s}},
        {QString(), true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanText(c.text, c.normalize), c.parts) << c.text.toStdString();
}

// A tag cut off by the end of the text is still reported as a part; PartEndsOnGt is what tells it
// from a finished one.
TEST(XmlParserScan, ReportsWhetherATagEndsOnGt)
{
    const std::pair<QString, bool> cases[] = {
        {u"<a x=\"1\">"_s, true},
        {u"<a x=\"1\""_s, false},
        {u"<a x=\"1"_s, false},
        {u"<a"_s, false},
        {u"<a/"_s, false},
    };
    for (const auto& [text, complete] : cases) {
        TXmlParser p;
        p.LoadFromBuffer(text);
        p.StartScan();
        ASSERT_TRUE(p.Scan()) << text.toStdString();
        EXPECT_EQ(p.PartEndsOnGt(), complete) << text.toStdString();
        // PartEnd is the index of the part's last character, not one past it: <a x="1" has 8
        // characters and ends at 7, with or without a closing bracket.
        EXPECT_EQ(p.PartEnd(), text.size() - 1);
        EXPECT_FALSE(p.Scan());
    }
}

TEST(XmlParserScan, KeepsTheXmlDeclarationAndRescansTheSameParts)
{
    TXmlParser p;
    p.LoadFromBuffer(u"<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\"?><a>t</a>"_s);
    const QStringList first = ScanAll(p);
    EXPECT_EQ(p.XmlVersion(), u"1.0"_s);
    EXPECT_EQ(p.Encoding(), u"GB2312"_s);
    EXPECT_TRUE(p.Standalone());
    EXPECT_EQ(p.CurEncoding(), u"GB2312"_s);
    EXPECT_EQ(p.Source(), u"<MEM>"_s);
    // ScanAll starts with StartScan, so a second pass over the loaded text must give the same
    // list, the declaration included.
    EXPECT_EQ(ScanAll(p), first);

    // Loading new text has to drop what the previous declaration set. Without one, the encoding
    // falls back to UTF-8. SetNormalize was not called on this parser, so the last check pins down
    // the default.
    p.LoadFromBuffer(u"<a/>"_s);
    EXPECT_TRUE(p.XmlVersion().isEmpty());
    EXPECT_EQ(p.CurEncoding(), u"UTF-8"_s);
    EXPECT_TRUE(p.Normalize());
}

TEST(XmlParserScan, InvalidCharacterReferencesGiveABlankNeverNul)
{
    // The list covers zero, both ends of the surrogate range, a noncharacter, the first value past
    // Unicode, a number too big for an integer, missing or wrong digits, and control characters
    // that XML forbids. A reference with a bad tail such as #12a is refused as a whole, not read
    // as 12.
    const QString invalid[] = {
        u"#0"_s, u"#x0"_s, u"#X00"_s, u"#xD800"_s, u"#xDFFF"_s, u"#xFFFE"_s, u"#x110000"_s,
        u"#99999999999999999999"_s, u"#"_s, u"#x"_s, u"#12a"_s, u"#xG1"_s, u"#1"_s, u"#x1F"_s,
    };
    for (const QString& ref : invalid) {
        // The brackets make the replacement visible: exactly one blank has to stand between them,
        // in the attribute as in the text.
        const QString text = u"<a v=\"[&"_s + ref + u";]\">[&"_s + ref + u";]</a>"_s;
        TXmlParser p;
        p.LoadFromBuffer(text);
        p.SetNormalize(false);
        p.StartScan();
        ASSERT_TRUE(p.Scan());
        EXPECT_EQ(p.PartAttrs().ValueOf(u"v"_s), u"[ ]"_s) << ref.toStdString();
        ASSERT_TRUE(p.Scan());
        EXPECT_EQ(p.PartContent(), u"[ ]"_s) << ref.toStdString();
    }

    // The last entry is 0x10FFFF in decimal, the highest code point and one below the refused
    // #x110000. Code points above 0xFFFF take two UTF-16 units in a QString, so these entries also
    // check the surrogate pairs.
    const std::pair<QString, QString> valid[] = {
        {u"#65"_s, u"A"_s},
        {u"#x41"_s, u"A"_s},
        {u"#x9"_s, u"\t"_s},
        {u"#x1F600"_s, QString::fromUcs4(U"\U0001F600")},
        {u"#1114111"_s, QString::fromUcs4(U"\U0010FFFF")},
    };
    for (const auto& [ref, expected] : valid) {
        TXmlParser p;
        p.LoadFromBuffer(u"<a v=\"&"_s + ref + u";\">&"_s + ref + u";</a>"_s);
        p.SetNormalize(false);
        p.StartScan();
        ASSERT_TRUE(p.Scan());
        EXPECT_EQ(p.PartAttrs().ValueOf(u"v"_s), expected) << ref.toStdString();
        ASSERT_TRUE(p.Scan());
        EXPECT_EQ(p.PartContent(), expected) << ref.toStdString();
    }
}

// Attributes differ from text here: an unknown &foo; or a lone & stays as written, where text
// would lose the ampersand. The result of a reference is not read again, so &amp;amp; becomes
// &amp; and not a bare ampersand.
TEST(XmlParserScan, LeavesUnknownReferencesInAttributesAsWritten)
{
    TXmlParser p;
    p.LoadFromBuffer(u"<a v=\"x &foo; &lt; &amp;amp; a&b\"/>"_s);
    p.StartScan();
    ASSERT_TRUE(p.Scan());
    EXPECT_EQ(p.PartAttrs().ValueOf(u"v"_s), u"x &foo; < &amp; a&b"_s);
}

// Records what the document type declaration reports.
class RecordingParser : public TXmlParser {
public:
    std::vector<TDtdItemKind> items;

protected:
    // Keeps the kind alone, which is enough to count the declarations reported through this hook.
    void DtdElementFound(const TDtdItem& item) override { items.push_back(item.Kind); }
    // Upper case makes it visible which strings pass through the hook.
    QString TranslateEncoding(const QString& text) override { return translate ? text.toUpper() : text; }

public:
    // Off by default, so tests that just record declarations see their text unchanged.
    bool translate = false;
};

TEST(XmlParserDocType, ResolvesDeclaredEntitiesInTextAndAttributes)
{
    const QString text = uR"(<!DOCTYPE doc [
  <!ENTITY name "world">
  <!ENTITY greet "hello &name;">
  <!ENTITY markup "<b x='&name;'>in</b>tail">
  <!ENTITY chars "&#65;&#x42;">
]>
<doc v="&greet;!" w="&chars;">&greet;|&markup;|&chars;</doc>)"_s;
    RecordingParser p;
    p.LoadFromBuffer(text);
    // Without this the line break between the DOCTYPE and <doc> would be trimmed away and its part
    // would be missing from the list.
    p.SetNormalize(false);
    const QStringList parts = ScanAll(p);
    ASSERT_EQ(p.LastError(), TXmlScanError::None);
    EXPECT_EQ(p.RootName(), u"doc"_s);
    // Text parts run across entity borders and break at tags. &greet; and the bar after it form
    // one part, up to the <b> that &markup; brings in; "tail" from the end of &markup; then joins
    // the following "|AB". The tag inside the entity is reported like one in the document, with
    // &name; resolved in its attribute.
    const QStringList expected = {
        u"4"_s,
        u"8{\n}"_s,
        u"5:doc[v=hello world!,w=AB]"_s,
        u"8{hello world|}"_s,
        u"5:b[x=world]"_s,
        u"8{in}"_s,
        u"7:b"_s,
        u"8{tail|AB}"_s,
        u"7:doc"_s,
    };
    EXPECT_EQ(parts, expected);
    EXPECT_EQ(p.items.size(), 4u);
    // Four entities are declared and four are counted, so built-in ones such as &lt; are not part
    // of this list.
    EXPECT_EQ(p.Entities().Count(), 4);
}

TEST(XmlParserDocType, AppliesDeclaredAttributes)
{
    const QString text = uR"(<!DOCTYPE r [
  <!ATTLIST item
      kind (one|two) "one"
      fixed CDATA #FIXED "always"
      opt CDATA #IMPLIED
      tokens NMTOKENS #IMPLIED
      must CDATA #REQUIRED>
  <!ELEMENT item EMPTY>
  <!ELEMENT r (#PCDATA|item)*>
  <!ELEMENT list (item+)>
  <!ELEMENT free ANY>
]><item fixed="mine" opt="o" tokens="  a   b&#9; c  "/>)"_s;
    TXmlParser p;
    p.LoadFromBuffer(text);
    p.StartScan();
    ASSERT_TRUE(p.Scan());
    ASSERT_EQ(p.PartKind(), TXmlPartKind::DocType);
    ASSERT_TRUE(p.Scan());
    ASSERT_EQ(p.PartKind(), TXmlPartKind::EmptyTag);

    struct Expected {
        QString name, value;
        std::uint8_t valueKind, attrType;
    };
    // A #FIXED value wins over the one in the tag, so "mine" becomes "always", and kind is filled
    // in from its default. In tokens the runs of blanks shrink, but the tab written as &#9;
    // survives and swallows the blank behind it: "a b", tab, "c".
    const Expected expected[] = {
        {u"fixed"_s, u"always"_s, attr_value_fixed, attr_type_cdata},
        {u"kind"_s, u"one"_s, attr_value_default, attr_type_enum},
        {u"opt"_s, u"o"_s, attr_value_implied, attr_type_cdata},
        {u"tokens"_s, u"a b\tc"_s, attr_value_implied, attr_type_nmtokens},
    };
    // Five attributes are declared but four arrive: must is #REQUIRED and absent from the tag,
    // which neither adds an entry nor stops the scan.
    ASSERT_EQ(p.PartAttrs().Count(), 4);
    for (const auto& e : expected) {
        const auto* attr = static_cast<const TAttr*>(p.PartAttrs().Find(e.name));
        ASSERT_NE(attr, nullptr) << e.name.toStdString();
        EXPECT_EQ(attr->Value, e.value) << e.name.toStdString();
        EXPECT_EQ(attr->ValueKind, e.valueKind) << e.name.toStdString();
        EXPECT_EQ(attr->AttrType, e.attrType) << e.name.toStdString();
    }

    const std::pair<QString, std::uint8_t> kinds[] = {
        {u"item"_s, elem_kind_empty}, {u"r"_s, elem_kind_mixed}, {u"list"_s, elem_kind_children},
        {u"free"_s, elem_kind_any}};
    for (const auto& [name, kind] : kinds) {
        const auto* elem = static_cast<const TElemDef*>(p.Elements().Find(name));
        ASSERT_NE(elem, nullptr) << name.toStdString();
        EXPECT_EQ(elem->ElemType, kind) << name.toStdString();
    }
    // the attribute list declared before the element stays with it
    const auto* item = static_cast<const TElemDef*>(p.Elements().Find(u"item"_s));
    // The count is of declarations, so must is included here although the tag had no value for it.
    EXPECT_EQ(item->AttrDefs.Count(), 5);
}

TEST(XmlParserDocType, ExpandsParameterEntitiesInTheSubset)
{
    // %decls; brings in a complete declaration, so inner exists only if the replacement text is
    // parsed as part of the subset. Inside a quoted value %part; is replaced by its text, and
    // %unknown; vanishes, leaving the empty brackets.
    const QString text = uR"(<!DOCTYPE r [
  <!ENTITY % decls "<!ENTITY inner 'from-pe'>">
  %decls;
  <!ENTITY % part "pe-text">
  <!ENTITY combined "[%part;][%unknown;]">
  <!NOTATION png PUBLIC "image/png">
  <!ENTITY pic SYSTEM "pic.png" NDATA png>
]><r>&inner;&combined;</r>)"_s;
    TXmlParser p;
    p.LoadFromBuffer(text);
    const QStringList parts = ScanAll(p);
    ASSERT_EQ(p.LastError(), TXmlScanError::None);
    EXPECT_EQ(parts, (QStringList{u"4"_s, u"5:r"_s, u"8{from-pe[pe-text][]}"_s, u"7:r"_s}));
    // An entity with NDATA is kept as a record of its names; the scan does not need pic.png to
    // exist.
    const auto* pic = static_cast<const TEntityDef*>(p.Entities().Find(u"pic"_s));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->SystemId, u"pic.png"_s);
    EXPECT_EQ(pic->NotationName, u"png"_s);
    const auto* png = static_cast<const TNotationDef*>(p.Notations().Find(u"png"_s));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->PublicId, u"image/png"_s);
}

// A second declaration further on used to send the scan back to the end of the first one,
// over and over.
TEST(XmlParserDocType, StepsOverALaterDeclarationWithoutLooping)
{
    const QString text = u"<!DOCTYPE a [<!ENTITY e \"one\">]><a>&e;</a>"
                         u"<!DOCTYPE b [<!ENTITY e \"two\"> ]><b>&e;</b>"_s;
    TXmlParser p;
    p.LoadFromBuffer(text);
    const QStringList parts = ScanAll(p, 50);
    // The first declaration wins: the second DOCTYPE is reported as a part, but its e is ignored,
    // so &e; still gives "one" inside <b>, and the root name stays "a".
    EXPECT_EQ(parts, (QStringList{u"4"_s, u"5:a"_s, u"8{one}"_s, u"7:a"_s, u"4"_s, u"5:b"_s, u"8{one}"_s,
                                  u"7:b"_s}));
    EXPECT_EQ(p.RootName(), u"a"_s);
    // a fresh scan of the same text steps over the first declaration the same way
    EXPECT_EQ(ScanAll(p, 50), parts);
}

TEST(XmlParserScan, PassesValuesThroughTranslateEncoding)
{
    RecordingParser p;
    p.translate = true;
    p.LoadFromBuffer(u"<a v=\"x\">text<![CDATA[cd]]></a>"_s);
    // Attribute values, text and CDATA are translated, while tag and attribute names keep their
    // case.
    EXPECT_EQ(ScanAll(p), (QStringList{u"5:a[v=X]"_s, u"8{TEXT}"_s, u"9{CD}"_s, u"7:a"_s}));
}

// Nothing outside the given text is ever read: an external subset and external entities stay
// unresolved, as an unknown entity is.
TEST(XmlParserSafety, NeverReadsExternalEntitiesOrSubsets)
{
    const QString path = kDataDir + u"/parser/external_entity.xml"_s;
    TXmlParser p;
    ASSERT_TRUE(p.LoadFromFile(path));
    EXPECT_EQ(p.Source(), path);
    p.SetNormalize(false);
    const QStringList parts = ScanAll(p);
    EXPECT_EQ(p.LastError(), TXmlScanError::None);
    // An unresolved reference leaves its bare name in text and stays as written in an attribute.
    // Neither counts as an error.
    EXPECT_EQ(parts, (QStringList{u"4"_s, u"8{\n}"_s, u"5:a"_s, u"8{[file][leak]}"_s,
                                  u"6:b[v=&file;,w=&leak;]"_s, u"7:a"_s, u"8{\n}"_s}));
    EXPECT_FALSE(parts.join(u' ').contains(u"SECRET"_s));
    EXPECT_EQ(p.Elements().Find(u"a"_s), nullptr); // the subset's ATTLIST was not read

    // the same with an absolute file name
    const QString absolute = QDir(kDataDir).absoluteFilePath(u"parser/secret.txt"_s);
    // A relative name might go unread just because it does not resolve from the working directory;
    // an absolute one rules that out.
    p.LoadFromBuffer(u"<!DOCTYPE a [<!ENTITY f SYSTEM \""_s + absolute + u"\">]><a v=\"&f;\">&f;</a>"_s);
    EXPECT_EQ(ScanAll(p), (QStringList{u"4"_s, u"5:a[v=&f;]"_s, u"8{f}"_s, u"7:a"_s}));
}

// A text that must end the scan with the given error; what names the case in failure messages.
struct RefusedCase {
    const char* what;
    QString text;
    TXmlScanError error;
};

// Builds nested entities where each level refers ten times to the one below. lol0 has 30
// characters, so n levels expand to 30 * 10^n: 30,000 for three levels and 30 billion for nine,
// out of a very short document.
QString Laughs(int levels, bool inAttribute)
{
    QString dtd = u"<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollollol\">"_s;
    for (int i = 1; i <= levels; ++i) {
        dtd += u"<!ENTITY lol%1 \""_s.arg(i);
        for (int k = 0; k < 10; ++k)
            dtd += u"&lol%1;"_s.arg(i - 1);
        dtd += u"\">"_s;
    }
    dtd += u"]>"_s;
    return dtd + (inAttribute ? u"<lolz v=\"&lol%1;\"/>"_s : u"<lolz>&lol%1;</lolz>"_s).arg(levels);
}

// Each entity refers once to the one before, so the result is "end" at any length. That tests the
// depth limit without touching the size limit.
QString Chain(int length)
{
    QString dtd = u"<!DOCTYPE a [<!ENTITY e0 \"end\">"_s;
    for (int i = 1; i <= length; ++i)
        dtd += u"<!ENTITY e%1 \"&e%2;\">"_s.arg(i).arg(i - 1);
    return dtd + u"]><a>&e%1;</a>"_s.arg(length);
}

TEST(XmlParserSafety, RefusesRunawayEntityExpansion)
{
    // No single value is extreme here, but the 60,000 characters arrive as a default on 100 tags,
    // 6,000,000 in total. The refusal expected below therefore depends on counting the expansion
    // of defaults across tags.
    QString bigDefault = u"<!DOCTYPE a [<!ENTITY big \""_s + QString(60000, u'x') + u"\">"_s
                       + u"<!ATTLIST t d CDATA \"&big;\">]><a>"_s;
    for (int i = 0; i < 100; ++i)
        bigDefault += u"<t/>"_s;

    // The loops cross contexts on purpose. In "attribute through text entity" e is opened as text
    // and then referred to from an attribute inside itself, so both paths must know which entities
    // are open. The parameter entity loop in g's value is refused although the document never uses
    // &g;.
    const RefusedCase cases[] = {
        {"self reference in text", u"<!DOCTYPE a [<!ENTITY a \"x&a;\">]><a>&a;</a>"_s, TXmlScanError::EntityLoop},
        {"self reference in attribute", u"<!DOCTYPE a [<!ENTITY a \"x&a;\">]><a v=\"&a;\"/>"_s,
         TXmlScanError::EntityLoop},
        {"mutual reference", u"<!DOCTYPE a [<!ENTITY a \"&b;\"><!ENTITY b \"<i>&a;</i>\">]><a>&a;</a>"_s,
         TXmlScanError::EntityLoop},
        {"attribute through text entity", u"<!DOCTYPE a [<!ENTITY e \"<i v='&e;'/>\">]><a>&e;</a>"_s,
         TXmlScanError::EntityLoop},
        {"parameter entity loop", u"<!DOCTYPE a [<!ENTITY % p \"%p;\"> %p; ]><a/>"_s, TXmlScanError::EntityLoop},
        {"parameter entity loop in value", u"<!DOCTYPE a [<!ENTITY % p \"%q;\"><!ENTITY % q \"%p;\">"
                                           u"<!ENTITY g \"%p;\">]><a/>"_s,
         TXmlScanError::EntityLoop},
        {"laughs in text", Laughs(9, false), TXmlScanError::EntityTooLarge},
        {"laughs in attribute", Laughs(9, true), TXmlScanError::EntityTooLarge},
        {"deep chain", Chain(TXmlParser::kMaxEntityDepth + 8), TXmlScanError::EntityTooDeep},
        {"large defaults on every tag", bigDefault, TXmlScanError::EntityTooLarge},
    };
    for (const auto& c : cases) {
        TXmlParser p;
        p.LoadFromBuffer(c.text);
        p.StartScan();
        int parts = 0;
        qsizetype produced = 0;
        // The cap ends the loop if a limit fails to act; the check on parts below then reports it.
        while (p.Scan() && parts < 100000) {
            ++parts;
            produced += p.PartContent().size();
        }
        EXPECT_EQ(p.LastError(), c.error) << c.what;
        // This adds up text, not attribute values, so it shows that the scan stops before handing
        // out more than the limit.
        EXPECT_LE(produced, TXmlParser::kMaxEntityExpansion) << c.what;
        EXPECT_LT(parts, 100000) << c.what;
        EXPECT_FALSE(p.Scan()) << c.what; // stays refused
        EXPECT_FALSE(TXmlParser::ErrorText(c.error).isEmpty());
    }
}

TEST(XmlParserSafety, ExpandsModestEntityNesting)
{
    TXmlParser p;
    p.LoadFromBuffer(Laughs(3, false));
    p.SetNormalize(false);
    p.StartScan();
    // Collected over the parts, so the check holds however the expanded text is split.
    QString content;
    while (p.Scan()) {
        if (p.PartKind() == TXmlPartKind::Content)
            content += p.PartContent();
    }
    EXPECT_EQ(p.LastError(), TXmlScanError::None);
    EXPECT_EQ(content.size(), 30 * 1000);

    // A chain of length n opens n + 1 entities, from en down to e0, so this one is one short of
    // kMaxEntityDepth and must still resolve.
    p.LoadFromBuffer(Chain(TXmlParser::kMaxEntityDepth - 2));
    EXPECT_EQ(ScanAll(p), (QStringList{u"4"_s, u"5:a"_s, u"8{end}"_s, u"7:a"_s}));
    EXPECT_EQ(p.LastError(), TXmlScanError::None);
}

TEST(XmlParserScan, LoadsFilesInUtf8AndUtf16)
{
    const QString dir = QDir::temp().filePath(u"rilo_xml_parser_test"_s);
    QDir().mkpath(dir);
    const QString text = u"<a>中文</a>"_s;
    // The same text in three encodings must give the same parts, so a byte order mark may not show
    // up as text before <a>. The UTF-16 bytes are copied from memory in the machine's own order,
    // which matches the FF FE mark on a little-endian machine.
    const std::pair<QString, QByteArray> files[] = {
        {u"utf8.xml"_s, text.toUtf8()},
        {u"utf8bom.xml"_s, QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {u"utf16le.xml"_s,
         QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)},
    };
    for (const auto& [name, bytes] : files) {
        const QString fileName = dir + u"/"_s + name;
        ASSERT_TRUE(test::WriteBytes(fileName, bytes));
        TXmlParser p;
        ASSERT_TRUE(p.LoadFromFile(fileName));
        EXPECT_EQ(ScanAll(p), (QStringList{u"5:a"_s, u"8{中文}"_s, u"7:a"_s})) << name.toStdString();
    }
    QDir(dir).removeRecursively();

    TXmlParser p;
    // The directory has just been removed, so the load must fail, and a scan after a failed load
    // must end at once.
    EXPECT_FALSE(p.LoadFromFile(dir + u"/missing.xml"_s));
    EXPECT_FALSE(p.Scan());
}

} // namespace
} // namespace rilo
