/*
 * Cuts XML text into parts, one for each successful call of Scan: declarations, instructions,
 * comments, tags and runs of content. Scan looks at the markup at next_ and hands over to a method
 * for that kind, which fills the part's fields and leaves end_ on its last character. An entity
 * reference in content pushes the entity's text onto a stack, and cur_ follows whichever text is
 * on top. The document type declaration is read by DtdReader, whose records later supply attribute
 * defaults and entity texts. Expansions share one budget, and the first error stops the scan until
 * StartScan resets it.
 */
#include "core/xml_parser.h"

#include "platform/system_text.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The pointer leads into the string's own storage, so it is good only while that string lives
// unchanged.
inline const char16_t* Chars(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

inline bool IsWs(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Whether the character at i can start a name (XML 1.0 letters, ":" and "_").
bool IsNameStart(const char16_t* s, qsizetype n, qsizetype i)
{
    const char16_t c = s[i];
    if (c < 0x80) {
        // Setting bit 0x20 folds A-Z onto a-z. The neighbours "@" and "[" turn into "`" and "{",
        // which lie just outside the range.
        const char16_t lower = c | 0x20;
        return (lower >= u'a' && lower <= u'z') || c == u':' || c == u'_';
    }
    // A surrogate pair is judged as one code point. A lone surrogate keeps its own value, whose
    // category is not a letter, so it is refused.
    char32_t cp = c;
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
        cp = QChar::surrogateToUcs4(c, s[i + 1]);
    if ((cp >= 0x02BB && cp <= 0x02C1) || cp == 0x0559 || cp == 0x06E5 || cp == 0x06E6)
        return true;
    // This has to come before the category test, which would accept the compatibility ideographs
    // from 0xF900 on as letters.
    if ((cp >= 0x20DD && cp <= 0x20E0) || (cp >= 0xF900 && cp <= 0xFFFE))
        return false;
    switch (QChar::category(cp)) {
    case QChar::Letter_Lowercase:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Other:
    case QChar::Letter_Titlecase:
    case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}

// Ends an attribute name.
inline bool EndsAttrName(char16_t c)
{
    return IsWs(c) || c == u'+' || c == u'/' || c == u'=' || c == u'>';
}

// Ends a name inside the document type declaration.
inline bool EndsDtdName(char16_t c)
{
    switch (c) {
    case 0:
    case u'>':
    case u'<':
    case u'[':
    case u']':
    case u'"':
    case u'\'':
    case u'(':
    case u')':
    case u'|':
    case u',':
    case u'%':
    case u';':
    case u'&':
    case u'=':
        return true;
    default:
        return IsWs(c);
    }
}

inline bool At(const char16_t* s, qsizetype n, qsizetype pos, QLatin1StringView lit)
{
    if (pos + lit.size() > n)
        return false;
    for (qsizetype k = 0; k < lit.size(); ++k) {
        if (s[pos + k] != static_cast<unsigned char>(lit[k].toLatin1()))
            return false;
    }
    return true;
}

inline qsizetype Find(const char16_t* s, qsizetype n, qsizetype from, QLatin1StringView lit)
{
    // Callers start the search behind an opening mark, which can already be the end of a truncated
    // text; nothing is found then. A result counts from the start of s, not from the place where
    // the search began.
    if (from >= n)
        return -1;
    return QStringView(s, n).indexOf(lit, from);
}

inline qsizetype FindChar(const char16_t* s, qsizetype n, qsizetype from, char16_t c)
{
    if (from >= n)
        return -1;
    return QStringView(s, n).indexOf(QChar(c), from);
}

bool IsXmlChar(char32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD)
        || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The character of a reference "#digits" or "#xhex" (text after "&"); a blank for anything
// that is not a character XML allows, so no reference can produce U+0000 or a lone surrogate.
void AppendCharRef(QString& out, QStringView ref)
{
    char32_t cp = 0;
    // A bare "#" is refused here and a bare "#x" below, so a reference without digits becomes a
    // blank rather than character 0.
    bool ok = ref.size() > 1;
    qsizetype i = 1;
    int base = 10;
    if (ok && (ref[1] == u'x' || ref[1] == u'X')) {
        base = 16;
        i = 2;
        ok = ref.size() > 2;
    }
    for (; ok && i < ref.size(); ++i) {
        const char16_t c = ref[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else {
            ok = false;
            break;
        }
        // For "#x41" this gives 4, then 4 * 16 + 1 = 65, the letter "A". The loop stops as soon as
        // the value passes 0x10FFFF, so a long row of digits cannot overflow it.
        cp = cp * base + digit;
        if (cp > 0x10FFFF)
            ok = false;
    }
    if (!ok || !IsXmlChar(cp)) {
        out += u' ';
        return;
    }
    if (cp > 0xFFFF) {
        out += QChar(QChar::highSurrogate(cp));
        out += QChar(QChar::lowSurrogate(cp));
    } else {
        out += QChar(char16_t(cp));
    }
}

// The character of a predefined entity, or 0.
char16_t Predefined(QStringView name)
{
    // The names are case-sensitive. The 0 for any other name lets callers test and use the result
    // in one condition.
    switch (name.size()) {
    case 2:
        if (name == u"lt")
            return u'<';
        if (name == u"gt")
            return u'>';
        break;
    case 3:
        if (name == u"amp")
            return u'&';
        break;
    case 4:
        if (name == u"apos")
            return u'\'';
        if (name == u"quot")
            return u'"';
        break;
    default:
        break;
    }
    return 0;
}

// Runs of TAB, LF, CR and blank collapsed to their first character.
QString CollapseWhiteSpace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        const bool ws = IsWs(c.unicode());
        // The kept character is not turned into a blank: a line feed followed by two blanks leaves
        // the line feed.
        if (!(ws && inRun))
            out += c;
        inRun = ws;
    }
    return out;
}

// Content normalisation: trimmed of white space and control characters, runs collapsed.
QString NormalizeContent(const QString& text)
{
    qsizetype a = 0;
    qsizetype b = text.size();
    while (a < b && text.at(a).unicode() <= 0x20)
        ++a;
    while (b > a && text.at(b - 1).unicode() <= 0x20)
        --b;
    // Text of nothing but blanks and control characters gives an empty string, which Scan takes as
    // a sign to skip the part.
    if (a == b)
        return QString();
    return CollapseWhiteSpace(text.mid(a, b - a));
}

const QString kUtf8 = u"UTF-8"_s;

} // namespace

// ---- document type declaration ----

// Reads the document type declaration from the scanned text, with parameter-entity
// references pushed and read in place. With record off it only finds where the
// declaration ends.
class TXmlParser::DtdReader {
public:
    DtdReader(TXmlParser& parser, const char16_t* s, qsizetype n, qsizetype pos, bool record)
        : p_(parser), record_(record)
    {
        // The bottom frame reads the parser's current text in place, so cur_ must not be switched
        // while the reader works. It has no name, so it cannot be mistaken for an open entity.
        frames_.push_back(Frame{QString(), s, n, pos, QString()});
    }

    // Where reading stopped in the scanned text itself; ScanDocType looks for the closing ">" from
    // there.
    qsizetype BasePos() const { return frames_.front().pos; }

    void ReadDocType()
    {
        SkipWs();
        rootName_ = ReadName();
        SkipWs();
        if (Starts("SYSTEM"_L1) || Starts("PUBLIC"_L1))
            ReadExternalId(); // the external subset is never loaded
        SkipWs();
        if (Peek() == u'[') {
            Next();
            ReadSubset();
        }
        // The rest of the declaration is read in the scanned text itself.
        frames_.erase(frames_.begin() + 1, frames_.end());
    }

    const QString& RootName() const { return rootName_; }

private:
    // One text being read. For an entity, holder keeps the characters alive that s points to; they
    // stay in place when frames_ grows and moves its frames. For the bottom frame holder is empty
    // and s belongs to the parser.
    struct Frame {
        QString holder;
        const char16_t* s;
        qsizetype n;
        qsizetype pos;
        QString name;
    };

    bool Failed() const { return p_.error_ != TXmlScanError::None; }
    // The reference holds only until frames_ grows or shrinks, and Peek can do either. Fetch it
    // again after any call that peeks.
    Frame& Top() { return frames_.back(); }

    // The character at the read position; 0 at the end of the text or after a refusal.
    char16_t Peek()
    {
        // Each turn settles one obstacle, a finished frame or a parameter reference, and looks
        // again. The bottom frame is never popped, so Top stays valid. A 0 can stand for the end
        // because LoadFromBuffer cuts the text at its first U+0000.
        for (;;) {
            if (Failed())
                return 0;
            Frame& f = Top();
            if (f.pos >= f.n) {
                if (frames_.size() == 1)
                    return 0;
                frames_.pop_back();
                continue;
            }
            const char16_t c = f.s[f.pos];
            if (c != u'%' || !expand_ || !ExpandParamRef())
                return c;
        }
    }

    void Next()
    {
        // Peeking first drops finished frames and expands a reference, so the step is taken in the
        // frame that holds the character. At the end or after an error nothing moves.
        if (Peek() != 0)
            ++Top().pos;
    }

    // At a "%": pushes a declared parameter entity's text; an unknown reference is skipped.
    bool ExpandParamRef()
    {
        Frame& f = Top();
        const qsizetype i = f.pos + 1;
        // False means that the "%" is an ordinary character, as in "<!ENTITY % name", where a
        // blank follows it.
        if (i >= f.n || !IsNameStart(f.s, f.n, i))
            return false;
        qsizetype j = i;
        while (j < f.n && !EndsDtdName(f.s[j]))
            ++j;
        if (j >= f.n || f.s[j] != u';')
            return false;
        const QString name(reinterpret_cast<const QChar*>(f.s + i), j - i);
        // The position moves behind the ";" before anything is pushed, so reading goes on there
        // once the entity's frame is popped. After the push below, f no longer refers to a valid
        // frame.
        f.pos = j + 1;
        if (!record_)
            return true;
        const auto* def = static_cast<const TEntityDef*>(p_.paramEntities_.Find(name));
        if (!def || def->IsExternal())
            return true;
        for (const Frame& open : frames_) {
            if (open.name == name) {
                p_.Fail(TXmlScanError::EntityLoop);
                return true;
            }
        }
        // The count includes the bottom frame, hence ">" here where PushEntity has ">=": both
        // allow kMaxEntityDepth entities to be open at once.
        if (static_cast<int>(frames_.size()) > kMaxEntityDepth) {
            p_.Fail(TXmlScanError::EntityTooDeep);
            return true;
        }
        if (!p_.Charge(def->Value.size()))
            return true;
        // The frame keeps its own string, so a declaration that replaces this entity while its
        // text is being read does not disturb the reading.
        const QString text = def->Value;
        frames_.push_back(Frame{text, Chars(text), text.size(), 0, name});
        return true;
    }

    bool Starts(QLatin1StringView lit)
    {
        // Peek is called for its effect too: afterwards Top is the frame that holds the next
        // character. The comparison stays inside that frame, so a keyword split between an
        // entity's text and its surroundings is not recognised.
        if (Peek() == 0)
            return false;
        const Frame& f = Top();
        return At(f.s, f.n, f.pos, lit);
    }

    void Skip(qsizetype count)
    {
        // Moves in the current frame only and expands nothing; meant for a keyword that Starts has
        // just matched.
        Frame& f = Top();
        f.pos = std::min(f.pos + count, f.n);
    }

    // Moves past the first occurrence of lit in the current text, or to its end.
    void SkipPast(QLatin1StringView lit)
    {
        // The raw text is searched, so a "%" inside a comment or an instruction is not taken for a
        // reference.
        Frame& f = Top();
        const qsizetype at = Find(f.s, f.n, f.pos, lit);
        f.pos = at < 0 ? f.n : at + lit.size();
    }

    void SkipWs()
    {
        // Because this goes through Peek, it can enter or leave entity texts. A position taken
        // before the call may belong to another frame afterwards.
        while (IsWs(Peek()))
            Next();
    }

    QString ReadName()
    {
        if (Peek() == 0)
            return QString();
        Frame& f = Top();
        const qsizetype start = f.pos;
        // Works on the raw characters of one frame, so a name ends at the latest where its
        // entity's text ends. The result is empty when a delimiter stands at the position, and
        // nothing is consumed then; loops over names must step on by themselves.
        while (f.pos < f.n && !EndsDtdName(f.s[f.pos]))
            ++f.pos;
        return QString(reinterpret_cast<const QChar*>(f.s + start), f.pos - start);
    }

    // A quoted literal, without the quotes; parameter-entity references stay as written.
    QString ReadLiteral()
    {
        const char16_t quote = Peek();
        // A missing literal and an empty one both give an empty string. Without a quote nothing is
        // consumed.
        if (quote != u'"' && quote != u'\'')
            return QString();
        Next();
        // Switched off before the first inner character is peeked at, or a reference right behind
        // the quote would be expanded. It goes on again only after the closing quote.
        expand_ = false;
        QString out;
        for (char16_t c = Peek(); c != 0 && c != quote; c = Peek()) {
            out += QChar(c);
            Next();
        }
        Next();
        expand_ = true;
        return out;
    }

    // A parenthesised group, parentheses included.
    QString ReadGroup()
    {
        QString out;
        int depth = 0;
        for (char16_t c = Peek(); c != 0 && c != u'>'; c = Peek()) {
            out += QChar(c);
            Next();
            // For "(a|(b|c))" the depth runs 1, 2, 1, 0 and reading stops behind the last
            // parenthesis. A ">" ends a group that was not closed, and is left for the caller.
            if (c == u'(')
                ++depth;
            else if (c == u')' && --depth <= 0)
                break;
        }
        return out;
    }

    QString ReadUntilGt()
    {
        QString out;
        for (char16_t c = Peek(); c != 0 && c != u'>'; c = Peek()) {
            out += QChar(c);
            Next();
        }
        return out;
    }

    void SkipPastGt()
    {
        // Unlike ReadUntilGt this also consumes the ">", so that Report finds the declaration's
        // last character just before the read position.
        for (char16_t c = Peek(); c != 0; c = Peek()) {
            Next();
            if (c == u'>')
                break;
        }
    }

    TExternalID ReadExternalId()
    {
        TExternalID id;
        const QString keyword = ReadName();
        SkipWs();
        if (keyword == "PUBLIC"_L1) {
            id.PublicId = ReadLiteral();
            SkipWs();
            // The system literal may be absent after a public one, as a notation can have a public
            // identifier alone.
            const char16_t c = Peek();
            if (c == u'"' || c == u'\'')
                id.SystemId = ReadLiteral();
        } else if (keyword == "SYSTEM"_L1) {
            id.SystemId = ReadLiteral();
        }
        return id;
    }

    void Report(TDtdItemKind kind, qsizetype start, const TNvpNode* record)
    {
        if (!record_ || Failed())
            return;
        TDtdItem item;
        item.Kind = kind;
        item.Start = start;
        // The item ends at the last character consumed, so the closing mark must have been read
        // before the call. Both offsets count in the text of a frame; for a declaration that comes
        // from a parameter entity they are not positions in the buffer.
        item.End = Top().pos - 1;
        item.Record = record;
        p_.DtdElementFound(item);
    }

    void ReadSubset()
    {
        for (;;) {
            SkipWs();
            const char16_t c = Peek();
            if (c == 0)
                return;
            // Only a "]" of the scanned text closes the subset. One inside an entity's text falls
            // through to the last branch and is reported as text.
            if (c == u']' && frames_.size() == 1) {
                Next();
                return;
            }
            // Taken after the peek, when Top is sure to be the frame in which the item begins.
            const qsizetype start = Top().pos;
            if (Starts("<!ELEMENT"_L1)) {
                Skip(9);
                ReadElementDecl(start);
            } else if (Starts("<!ATTLIST"_L1)) {
                Skip(9);
                ReadAttListDecl(start);
            } else if (Starts("<!ENTITY"_L1)) {
                Skip(8);
                ReadEntityDecl(start);
            } else if (Starts("<!NOTATION"_L1)) {
                Skip(10);
                ReadNotationDecl(start);
            } else if (Starts("<?"_L1)) {
                SkipPast("?>"_L1);
                Report(TDtdItemKind::PI, start, nullptr);
            } else if (Starts("<!--"_L1)) {
                Skip(4);
                SkipPast("-->"_L1);
                Report(TDtdItemKind::Comment, start, nullptr);
            } else if (c == u'<') {
                SkipPastGt(); // conditional sections and unknown declarations
                Report(TDtdItemKind::Text, start, nullptr);
            } else {
                // One character is passed unconditionally, or a "]" in an entity's text would hold
                // the loop in place.
                Next();
                for (char16_t d = Peek(); d != 0 && d != u'<' && d != u']'; d = Peek())
                    Next();
                Report(TDtdItemKind::Text, start, nullptr);
            }
        }
    }

    void ReadElementDecl(qsizetype start)
    {
        SkipWs();
        const QString name = ReadName();
        SkipWs();
        const QString model = Trim(ReadUntilGt());
        Next();
        std::uint8_t kind = elem_kind_any;
        // The mixed form also starts with "(", so it has to be tested before the general group.
        // Whatever matches none of the tests stays at elem_kind_any.
        if (model == "EMPTY"_L1)
            kind = elem_kind_empty;
        else if (model.startsWith("(#PCDATA"_L1))
            kind = elem_kind_mixed;
        else if (model.startsWith(u'('))
            kind = elem_kind_children;
        // The declaration is read to its end before this test, because the position has to advance
        // when nothing is recorded as well.
        if (!record_ || Failed())
            return;
        auto* def = static_cast<TElemDef*>(p_.elements_.Find(name));
        if (!def)
            def = static_cast<TElemDef*>(p_.elements_.Add(std::make_unique<TElemDef>(name, model)));
        // Attribute declarations made before the element's own declaration stay.
        def->Value = model;
        def->ElemType = kind;
        Report(TDtdItemKind::ElementDecl, start, def);
    }

    void ReadAttListDecl(qsizetype start)
    {
        SkipWs();
        const QString elemName = ReadName();
        // Stays null when nothing is recorded; the loop turns back before it would use it. An
        // element whose attributes are declared first is entered with the model ANY, which
        // ReadElementDecl replaces later.
        TElemDef* elem = nullptr;
        if (record_) {
            elem = static_cast<TElemDef*>(p_.elements_.Find(elemName));
            if (!elem)
                elem = static_cast<TElemDef*>(p_.elements_.Add(std::make_unique<TElemDef>(elemName, u"ANY"_s)));
        }
        for (;;) {
            SkipWs();
            const char16_t c = Peek();
            if (c == 0)
                break;
            if (c == u'>') {
                Next();
                break;
            }
            const QString name = ReadName();
            // A stray delimiter gives an empty name. Stepping over it keeps the loop moving.
            if (name.isEmpty()) {
                Next();
                continue;
            }
            auto def = std::make_unique<TAttrDef>(name, QString());
            SkipWs();
            if (Peek() == u'(') {
                def->TypeDef = ReadGroup();
                def->AttrType = attr_type_enum;
            } else {
                def->TypeDef = ReadName();
                static const std::pair<QLatin1StringView, std::uint8_t> types[] = {
                    {"CDATA"_L1, attr_type_cdata},       {"ID"_L1, attr_type_id},
                    {"IDREF"_L1, attr_type_idref},       {"IDREFS"_L1, attr_type_idrefs},
                    {"ENTITY"_L1, attr_type_entity},     {"ENTITIES"_L1, attr_type_entities},
                    {"NMTOKEN"_L1, attr_type_nmtoken},   {"NMTOKENS"_L1, attr_type_nmtokens},
                    {"NOTATION"_L1, attr_type_notation},
                };
                // The whole word must match. An unknown word leaves AttrType as the new definition
                // had it.
                for (const auto& [word, type] : types) {
                    if (def->TypeDef == word)
                        def->AttrType = type;
                }
                if (def->AttrType == attr_type_notation) {
                    SkipWs();
                    def->Notations = ReadGroup();
                }
            }
            SkipWs();
            QString value;
            if (Peek() == u'#') {
                Next();
                const QString word = ReadName();
                if (word == "REQUIRED"_L1)
                    def->DefaultType = attr_default_required;
                else if (word == "IMPLIED"_L1)
                    def->DefaultType = attr_default_implied;
                else if (word == "FIXED"_L1) {
                    def->DefaultType = attr_default_fixed;
                    SkipWs();
                    value = ReadLiteral();
                }
            } else {
                value = ReadLiteral();
            }
            // After an error the next turn ends the loop, because Peek then returns 0.
            if (!record_ || Failed())
                continue;
            std::vector<QString> open;
            // References are resolved when the default is declared. One to an entity that is
            // declared further on stays as written and is tried again by ScanTag, once a tag uses
            // the default.
            def->Value = p_.ExpandAttrValue(value, 0, open);
            if (Failed())
                return;
            auto* existing = static_cast<TAttrDef*>(elem->AttrDefs.Find(name));
            if (existing) {
                existing->Value = def->Value;
                existing->TypeDef = def->TypeDef;
                existing->Notations = def->Notations;
                existing->AttrType = def->AttrType;
                existing->DefaultType = def->DefaultType;
            } else {
                elem->AttrDefs.Add(std::move(def));
            }
        }
        Report(TDtdItemKind::AttListDecl, start, elem);
    }

    void ReadEntityDecl(qsizetype start)
    {
        SkipWs();
        bool param = false;
        // The "%" arrives here as a plain character because a blank follows it, so ExpandParamRef
        // has declined it.
        if (Peek() == u'%') {
            Next();
            param = true;
            SkipWs();
        }
        const QString name = ReadName();
        SkipWs();
        auto def = std::make_unique<TEntityDef>(name, QString());
        const char16_t c = Peek();
        QString literal;
        bool hasLiteral = false;
        if (c == u'"' || c == u'\'') {
            literal = ReadLiteral();
            hasLiteral = true;
        } else {
            const TExternalID id = ReadExternalId();
            def->SystemId = id.SystemId;
            def->PublicId = id.PublicId;
            SkipWs();
            if (Starts("NDATA"_L1)) {
                Skip(5);
                SkipWs();
                def->NotationName = ReadName();
            }
        }
        SkipPastGt();
        if (!record_ || Failed() || name.isEmpty())
            return;
        if (hasLiteral) {
            std::vector<QString> open;
            // A parameter entity keeps its literal unchanged, since its references are expanded
            // when its text is read as a frame. A general entity has its character and parameter
            // references resolved now, while general references wait until it is used.
            def->Value = param ? literal : p_.ExpandEntityValue(literal, 0, open);
            if (Failed())
                return;
        }
        TNvpList& list = param ? p_.paramEntities_ : p_.entities_;
        auto* existing = static_cast<TEntityDef*>(list.Find(name));
        if (existing) {
            existing->Value = def->Value;
            existing->SystemId = def->SystemId;
            existing->PublicId = def->PublicId;
            existing->NotationName = def->NotationName;
        } else {
            existing = static_cast<TEntityDef*>(list.Add(std::move(def)));
        }
        Report(param ? TDtdItemKind::ParamEntityDecl : TDtdItemKind::EntityDecl, start, existing);
    }

    void ReadNotationDecl(qsizetype start)
    {
        SkipWs();
        const QString name = ReadName();
        SkipWs();
        const TExternalID id = ReadExternalId();
        SkipPastGt();
        if (!record_ || Failed() || name.isEmpty())
            return;
        auto* def = static_cast<TNotationDef*>(p_.notations_.Find(name));
        if (!def)
            def = static_cast<TNotationDef*>(p_.notations_.Add(std::make_unique<TNotationDef>(name, QString())));
        def->SystemId = id.SystemId;
        def->PublicId = id.PublicId;
        Report(TDtdItemKind::NotationDecl, start, def);
    }

    TXmlParser& p_;
    // When off, the declaration is only read through: nothing is stored or reported, and parameter
    // references are stepped over without expansion.
    bool record_;
    // False only while ReadLiteral is inside the quotes.
    bool expand_ = true;
    // The innermost text is last; the bottom frame is always present.
    std::vector<Frame> frames_;
    QString rootName_;
};

// ---- TXmlParser ----

TXmlParser::TXmlParser() : interned_(kInternSlots)
{
    // Clear ends in StartScan, so a new parser already stands at the start of an empty text and
    // Scan simply returns false.
    Clear();
}

TXmlParser::~TXmlParser() = default;

QString TXmlParser::ErrorText(TXmlScanError error)
{
    switch (error) {
    case TXmlScanError::None:
        return QString();
    case TXmlScanError::EntityLoop:
        return u"entity refers to itself"_s;
    case TXmlScanError::EntityTooDeep:
        return u"entity references nested too deeply"_s;
    case TXmlScanError::EntityTooLarge:
        return u"entity expansion too large"_s;
    }
    return QString();
}

void TXmlParser::Clear()
{
    buffer_.clear();
    source_.clear();
    version_.clear();
    encoding_.clear();
    standalone_ = false;
    rootName_.clear();
    // -1 means that no document type declaration has been processed yet, which makes ScanDocType
    // record the next one at the top level.
    docTypeStart_ = -1;
    docTypeEnd_ = -1;
    // Loading calls Clear, so a caller who wants content left as it is must switch this off after
    // the load, not before.
    normalize_ = true;
    elements_.Clear();
    entities_.Clear();
    paramEntities_.Clear();
    notations_.Clear();
    // Comes last, because it derives the current encoding from encoding_ and the current text from
    // buffer_.
    StartScan();
}

bool TXmlParser::LoadFromBuffer(const QString& text)
{
    Clear();
    // The text ends at its first U+0000, as a NUL-terminated buffer would.
    const qsizetype nul = text.indexOf(QChar(0));
    try {
        buffer_ = nul < 0 ? text : text.left(nul);
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    source_ = u"<MEM>"_s;
    // Clear pointed cur_ at the emptied buffer. This second call makes it follow the new text.
    StartScan();
    return true;
}

bool TXmlParser::LoadFromFile(const QString& fileName)
{
    Clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QString text;
    // Two bytes decide between the UTF-16 orders; anything else is read as UTF-8. An encoding
    // named in the XML declaration has no influence on this step.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                             : QStringConverter::Utf16BE);
        text = decoder.decode(bytes.mid(2));
    } else {
        text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    }
    if (!LoadFromBuffer(text))
        return false;
    // Set after the load, which writes "<MEM>" here.
    source_ = fileName;
    return true;
}

void TXmlParser::StartScan()
{
    // Goes back to the start of the same text with the error and the expansion budget reset. The
    // definitions, the place of the document type declaration and the declared encoding are kept,
    // so a second scan begins with what the first one learned.
    kind_ = TXmlPartKind::None;
    name_.clear();
    content_.clear();
    attrs_.Clear();
    start_ = 0;
    end_ = 0;
    endsOnGt_ = false;
    entityStack_.clear();
    curEncoding_ = encoding_.isEmpty() ? kUtf8 : encoding_;
    next_ = 0;
    bufferSemi_ = -1;
    expanded_ = 0;
    error_ = TXmlScanError::None;
    SetCurrent();
}

void TXmlParser::SetCurrent()
{
    // Must be called after every change of buffer_ or entityStack_, or cur_ would point into a
    // text that is no longer current. The frames may move when the stack grows; their characters
    // do not.
    const QString& text = entityStack_.empty() ? buffer_ : entityStack_.back().Text;
    cur_ = Chars(text);
    curLen_ = text.size();
}

bool TXmlParser::Fail(TXmlScanError error)
{
    // The first error is kept, since later ones may only follow from it. The constant false lets
    // Charge fail in a single statement.
    if (error_ == TXmlScanError::None)
        error_ = error;
    return false;
}

bool TXmlParser::Charge(qsizetype chars)
{
    // Even an empty text costs one, so the number of expansions is limited as well as their
    // length. The sum covers the whole scan, not a single part.
    expanded_ += std::max<qsizetype>(chars, 1);
    if (expanded_ > kMaxEntityExpansion)
        return Fail(TXmlScanError::EntityTooLarge);
    return true;
}

bool TXmlParser::InEntity(const QString& name) const
{
    for (const TEntityFrame& frame : entityStack_) {
        if (frame.Name == name)
            return true;
    }
    return false;
}

void TXmlParser::PushEntity(const TEntityDef& def, qsizetype returnPos)
{
    // The three checks come before the push, so the stack and cur_ are unchanged when one fails.
    // The failure shows only in error_, which callers have to look at.
    if (InEntity(def.Name)) {
        Fail(TXmlScanError::EntityLoop);
        return;
    }
    if (static_cast<int>(entityStack_.size()) >= kMaxEntityDepth) {
        Fail(TXmlScanError::EntityTooDeep);
        return;
    }
    if (!Charge(def.Value.size()))
        return;
    TEntityFrame frame;
    frame.Name = def.Name;
    frame.Text = def.Value;
    // The position behind the reference in the surrounding text; PopEntity sends next_ back to it.
    frame.ReturnPos = returnPos;
    frame.SavedEncoding = curEncoding_;
    entityStack_.push_back(std::move(frame));
    SetCurrent();
}

void TXmlParser::PopEntity()
{
    next_ = entityStack_.back().ReturnPos;
    // An XML declaration inside the entity's text may have switched the encoding. The surrounding
    // text gets its own back.
    curEncoding_ = entityStack_.back().SavedEncoding;
    entityStack_.pop_back();
    SetCurrent();
}

qsizetype TXmlParser::FindSemicolon(qsizetype from)
{
    // The next ";" is remembered, so text full of "&" without ";" stays linear.
    qsizetype& cache = entityStack_.empty() ? bufferSemi_ : entityStack_.back().SemiCache;
    // The remembered place serves as long as it is not behind from. The text length stands for
    // "none": in "&a &b" the first search stores 5, and the second "&" gets its -1 without
    // searching again.
    if (cache < from) {
        const qsizetype at = FindChar(cur_, curLen_, from, u';');
        cache = at < 0 ? curLen_ : at;
    }
    return cache < curLen_ ? cache : -1;
}

bool TXmlParser::Scan()
{
    if (error_ != TXmlScanError::None)
        return false;
    for (;;) {
        if (next_ >= curLen_) {
            // Content ends at a "<" even inside an entity, so Scan can find itself at the end of
            // an entity's text. The surrounding text then goes on behind the reference.
            if (!entityStack_.empty()) {
                PopEntity();
                continue;
            }
            kind_ = TXmlPartKind::None;
            name_.clear();
            content_.clear();
            attrs_.Clear();
            start_ = end_ = curLen_;
            endsOnGt_ = false;
            return false;
        }
        const qsizetype pos = next_;
        endsOnGt_ = false;
        // The special openings are tested from the more specific to the more general, and ScanTag
        // takes whatever is left.
        if (cur_[pos] == u'<') {
            if (At(cur_, curLen_, pos, "<?xml"_L1))
                ScanXmlDecl(pos);
            else if (At(cur_, curLen_, pos, "<?"_L1))
                ScanPI(pos);
            else if (At(cur_, curLen_, pos, "<!--"_L1))
                ScanComment(pos);
            else if (At(cur_, curLen_, pos, "<!DOCTYPE"_L1))
                ScanDocType(pos);
            else if (At(cur_, curLen_, pos, "<![CDATA["_L1))
                ScanCData(pos);
            else
                ScanTag(pos);
        } else {
            ScanContent(pos);
        }
        if (error_ != TXmlScanError::None) {
            kind_ = TXmlPartKind::None;
            name_.clear();
            content_.clear();
            attrs_.Clear();
            // Drops the open entities, whose positions mean nothing any more. The error stays, so
            // further calls return false until StartScan.
            entityStack_.clear();
            SetCurrent();
            return false;
        }
        // Uses end_ as a position in the text that is current now, which may differ from the one
        // the part began in. It has to happen before the continue below, or a blank part would be
        // scanned forever.
        next_ = end_ + 1;
        if (kind_ == TXmlPartKind::Content && normalize_) {
            content_ = NormalizeContent(content_);
            if (content_.isEmpty())
                continue;
        }
        if (kind_ == TXmlPartKind::Content)
            content_ = TranslateEncoding(content_);
        return true;
    }
}

void TXmlParser::ScanXmlDecl(qsizetype pos)
{
    kind_ = TXmlPartKind::XmlDecl;
    start_ = pos;
    name_.clear();
    content_.clear();
    attrs_.Clear();
    ParseAttributes(cur_, curLen_, pos + 5, attrs_);
    const qsizetype close = Find(cur_, curLen_, pos + 5, "?>"_L1);
    // end_ stands on the ">". Without "?>" the part takes the rest of the text, and endsOnGt_ set
    // to false tells the two cases apart.
    end_ = close < 0 ? curLen_ - 1 : close + 1;
    endsOnGt_ = close >= 0;
    for (const auto& attr : attrs_)
        attr->Value = TranslateEncoding(attr->Value);
    const QString encoding = attrs_.ValueOf(u"encoding"_s);
    // Only a declaration in the buffer itself describes the document. One in an entity's text
    // changes just the current encoding, until PopEntity restores it.
    if (entityStack_.empty()) {
        version_ = attrs_.ValueOf(u"version"_s);
        encoding_ = encoding;
        standalone_ = attrs_.ValueOf(u"standalone"_s) == "yes"_L1;
    }
    curEncoding_ = encoding.isEmpty() ? kUtf8 : encoding;
}

void TXmlParser::ScanPI(qsizetype pos)
{
    kind_ = TXmlPartKind::PI;
    start_ = pos;
    attrs_.Clear();
    qsizetype i = pos + 2;
    while (i < curLen_ && !IsWs(cur_[i]) && cur_[i] != u'>' && cur_[i] != u'?')
        ++i;
    name_ = QString(reinterpret_cast<const QChar*>(cur_ + pos + 2), i - pos - 2);
    const qsizetype close = Find(cur_, curLen_, pos + 2, "?>"_L1);
    const qsizetype contentEnd = close < 0 ? curLen_ : close;
    // Skips the one separator behind the name. The minimum covers "<?a?>", where i and close are
    // both 3: the content starts and ends at 3 and is empty.
    const qsizetype contentStart = std::min(i + 1, contentEnd);
    content_ = QString(reinterpret_cast<const QChar*>(cur_ + contentStart), contentEnd - contentStart);
    end_ = close < 0 ? curLen_ - 1 : close + 1;
    endsOnGt_ = close >= 0;
    // The content is also read as attributes, as many instructions are written that way: <?p
    // a="1"?> gives the name "p", the content as written, and an attribute "a".
    ParseAttributes(Chars(content_), content_.size(), 0, attrs_);
    for (const auto& attr : attrs_)
        attr->Value = TranslateEncoding(attr->Value);
}

void TXmlParser::ScanComment(qsizetype pos)
{
    kind_ = TXmlPartKind::Comment;
    start_ = pos;
    name_.clear();
    content_.clear();
    attrs_.Clear();
    // Only the extent of a comment is recorded, not its text. The search starts behind the opening
    // mark, so its own dashes cannot serve as the end.
    const qsizetype close = Find(cur_, curLen_, pos + 4, "-->"_L1);
    end_ = close < 0 ? curLen_ - 1 : close + 2;
    endsOnGt_ = close >= 0;
}

void TXmlParser::ScanCData(qsizetype pos)
{
    kind_ = TXmlPartKind::CData;
    start_ = pos;
    name_.clear();
    attrs_.Clear();
    const qsizetype from = pos + 9;
    const qsizetype close = Find(cur_, curLen_, from, "]]>"_L1);
    const qsizetype contentEnd = close < 0 ? curLen_ : close;
    // References in the section are not expanded, and Scan normalises only ordinary content, so
    // blanks are kept here.
    content_ = TranslateEncoding(QString(reinterpret_cast<const QChar*>(cur_ + from), contentEnd - from));
    end_ = close < 0 ? curLen_ - 1 : close + 2;
    endsOnGt_ = close >= 0;
}

QString TXmlParser::Intern(const char16_t* s, qsizetype n)
{
    // Long strings bypass the table, and an empty one has nothing worth sharing.
    if (n > kInternMaxLength || n == 0)
        return QString(reinterpret_cast<const QChar*>(s), n);
    std::size_t hash = static_cast<std::size_t>(n);
    for (qsizetype i = 0; i < n; ++i)
        hash = hash * 31 + s[i];
    QString& slot = interned_[hash % kInternSlots];
    // Different strings can share a slot, so the characters must be compared. The newcomer
    // replaces the old entry; strings handed out before keep their data, because a QString shares
    // it by reference count.
    if (slot.size() != n || std::memcmp(slot.constData(), s, static_cast<std::size_t>(n) * 2) != 0)
        slot = QString(reinterpret_cast<const QChar*>(s), n);
    return slot;
}

qsizetype TXmlParser::ParseAttributes(const char16_t* s, qsizetype n, qsizetype pos, TAttrList& out)
{
    qsizetype i = pos;
    for (;;) {
        while (i < n && IsWs(s[i]))
            ++i;
        // The stop position is the result: ScanTag reads from it whether a "/" follows and
        // searches on for the ">".
        if (i >= n || s[i] == u'>' || !IsNameStart(s, n, i))
            return i;
        const qsizetype nameStart = i;
        while (i < n && !EndsAttrName(s[i]))
            ++i;
        const qsizetype nameEnd = i;
        // Skipping towards "=" and the quote never leaves the tag: a ">" or "/>" ends it.
        while (i < n && s[i] != u'=') {
            if (s[i] == u'>' || (s[i] == u'/' && i + 1 < n && s[i + 1] == u'>'))
                return i;
            ++i;
        }
        if (i >= n)
            return i;
        ++i;
        while (i < n && s[i] != u'"' && s[i] != u'\'') {
            if (s[i] == u'>' || (s[i] == u'/' && i + 1 < n && s[i + 1] == u'>'))
                return i;
            ++i;
        }
        if (i >= n)
            return i;
        const char16_t quote = s[i];
        const qsizetype valueStart = ++i;
        // A ">" inside the quotes belongs to the value. If the closing quote is missing, the value
        // takes the rest of the text.
        while (i < n && s[i] != quote)
            ++i;
        // The value is stored with its references unresolved; resolving them is left to ScanTag,
        // as the other callers do not expand any.
        out.Add(std::make_unique<TAttr>(Intern(s + nameStart, nameEnd - nameStart), Intern(s + valueStart, i - valueStart)));
        if (i < n)
            ++i;
    }
}

void TXmlParser::ScanTag(qsizetype pos)
{
    kind_ = TXmlPartKind::StartTag;
    start_ = pos;
    content_.clear();
    attrs_.Clear();
    const char16_t* s = cur_;
    const qsizetype n = curLen_;
    qsizetype i = pos + 1;
    if (i < n && s[i] == u'/') {
        kind_ = TXmlPartKind::EndTag;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < n && !IsWs(s[i]) && s[i] != u'/' && s[i] != u'>')
        ++i;
    name_ = Intern(s + nameStart, i - nameStart);
    const qsizetype stop = ParseAttributes(s, n, i, attrs_);
    // In "<br/>" the name ends at the "/" at 3, where ParseAttributes stops too, so this is an
    // empty tag with end_ at 4. An end tag keeps its kind even with a "/" in that place.
    if (kind_ == TXmlPartKind::StartTag && stop < n && s[stop] == u'/')
        kind_ = TXmlPartKind::EmptyTag;
    // Searching from stop and not from pos matters, because an attribute value may contain ">".
    const qsizetype close = FindChar(s, n, stop, u'>');
    end_ = close < 0 ? n - 1 : close;
    endsOnGt_ = close >= 0;
    if (kind_ == TXmlPartKind::EndTag)
        return;
    if (elements_.Count() > 0) {
        // Runs before the loop below, so that added defaults go through the same expansion,
        // trimming and translation as written attributes.
        ApplyDeclaredAttributes();
        if (error_ != TXmlScanError::None)
            return;
    }
    for (const auto& node : attrs_) {
        auto* attr = static_cast<TAttr*>(node.get());
        if (attr->Value.contains(u'&')) {
            // Starts with the entities whose text the tag is read from. If entity e contains <a
            // b="&e;"/>, the reference is then recognised as a loop at once.
            std::vector<QString> open;
            for (const TEntityFrame& frame : entityStack_)
                open.push_back(frame.Name);
            attr->Value = ExpandAttrValue(attr->Value, 0, open);
            if (error_ != TXmlScanError::None)
                return;
        }
        // Relies on attr_type_cdata ordering below the tokenised types. It follows the expansion,
        // so blanks that came from an entity are trimmed as well.
        if (attr->AttrType > attr_type_cdata)
            attr->Value = Trim(CollapseWhiteSpace(attr->Value));
        attr->Value = TranslateEncoding(attr->Value);
    }
}

void TXmlParser::ApplyDeclaredAttributes()
{
    const auto* elem = static_cast<const TElemDef*>(elements_.Find(name_));
    if (!elem)
        return;
    for (const auto& node : elem->AttrDefs) {
        const auto* def = static_cast<const TAttrDef*>(node.get());
        auto* attr = static_cast<TAttr*>(attrs_.Find(def->Name));
        if (!attr) {
            // An empty value means that there is no default to add, as for a required attribute
            // declared without one.
            if (def->Value.isEmpty())
                continue;
            // Declared defaults count against the expansion limit: a large default on
            // every tag would otherwise multiply the text.
            if (!Charge(def->Value.size()))
                return;
            attr = static_cast<TAttr*>(attrs_.Add(std::make_unique<TAttr>(def->Name, def->Value)));
            attr->ValueKind = attr_value_default;
        }
        if (def->DefaultType == attr_default_implied) {
            attr->ValueKind = attr_value_implied;
        } else if (def->DefaultType == attr_default_fixed) {
            // The declared value replaces what the tag says, so its length is charged even when
            // the attribute was written out.
            if (!Charge(def->Value.size()))
                return;
            attr->ValueKind = attr_value_fixed;
            attr->Value = def->Value;
        }
        // Gives a written attribute its declared type too; ScanTag needs it to decide about
        // trimming.
        attr->AttrType = def->AttrType;
    }
}

QString TXmlParser::ExpandAttrValue(const QString& value, int depth, std::vector<QString>& open)
{
    if (!value.contains(u'&'))
        return value;
    QString out;
    out.reserve(value.size());
    const qsizetype n = value.size();
    qsizetype semi = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        if (c != u'&') {
            out += c;
            continue;
        }
        // The search is repeated only when the last ";" has been passed, so many references do not
        // rescan the same text. In "a&lt;b" the "&" is at 1 and the ";" at 4; the result is "a<b",
        // and the loop goes on at 5.
        if (semi < i)
            semi = value.indexOf(u';', i + 1);
        if (semi < 0) {
            out += QStringView(value).mid(i); // no ";" left: the rest stays as written
            break;
        }
        const QStringView ref = QStringView(value).mid(i + 1, semi - i - 1);
        const qsizetype after = semi;
        if (const char16_t ch = Predefined(ref)) {
            out += QChar(ch);
        } else if (ref.startsWith(u'#')) {
            AppendCharRef(out, ref);
        } else {
            const auto* def = static_cast<const TEntityDef*>(entities_.Find(ref.toString()));
            if (!def || def->IsExternal()) {
                out += QStringView(value).mid(i, after - i + 1); // left as written
            } else {
                // open holds the entities being expanded around this value; finding the name among
                // them means it would contain itself. On an error the text so far is returned, and
                // callers must check error_ before using it.
                if (std::find(open.begin(), open.end(), def->Name) != open.end()) {
                    Fail(TXmlScanError::EntityLoop);
                    return out;
                }
                if (depth + 1 >= kMaxEntityDepth) {
                    Fail(TXmlScanError::EntityTooDeep);
                    return out;
                }
                // Charged before the recursion and at each level, so entities that multiply one
                // another reach the limit before the text grows out of hand.
                if (!Charge(def->Value.size()))
                    return out;
                open.push_back(def->Name);
                out += ExpandAttrValue(def->Value, depth + 1, open);
                open.pop_back();
                if (error_ != TXmlScanError::None)
                    return out;
            }
        }
        i = after;
    }
    return out;
}

QString TXmlParser::ExpandEntityValue(const QString& value, int depth, std::vector<QString>& open)
{
    if (!value.contains(u'&') && !value.contains(u'%'))
        return value;
    QString out;
    out.reserve(value.size());
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        // The resolved character is not looked at again: "&#38;lt;" is stored as "&lt;" and
        // becomes "<" only when the entity is used.
        if (c == u'&' && i + 1 < n && value.at(i + 1) == u'#') {
            const qsizetype semi = value.indexOf(u';', i + 2);
            if (semi < 0) {
                out += QStringView(value).mid(i);
                break;
            }
            AppendCharRef(out, QStringView(value).mid(i + 1, semi - i - 1));
            i = semi;
            continue;
        }
        // A "%" without a name and a ";" behind it is ordinary text, as in "50% off". With p
        // declared as "x", "a%p;b" becomes "axb".
        if (c == u'%' && i + 1 < n && IsNameStart(Chars(value), n, i + 1)) {
            qsizetype j = i + 1;
            while (j < n && !EndsDtdName(value.at(j).unicode()))
                ++j;
            if (j < n && value.at(j) == u';') {
                const QString name = value.mid(i + 1, j - i - 1);
                const auto* def = static_cast<const TEntityDef*>(paramEntities_.Find(name));
                if (def && !def->IsExternal()) {
                    if (std::find(open.begin(), open.end(), name) != open.end()) {
                        Fail(TXmlScanError::EntityLoop);
                        return out;
                    }
                    if (depth + 1 >= kMaxEntityDepth) {
                        Fail(TXmlScanError::EntityTooDeep);
                        return out;
                    }
                    if (!Charge(def->Value.size()))
                        return out;
                    open.push_back(name);
                    out += ExpandEntityValue(def->Value, depth + 1, open);
                    open.pop_back();
                    if (error_ != TXmlScanError::None)
                        return out;
                }
                i = j; // an unknown parameter entity is skipped
                continue;
            }
        }
        out += c;
    }
    return out;
}

void TXmlParser::ScanContent(qsizetype pos)
{
    kind_ = TXmlPartKind::Content;
    // Counts in the text where the part begins. end_ counts in the text where it stops, which is
    // another one when an entity was entered or left on the way.
    start_ = pos;
    name_.clear();
    attrs_.Clear();
    content_.clear();
    qsizetype i = pos;
    for (;;) {
        // Fetched again on every turn, because pushing or popping an entity switches the current
        // text.
        const char16_t* s = cur_;
        const qsizetype n = curLen_;
        qsizetype j = i;
        while (j < n && s[j] != u'<' && s[j] != u'&')
            ++j;
        if (j > i)
            content_.append(reinterpret_cast<const QChar*>(s + i), j - i);
        if (j < n && s[j] == u'<') {
            // This is -1 when an entity's text begins with "<"; Scan then sets next_ to 0 and
            // reads the markup from there.
            end_ = j - 1;
            return;
        }
        if (j >= n) {
            if (entityStack_.empty()) {
                end_ = n - 1;
                return;
            }
            // The end of an entity's text: collection goes on in the text around it.
            PopEntity();
            i = next_;
            continue;
        }
        const qsizetype semi = FindSemicolon(j + 1);
        if (semi < 0) {
            i = j + 1; // a lone "&" is dropped
            continue;
        }
        const QStringView ref(s + j + 1, semi - j - 1);
        // Set before the reference is resolved, since PushEntity needs it as the place to return
        // to.
        i = semi + 1;
        if (const char16_t ch = Predefined(ref)) {
            content_ += QChar(ch);
        } else if (ref.startsWith(u'#')) {
            AppendCharRef(content_, ref);
        } else {
            const auto* def = entities_.Count() > 0
                ? static_cast<const TEntityDef*>(entities_.Find(ref.toString()))
                : nullptr;
            if (!def || def->IsExternal()) {
                content_ += ref; // unresolved: the name alone
            } else {
                PushEntity(*def, i);
                if (error_ != TXmlScanError::None)
                    return;
                // Collection goes on at the start of the entity's text. With e declared as
                // "x<b/>", "a&e;c" gives the content "ax", the empty tag "b" and then the content
                // "c".
                i = 0;
            }
        }
    }
}

void TXmlParser::ScanDocType(qsizetype pos)
{
    kind_ = TXmlPartKind::DocType;
    start_ = pos;
    name_.clear();
    content_.clear();
    attrs_.Clear();
    const bool topLevel = entityStack_.empty();
    if (topLevel && pos == docTypeStart_) {
        // A second scan over the declaration already processed.
        end_ = docTypeEnd_;
        // The declaration is not read again, so the flag is worked out from the stored end.
        endsOnGt_ = end_ < curLen_ && cur_[end_] == u'>';
        return;
    }
    // Only the first declaration of the text is processed; any other is only stepped over.
    const bool record = topLevel && docTypeStart_ < 0;
    DtdReader reader(*this, cur_, curLen_, pos + 9, record);
    reader.ReadDocType();
    // docTypeStart_ is still -1 here, so a scan restarted with StartScan processes the declaration
    // anew.
    if (error_ != TXmlScanError::None)
        return;
    // Starts where the reader stopped, behind the internal subset, so the ">" of a declaration
    // inside it is not taken for the end.
    const qsizetype close = FindChar(cur_, curLen_, reader.BasePos(), u'>');
    end_ = close < 0 ? curLen_ - 1 : close;
    endsOnGt_ = close >= 0;
    if (record) {
        rootName_ = reader.RootName();
        docTypeStart_ = pos;
        docTypeEnd_ = end_;
    }
}

} // namespace rilo
