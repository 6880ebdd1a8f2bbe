#pragma once

#include "core/nvp_list.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace rilo {

class TXPLite;
class TXMLTag;

// Node types.
constexpr std::uint8_t xml_node_tag = 1;
constexpr std::uint8_t xml_node_text = 3;

// Base of every node of the element tree.
class TXMLNode {
public:
    TXMLNode() = default;
    virtual ~TXMLNode() = default;
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    const QString& GetName() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    std::uint8_t GetNodeType() const { return nodeType_; }
    void SetNodeType(std::uint8_t type) { nodeType_ = type; }
    bool IsTag() const { return nodeType_ == xml_node_tag; }

    // The serialised node: one line, no declaration, no added white space.
    QString ToXml() const;

    // Appends the serialised node to out; the base writes nothing.
    virtual void WriteXml(QString& out) const;

private:
    QString name_;
    std::uint8_t nodeType_ = 0;
};

// A text node, named "#TEXT", or "#CDATA" once it held a CDATA section.
class TXMLCData : public TXMLNode {
public:
    TXMLCData();
    explicit TXMLCData(const QString& text); // CreateWithText

    const QString& GetData() const { return data_; }
    // Strips one "<![CDATA[" ... "]]>" wrapper and marks the node as CDATA.
    void SetData(const QString& text);

    void WriteXml(QString& out) const override;

private:
    QString data_;
};

// Owns its nodes, in document order.
class TXMLNodeList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TXMLNode* Node(int index) const
    {
        return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
    }
    TXMLNode* Add(std::unique_ptr<TXMLNode> node);
    TXMLNode* Insert(int index, std::unique_ptr<TXMLNode> node);
    void Delete(int index);
    int IndexOf(const TXMLNode* node) const;
    std::vector<std::unique_ptr<TXMLNode>> ReleaseAll();

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<TXMLNode>> items_;
};

// Elements of some tree, not owned.
class TXMLTagList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    // nullptr outside 0..Count()-1.
    TXMLTag* GetTag(int index) const
    {
        return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
    }
    void Add(TXMLTag* tag) { items_.push_back(tag); }
    void Append(const TXMLTagList& other) { items_.insert(items_.end(), other.items_.begin(), other.items_.end()); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TXMLTag*> items_;
};

// An element: sorted attributes, child nodes, raw XML written after the children.
// Queries are const but hand out the tree's elements for editing, as the tree is the
// program's one working form of XML.
class TXMLTag : public TXMLNode {
public:
    TXMLTag();
    explicit TXMLTag(const QString& name);                // CreateNamed
    TXMLTag(const QString& name, const QString& text);    // CreateWithText
    ~TXMLTag() override;

    // A new element made by CopyFrom.
    static std::unique_ptr<TXMLTag> CreateCopy(const TXMLTag& other);

    // Frees the element and its attributes and hands its child nodes to the caller
    // (to be added elsewhere with AddNode).
    static std::vector<std::unique_ptr<TXMLNode>> FreeKeepChildren(std::unique_ptr<TXMLTag> tag);

    // Editing.
    TXMLTag* AddChild(const QString& name);
    TXMLTag* AddChildWithText(const QString& name, const QString& text);
    TXMLCData* AddText(const QString& text);
    TXMLNode* AddNode(std::unique_ptr<TXMLNode> node);
    TXMLNode* InsertNode(int index, std::unique_ptr<TXMLNode> node);
    void DeleteNode(int index);
    void RemoveNode(const TXMLNode* node);
    void ClearChildTags();
    void ClearText();
    void RemoveLastNamed(const QString& name);
    void RemoveLastWithText(const QString& text);
    void SetAttr(const QString& name, const QString& value);
    void ClearAttributes() { attrs_.Clear(); }
    // Frees every child node and the list's storage.
    void ClearNodes() { nodes_.ReleaseAll(); }
    void AppendXml(const QString& text) { rawXml_ += text; }
    void CopyFrom(const TXMLTag& other);

    // Reading.
    QString GetAttr(const QString& name) const { return attrs_.ValueOf(name); }
    QString Text() const;
    TXMLTagList ChildTags() const;
    TXMLTagList ChildTagsNamed(const QString& name) const;
    TXMLTag* FirstChild(const QString& name) const;
    bool HasChild(const QString& name) const { return FirstChild(name) != nullptr; }
    QString ChildText(const QString& name) const;
    TXMLTagList FindTags(const QString& name, bool firstOnly) const;
    QString GetNamespace(bool skipOwn = false) const;

    // Path queries (XPath-lite).
    TXMLTagList SelectAll(const QString& path) const;
    TXMLTag* SelectFirst(const TXPLite& path) const;
    TXMLTag* SelectFirstByPath(const QString& path) const;
    QString SelectData(const QString& path) const;

    const TAttrList& Attributes() const { return attrs_; }
    const TXMLNodeList& Nodes() const { return nodes_; }
    const QString& RawXml() const { return rawXml_; }
    TXMLTag* Parent() const { return parent_; }
    void SetParent(TXMLTag* parent) { parent_ = parent; }

    void WriteXml(QString& out) const override;

private:
    void ChildTagsNamedInto(const QString& trimmedName, TXMLTagList& out) const;
    void FindTagsInto(const QString& trimmedName, bool firstOnly, TXMLTagList& out) const;

    TAttrList attrs_;
    TXMLNodeList nodes_;
    mutable QString namespace_;
    QString rawXml_;
    TXMLTag* parent_ = nullptr;
};

// XML escaping of text and attribute values; entities already present are kept, and the
// result holds only what the system code page can ("?" for the rest).
QString EscapeXmlEx(const QString& text, bool escapeApostrophes);
QString EscapeXml(const QString& text);

} // namespace rilo
