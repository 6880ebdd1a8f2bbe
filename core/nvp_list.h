#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace rilo {

// A name and a value.
class TNvpNode {
public:
    TNvpNode() = default;
    TNvpNode(const QString& name, const QString& value) : Name(name), Value(value) {}
    virtual ~TNvpNode() = default;

    QString Name;
    QString Value;
};

// An attribute: the scanner's document-type handling fills the two codes; elements ignore them.
class TAttr : public TNvpNode {
public:
    using TNvpNode::TNvpNode;

    std::uint8_t ValueKind = 0;
    std::uint8_t AttrType = 0;
};

// Name/value pairs kept sorted by name (ordinal UTF-16 comparison, case-sensitive); owns its nodes.
class TNvpList {
public:
    TNvpList() = default;
    virtual ~TNvpList() = default;
    TNvpList(const TNvpList&) = delete;
    TNvpList& operator=(const TNvpList&) = delete;

    // Inserts after the last entry whose name is strictly smaller, so a node goes before
    // existing nodes of the same name. Returns the stored node.
    TNvpNode* Add(std::unique_ptr<TNvpNode> node);

    // A node of that name, or nullptr.
    TNvpNode* Find(const QString& name) const;

    int Count() const { return static_cast<int>(items_.size()); }
    QString NameAt(int index) const;
    QString ValueAt(int index) const;
    TNvpNode* PairAt(int index) const;
    QString ValueOf(const QString& name) const;

    // Frees the nodes and the list's storage.
    void Clear() { std::vector<std::unique_ptr<TNvpNode>>().swap(items_); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<TNvpNode>> items_;
};

class TAttrList : public TNvpList {};

} // namespace rilo
