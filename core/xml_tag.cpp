/*
 * Builds, edits, searches and serialises an in-memory tree of XML elements. Each element owns its
 * child nodes through its node list, while searches return plain pointers into the tree that
 * dangle once the node is deleted. The node type decides every downcast here, so it has to match
 * the real class of the node. Serialising appends to one string from the top element down: text
 * and attribute values are escaped, CDATA and raw XML are not. Path queries are passed to TXPLite,
 * and plain name searches walk the child nodes directly.
 */
#include "core/xml_tag.h"

#include "core/xpath_lite.h"
#include "platform/system_text.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Both kinds of text node have the type xml_node_text; only the name tells them apart, and
// WriteXml of the text node chooses the output form by it.
const QString kTextName = u"#TEXT"_s;
const QString kCDataName = u"#CDATA"_s;

// Case-insensitive search for an ASCII needle; other characters compare exactly.
qsizetype IndexOfAsciiNoCase(const QString& text, QLatin1StringView needle)
{
    // Returns the index of the first match or -1. The bound i + n <= size keeps every read inside
    // the text, so a text shorter than the needle gives -1.
    const qsizetype n = needle.size();
    for (qsizetype i = 0; i + n <= text.size(); ++i) {
        qsizetype j = 0;
        for (; j < n; ++j) {
            char16_t a = text.at(i + j).unicode();
            char16_t b = static_cast<unsigned char>(needle.at(j).toLatin1());
            // Only A to Z is folded on both sides, by adding 32, so "<![cdata[" matches too.
            if (a >= u'A' && a <= u'Z')
                a += 32;
            if (b >= u'A' && b <= u'Z')
                b += 32;
            if (a != b)
                break;
        }
        if (j == n)
            return i;
    }
    return -1;
}

// Whether the "&" at pos starts one of the five predefined entities. The run that is
// compared ends at the first blank or ";" after the "&", or at the end of the text.
bool StartsKeptEntity(const QString& text, qsizetype pos)
{
    static const QLatin1StringView kept[] = {"&amp;"_L1, "&quot;"_L1, "&apos;"_L1, "&lt;"_L1, "&gt;"_L1};
    constexpr qsizetype kLongest = 6;
    qsizetype end = pos + 1;
    // Stops on the last character at the latest, so that the run taken below stays inside the
    // text.
    while (end < text.size() - 1 && text.at(end) != u' ' && text.at(end) != u';') {
        // The longest entities, "&quot;" and "&apos;", have their ";" at offset 5. Reaching offset
        // 6 without a stop rules out a match and ends the scan early in long text.
        if (end - pos >= kLongest)
            return false; // longer than any entity
        ++end;
    }
    if (end >= text.size())
        return false; // the "&" was the last character
    // The run includes the stopping character: "a & b" gives "& ", which matches nothing, so that
    // "&" gets escaped. "&#39;" is not in the list either and becomes "&amp;#39;".
    const QStringView run = QStringView(text).mid(pos, end - pos + 1);
    for (QLatin1StringView entity : kept) {
        if (run == entity)
            return true;
    }
    return false;
}

} // namespace

// Works in one pass, character by character. Since the entities it writes are themselves kept,
// escaping the result again does not turn "&lt;" into "&amp;lt;".
QString EscapeXmlEx(const QString& text, bool escapeApostrophes)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'&':
            if (StartsKeptEntity(text, i))
                out += c;
            else
                out += "&amp;"_L1;
            break;
        case u'\'':
            if (escapeApostrophes)
                out += "&apos;"_L1;
            else
                out += c;
            break;
        case u'"':
            out += "&quot;"_L1;
            break;
        case u'<':
            out += "&lt;"_L1;
            break;
        case u'>':
            out += "&gt;"_L1;
            break;
        default:
            out += c;
        }
    }
    return RestrictToAnsi(out);
}

QString EscapeXml(const QString& text)
{
    return EscapeXmlEx(text, true);
}

// ---- TXMLNode ----

QString TXMLNode::ToXml() const
{
    QString out;
    WriteXml(out);
    return out;
}

void TXMLNode::WriteXml(QString&) const {}

// ---- TXMLCData ----

TXMLCData::TXMLCData()
{
    SetName(kTextName);
    SetNodeType(xml_node_text);
}

TXMLCData::TXMLCData(const QString& text) : TXMLCData()
{
    SetData(text);
}

// Plain text is stored unchanged and leaves the name alone, so a node already marked as CDATA
// stays so. With a wrapper, only the markers go: "x<![CDATA[y]]>z" is stored as "xyz", and the
// whole node counts as CDATA.
void TXMLCData::SetData(const QString& text)
{
    const qsizetype start = IndexOfAsciiNoCase(text, "<![CDATA["_L1);
    if (start < 0) {
        data_ = text;
        return;
    }
    QString data = text;
    // 9 is the length of "<![CDATA[". The opening marker goes first, and the first "]]>" in what
    // remains is then taken as the closing one; a missing one is accepted.
    data.remove(start, 9);
    const qsizetype close = data.indexOf("]]>"_L1);
    if (close >= 0)
        data.remove(close, 3);
    data_ = data;
    SetName(kCDataName);
}

void TXMLCData::WriteXml(QString& out) const
{
    if (GetName() == kCDataName) {
        // A "]]>" inside the data would close the section early: split it so that the
        // "]]" ends one section and the ">" starts the next.
        out += "<![CDATA[ "_L1;
        // For "a]]>b" the marker is found at 1, so "a]]" is written, the section is closed and
        // reopened, and from becomes 3. The rest, ">b", follows in the second section.
        qsizetype from = 0;
        for (qsizetype at = data_.indexOf("]]>"_L1); at >= 0; at = data_.indexOf("]]>"_L1, from)) {
            out += QStringView(data_).mid(from, at + 2 - from);
            out += "]]><![CDATA["_L1;
            from = at + 2;
        }
        out += QStringView(data_).mid(from);
        // The blanks just inside the markers become part of the data for whoever parses the
        // output; TXMLTag::Text trims its result, GetData does not.
        out += " ]]>"_L1;
    } else {
        out += EscapeXml(data_);
    }
}

// ---- TXMLNodeList ----

TXMLNode* TXMLNodeList::Add(std::unique_ptr<TXMLNode> node)
{
    items_.push_back(std::move(node));
    return items_.back().get();
}

// An index outside 0..Count()-1, negative ones included, appends instead of failing.
TXMLNode* TXMLNodeList::Insert(int index, std::unique_ptr<TXMLNode> node)
{
    if (index < 0 || index > Count() - 1)
        return Add(std::move(node));
    return items_.insert(items_.begin() + index, std::move(node))->get();
}

// Frees the node as well; an index out of range is ignored.
void TXMLNodeList::Delete(int index)
{
    if (index >= 0 && index < Count())
        items_.erase(items_.begin() + index);
}

int TXMLNodeList::IndexOf(const TXMLNode* node) const
{
    for (int i = 0; i < Count(); ++i) {
        if (items_[static_cast<size_t>(i)].get() == node)
            return i;
    }
    return -1;
}

std::vector<std::unique_ptr<TXMLNode>> TXMLNodeList::ReleaseAll()
{
    // The exchange leaves a valid empty list behind, and the caller becomes the owner of the
    // nodes.
    return std::exchange(items_, {});
}

// ---- TXMLTag ----

TXMLTag::TXMLTag()
{
    // IsTag relies on this type, and the casts to TXMLTag rely on IsTag. The other constructors
    // delegate to this one to get it set.
    SetNodeType(xml_node_tag);
}

TXMLTag::TXMLTag(const QString& name) : TXMLTag()
{
    SetName(name);
}

TXMLTag::TXMLTag(const QString& name, const QString& text) : TXMLTag(name)
{
    // The text node is added even for an empty text, so such an element is written as "<a></a>"
    // and not as "<a/>".
    AddText(text);
}

TXMLTag::~TXMLTag() = default;

std::unique_ptr<TXMLTag> TXMLTag::CreateCopy(const TXMLTag& other)
{
    auto tag = std::make_unique<TXMLTag>();
    tag->CopyFrom(other);
    return tag;
}

std::vector<std::unique_ptr<TXMLNode>> TXMLTag::FreeKeepChildren(std::unique_ptr<TXMLTag> tag)
{
    if (!tag)
        return {};
    // The nodes must leave the list before the element is destroyed, or they would be freed with
    // it.
    auto nodes = tag->nodes_.ReleaseAll();
    // The children outlive the element: leave them no pointer to it.
    for (auto& node : nodes) {
        if (node->IsTag()) {
            auto* child = static_cast<TXMLTag*>(node.get());
            if (child->parent_ == tag.get())
                child->parent_ = nullptr;
        }
    }
    return nodes;
}

// The only way of adding a child here that sets its parent pointer. The list stores pointers to
// the nodes, so the returned element keeps its address when more nodes are added.
TXMLTag* TXMLTag::AddChild(const QString& name)
{
    auto child = std::make_unique<TXMLTag>(name);
    child->parent_ = this;
    return static_cast<TXMLTag*>(nodes_.Add(std::move(child)));
}

TXMLTag* TXMLTag::AddChildWithText(const QString& name, const QString& text)
{
    TXMLTag* child = AddChild(name);
    child->AddText(text);
    return child;
}

TXMLCData* TXMLTag::AddText(const QString& text)
{
    return static_cast<TXMLCData*>(nodes_.Add(std::make_unique<TXMLCData>(text)));
}

// Takes ownership but does not touch the node's parent pointer, and neither does InsertNode;
// SetParent sets it separately.
TXMLNode* TXMLTag::AddNode(std::unique_ptr<TXMLNode> node)
{
    return nodes_.Add(std::move(node));
}

TXMLNode* TXMLTag::InsertNode(int index, std::unique_ptr<TXMLNode> node)
{
    return nodes_.Insert(index, std::move(node));
}

void TXMLTag::DeleteNode(int index)
{
    nodes_.Delete(index);
}

// Matches by address, not by content, and does nothing when the node is not a direct child.
void TXMLTag::RemoveNode(const TXMLNode* node)
{
    const int index = nodes_.IndexOf(node);
    if (index >= 0)
        nodes_.Delete(index);
}

void TXMLTag::ClearChildTags()
{
    // Runs backwards, because a deletion shifts only the nodes behind it, which were already
    // visited.
    for (int i = nodes_.Count() - 1; i >= 0; --i) {
        if (nodes_.Node(i)->IsTag())
            nodes_.Delete(i);
    }
}

void TXMLTag::ClearText()
{
    for (int i = nodes_.Count() - 1; i >= 0; --i) {
        // Tests the type, so CDATA nodes are removed too.
        if (nodes_.Node(i)->GetNodeType() == xml_node_text)
            nodes_.Delete(i);
    }
}

// Names compare as UTF-16 text, so a name outside the code page matches only itself.
void TXMLTag::RemoveLastNamed(const QString& name)
{
    // Nodes of every type are compared, so "#TEXT" or "#CDATA" as the name removes a text node.
    for (int i = nodes_.Count() - 1; i >= 0; --i) {
        if (nodes_.Node(i)->GetName() == name) {
            nodes_.Delete(i);
            return;
        }
    }
}

void TXMLTag::RemoveLastWithText(const QString& text)
{
    for (int i = nodes_.Count() - 1; i >= 0; --i) {
        const TXMLNode* node = nodes_.Node(i);
        // Text() is trimmed and covers only the first text node. An element without text matches
        // an empty string.
        if (node->IsTag() && static_cast<const TXMLTag*>(node)->Text() == text) {
            nodes_.Delete(i);
            return;
        }
    }
}

void TXMLTag::SetAttr(const QString& name, const QString& value)
{
    if (TNvpNode* existing = attrs_.Find(name))
        existing->Value = value;
    else
        attrs_.Add(std::make_unique<TAttr>(name, value));
}

// Adds to what is already here: existing children and texts stay, and attributes are overwritten
// by name. Taken over are the name, the child elements, the first text (trimmed) and the
// attributes; raw XML is not. The text goes behind the children, wherever it stood in the source.
void TXMLTag::CopyFrom(const TXMLTag& other)
{
    // Copying into the source's own subtree would feed the copy back into its source:
    // copy from a detached duplicate instead.
    for (const TXMLTag* tag = parent_; tag; tag = tag->parent_) {
        if (tag == &other) {
            // The new element has no parent, so the copy made here cannot enter this branch again
            // at its top level.
            const auto detached = CreateCopy(other);
            CopyFrom(*detached);
            return;
        }
    }
    // Snapshots first, so copying an element into itself ends.
    const QString name = other.GetName();
    const TXMLTagList children = other.ChildTags();
    const QString text = other.Text();
    std::vector<std::pair<QString, QString>> attrs;
    for (const auto& attr : other.attrs_)
        attrs.emplace_back(attr->Name, attr->Value);

    SetName(name);
    for (const TXMLTag* child : children)
        AddChild(child->GetName())->CopyFrom(*child);
    AddText(text);
    for (const auto& [attrName, attrValue] : attrs)
        SetAttr(attrName, attrValue);
}

// Only the first text node counts: "a<b/>c" gives "a". Without a text node the result is empty.
QString TXMLTag::Text() const
{
    for (const auto& node : nodes_) {
        if (node->GetNodeType() == xml_node_text)
            return Trim(static_cast<const TXMLCData*>(node.get())->GetData());
    }
    return QString();
}

TXMLTagList TXMLTag::ChildTags() const
{
    TXMLTagList list;
    for (const auto& node : nodes_) {
        if (node->IsTag())
            list.Add(static_cast<TXMLTag*>(node.get()));
    }
    return list;
}

// Expects a name already trimmed, so the public callers trim once. Node names are compared
// exactly, case included.
void TXMLTag::ChildTagsNamedInto(const QString& trimmedName, TXMLTagList& out) const
{
    for (const auto& node : nodes_) {
        if (node->IsTag() && node->GetName() == trimmedName)
            out.Add(static_cast<TXMLTag*>(node.get()));
    }
}

TXMLTagList TXMLTag::ChildTagsNamed(const QString& name) const
{
    TXMLTagList list;
    ChildTagsNamedInto(Trim(name), list);
    return list;
}

TXMLTag* TXMLTag::FirstChild(const QString& name) const
{
    const QString trimmed = Trim(name);
    for (const auto& node : nodes_) {
        if (node->IsTag() && node->GetName() == trimmed)
            return static_cast<TXMLTag*>(node.get());
    }
    return nullptr;
}

// A missing child and a child without text both give an empty string.
QString TXMLTag::ChildText(const QString& name) const
{
    const TXMLTag* child = FirstChild(name);
    return child ? child->Text() : QString();
}

// Adds the direct matches first, then searches the children with other names. With firstOnly,
// direct matches end the search but all of them are kept; otherwise each branch adds at most one,
// so the list can still hold several.
void TXMLTag::FindTagsInto(const QString& trimmedName, bool firstOnly, TXMLTagList& out) const
{
    const int before = out.Count();
    ChildTagsNamedInto(trimmedName, out);
    const bool anyDirect = out.Count() > before;
    if (anyDirect && firstOnly)
        return;
    for (const auto& node : nodes_) {
        // Matching children are already in the list and are not searched, so an element of the
        // same name nested inside a match is not found.
        if (!node->IsTag() || node->GetName() == trimmedName)
            continue;
        const auto* child = static_cast<const TXMLTag*>(node.get());
        if (firstOnly) {
            TXMLTagList sub;
            child->FindTagsInto(trimmedName, true, sub);
            if (!sub.IsEmpty())
                out.Add(sub.GetTag(0));
        } else {
            child->FindTagsInto(trimmedName, false, out);
        }
    }
}

TXMLTagList TXMLTag::FindTags(const QString& name, bool firstOnly) const
{
    TXMLTagList list;
    FindTagsInto(Trim(name), firstOnly, list);
    return list;
}

// The first non-empty result is cached and returned by later calls before skipOwn is looked at; an
// empty one is searched for again. Without a namespace of its own, the element takes that of the
// first child element having one: an "iq" around a "query" with xmlns "a" gives "a".
QString TXMLTag::GetNamespace(bool skipOwn) const
{
    if (!namespace_.isEmpty())
        return namespace_;
    if (!skipOwn)
        namespace_ = GetAttr(u"xmlns"_s);
    if (namespace_.isEmpty()) {
        for (const auto& node : nodes_) {
            if (!node->IsTag())
                continue;
            namespace_ = static_cast<const TXMLTag*>(node.get())->GetAttr(u"xmlns"_s);
            if (!namespace_.isEmpty())
                break;
        }
    }
    return namespace_;
}

TXMLTagList TXMLTag::SelectAll(const QString& path) const
{
    const TXPLite compiled(path);
    return compiled.SelectTags(*this, false);
}

TXMLTag* TXMLTag::SelectFirst(const TXPLite& path) const
{
    // GetTag(0) turns an empty result into nullptr. The list is temporary, but the element it
    // points to belongs to the tree.
    return path.SelectTags(*this, true).GetTag(0);
}

TXMLTag* TXMLTag::SelectFirstByPath(const QString& path) const
{
    const TXPLite compiled(path);
    return SelectFirst(compiled);
}

QString TXMLTag::SelectData(const QString& path) const
{
    // Looks back for the last "@" or "/". In "/iq/query@xmlns" the "@" at 9 comes first, so the
    // path is "/iq/query" and the attribute "xmlns". An "@" before the last "/" does not select an
    // attribute.
    qsizetype at = path.size() - 1;
    while (at >= 0 && path.at(at) != u'@' && path.at(at) != u'/')
        --at;
    if (at >= 0 && path.at(at) == u'@') {
        const TXMLTag* tag = SelectFirstByPath(path.left(at));
        return tag ? tag->GetAttr(path.mid(at + 1)) : QString();
    }
    QString data;
    // The texts of all matches are joined without a separator.
    for (const TXMLTag* tag : SelectAll(path))
        data += tag->Text();
    return data;
}

void TXMLTag::WriteXml(QString& out) const
{
    out += u'<';
    out += GetName();
    for (const auto& attr : attrs_) {
        out += u' ';
        out += attr->Name;
        out += "=\""_L1;
        out += EscapeXml(attr->Value);
        out += u'"';
    }
    // The short form needs both no nodes and no raw XML, as raw XML is written between the tags,
    // behind the children and unescaped.
    if (nodes_.Count() == 0 && rawXml_.isEmpty()) {
        out += "/>"_L1;
        return;
    }
    out += u'>';
    for (const auto& node : nodes_)
        node->WriteXml(out);
    out += rawXml_;
    out += "</"_L1;
    out += GetName();
    out += u'>';
}

} // namespace rilo
