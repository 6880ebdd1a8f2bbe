#pragma once

#include "core/nvp_list.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace rilo {

// Kinds of the parts the scanner steps through.
enum class TXmlPartKind : std::uint8_t {
    None = 0,        // before the first scan
    XmlDecl = 1,     // <?xml ... ?>
    Comment = 2,     // <!-- ... -->
    PI = 3,          // <?target ... ?>
    DocType = 4,     // <!DOCTYPE ...>
    StartTag = 5,    // <a>
    EmptyTag = 6,    // <a/>
    EndTag = 7,      // </a>
    Content = 8,     // text, references resolved
    CData = 9,       // <![CDATA[ ... ]]>
};

// Why the scanner refused a text. Entity expansion is bounded because the text may come
// from the network: a loop or an expansion that grows without limit stops the scan.
enum class TXmlScanError : std::uint8_t {
    None = 0,
    EntityLoop,      // an entity refers to itself, directly or through others
    EntityTooDeep,   // entity references nested deeper than kMaxEntityDepth
    EntityTooLarge,  // expansion would produce more than kMaxEntityExpansion characters
};

// Element kinds of a declaration.
constexpr std::uint8_t elem_kind_empty = 0;   // EMPTY
constexpr std::uint8_t elem_kind_any = 1;     // ANY, or a model not starting with "("
constexpr std::uint8_t elem_kind_children = 2;
constexpr std::uint8_t elem_kind_mixed = 3;   // (#PCDATA ...

// Declared attribute types (TAttr::AttrType and TAttrDef::AttrType).
constexpr std::uint8_t attr_type_none = 0;
constexpr std::uint8_t attr_type_cdata = 1;
constexpr std::uint8_t attr_type_id = 2;
constexpr std::uint8_t attr_type_idref = 3;
constexpr std::uint8_t attr_type_idrefs = 4;
constexpr std::uint8_t attr_type_entity = 5;
constexpr std::uint8_t attr_type_entities = 6;
constexpr std::uint8_t attr_type_nmtoken = 7;
constexpr std::uint8_t attr_type_nmtokens = 8;
constexpr std::uint8_t attr_type_notation = 9;
constexpr std::uint8_t attr_type_enum = 10;

// Default kinds of an attribute declaration.
constexpr std::uint8_t attr_default_literal = 0;
constexpr std::uint8_t attr_default_required = 1;
constexpr std::uint8_t attr_default_implied = 2;
constexpr std::uint8_t attr_default_fixed = 3;

// Value kinds of an element's attribute (TAttr::ValueKind).
constexpr std::uint8_t attr_value_written = 0;
constexpr std::uint8_t attr_value_implied = 1;
constexpr std::uint8_t attr_value_fixed = 2;
constexpr std::uint8_t attr_value_default = 3;

// An attribute declaration; Name and Value are the attribute name and its default value.
class TAttrDef : public TNvpNode {
public:
    using TNvpNode::TNvpNode;

    QString TypeDef;       // the type as written
    QString Notations;     // the group after NOTATION
    std::uint8_t AttrType = attr_type_none;
    std::uint8_t DefaultType = attr_default_literal;
};

// An element declaration; Name is the element name, Value its content model.
class TElemDef : public TNvpNode {
public:
    using TNvpNode::TNvpNode;

    std::uint8_t ElemType = elem_kind_any;
    TNvpList AttrDefs; // TAttrDef, sorted by attribute name
};

class TElemList : public TNvpList {};

// An entity declaration; Name and Value are the name and the replacement text.
class TEntityDef : public TNvpNode {
public:
    using TNvpNode::TNvpNode;

    QString SystemId;
    QString PublicId;
    QString NotationName;

    bool IsExternal() const { return !SystemId.isEmpty() || !PublicId.isEmpty(); }
};

class TNotationDef : public TNvpNode {
public:
    using TNvpNode::TNvpNode;

    QString SystemId;
    QString PublicId;
};

struct TExternalID {
    QString PublicId;
    QString SystemId;
};

// What the document type declaration reports to DtdElementFound.
enum class TDtdItemKind : std::uint8_t { ElementDecl, AttListDecl, EntityDecl, ParamEntityDecl, NotationDecl, PI, Comment, Text };

struct TDtdItem {
    TDtdItemKind Kind = TDtdItemKind::Text;
    qsizetype Start = 0;
    qsizetype End = 0;
    const TNvpNode* Record = nullptr; // the declaration record, when there is one
};

// One entity whose replacement text is being scanned.
struct TEntityFrame {
    QString Name;
    QString Text;
    qsizetype ReturnPos = 0;   // where scanning resumes in the text below
    qsizetype SemiCache = -1;  // next ";" at or after a position, memoised
    QString SavedEncoding;
};

using TEntityStack = std::vector<TEntityFrame>;

// Pull scanner over UTF-16 text held in memory. It does not build a tree and checks no
// well-formedness; it never reads anything but the text it was given: external entities and
// an external document-type subset are left unresolved.
class TXmlParser {
public:
    static constexpr int kMaxEntityDepth = 32;
    static constexpr qsizetype kMaxEntityExpansion = qsizetype(1) << 20;

    TXmlParser();
    virtual ~TXmlParser();
    TXmlParser(const TXmlParser&) = delete;
    TXmlParser& operator=(const TXmlParser&) = delete;

    void Clear();
    // Takes the text up to its first U+0000.
    bool LoadFromBuffer(const QString& text);
    // UTF-8 unless the file starts with a UTF-16 byte-order mark; false when it cannot be read.
    bool LoadFromFile(const QString& fileName);

    void StartScan();
    // Moves to the next part; false at the end of the text or when the text was refused.
    bool Scan();

    // The current part.
    TXmlPartKind PartKind() const { return kind_; }
    const QString& PartName() const { return name_; }
    const QString& PartContent() const { return content_; }
    const TAttrList& PartAttrs() const { return attrs_; }
    qsizetype PartStart() const { return start_; }
    qsizetype PartEnd() const { return end_; }
    // Whether the part ends on a ">" (a tag not cut off by the end of the text).
    bool PartEndsOnGt() const { return endsOnGt_; }

    const QString& Source() const { return source_; }
    const QString& XmlVersion() const { return version_; }
    const QString& Encoding() const { return encoding_; }
    bool Standalone() const { return standalone_; }
    const QString& RootName() const { return rootName_; }
    const QString& CurEncoding() const { return curEncoding_; }

    bool Normalize() const { return normalize_; }
    void SetNormalize(bool on) { normalize_ = on; }

    TXmlScanError LastError() const { return error_; }
    static QString ErrorText(TXmlScanError error);

    const TElemList& Elements() const { return elements_; }
    const TNvpList& Entities() const { return entities_; }
    const TNvpList& ParamEntities() const { return paramEntities_; }
    const TNvpList& Notations() const { return notations_; }

protected:
    // Every content, CDATA text and attribute value passes through here.
    virtual QString TranslateEncoding(const QString& text) { return text; }
    // Each item of the document type declaration; does nothing here.
    virtual void DtdElementFound(const TDtdItem& record) { (void)record; }

private:
    class DtdReader;
    friend class DtdReader;

    void SetCurrent();
    void PushEntity(const TEntityDef& def, qsizetype returnPos);
    void PopEntity();
    bool InEntity(const QString& name) const;
    bool Fail(TXmlScanError error);
    bool Charge(qsizetype chars);

    void ScanXmlDecl(qsizetype pos);
    void ScanPI(qsizetype pos);
    void ScanComment(qsizetype pos);
    void ScanCData(qsizetype pos);
    void ScanTag(qsizetype pos);
    void ScanContent(qsizetype pos);
    void ScanDocType(qsizetype pos);

    // Parses attributes from pos; returns where parsing stopped.
    qsizetype ParseAttributes(const char16_t* s, qsizetype n, qsizetype pos, TAttrList& out);
    // Names and short values repeat from tag to tag: the same text shares one string.
    QString Intern(const char16_t* s, qsizetype n);
    void ApplyDeclaredAttributes();
    // Entity and character references of an attribute value or default.
    QString ExpandAttrValue(const QString& value, int depth, std::vector<QString>& open);
    // Parameter-entity and character references of an entity literal.
    QString ExpandEntityValue(const QString& value, int depth, std::vector<QString>& open);
    qsizetype FindSemicolon(qsizetype from);

    QString buffer_;
    QString source_;
    QString version_;
    QString encoding_;
    bool standalone_ = false;
    QString rootName_;
    qsizetype docTypeStart_ = -1;
    qsizetype docTypeEnd_ = -1;
    bool normalize_ = true;
    TEntityStack entityStack_;
    QString curEncoding_;
    TElemList elements_;
    TNvpList entities_;
    TNvpList paramEntities_;
    TNvpList notations_;

    // Scanning state: the text being scanned (the buffer or an entity's text).
    const char16_t* cur_ = nullptr;
    qsizetype curLen_ = 0;
    qsizetype next_ = 0;
    qsizetype bufferSemi_ = -1;
    qsizetype expanded_ = 0;
    TXmlScanError error_ = TXmlScanError::None;

    TXmlPartKind kind_ = TXmlPartKind::None;
    QString name_;
    QString content_;
    qsizetype start_ = 0;
    qsizetype end_ = 0;
    bool endsOnGt_ = false;
    TAttrList attrs_;

    static constexpr int kInternSlots = 256;
    static constexpr qsizetype kInternMaxLength = 32;
    std::vector<QString> interned_;
};

} // namespace rilo
