#pragma once

#include "core/xml_parser.h"
#include "core/xml_tag.h"

#include <QString>

#include <deque>
#include <memory>

namespace rilo {

// Whether an element or attribute name is written back as it was read. Wider than the XML
// name, as the stores use it: elements keyed by account numbers and bare JIDs
// ("100001001@host") and by window captions ("k=v's"). Refused are empty names, blanks and
// control characters, "<", ">" and "/", a start that reads as other markup (a comment, a
// CDATA section, a declaration or a processing instruction), and characters UTF-8 cannot carry
// (lone surrogates) or XML text may not hold (U+FFFE, U+FFFF).
bool IsStorableXmlName(QStringView name);

// Turns XML text into complete element trees, queued in the order they were completed.
class TXMLTagParser {
public:
    // Deeper nesting is refused: the trees are walked recursively everywhere.
    static constexpr int kMaxDepth = 1024;

    TXMLTagParser();
    ~TXMLTagParser();
    TXMLTagParser(const TXMLTagParser&) = delete;
    TXMLTagParser& operator=(const TXMLTagParser&) = delete;

    // Queues every top-level element completed in the text. The opening tag of an element
    // named rootName (the stream root) is queued at once, childless; rootName may be empty.
    // An element still open at the end of the text is dropped. An element whose name is not
    // storable is left out with all it holds, an attribute whose name is not, alone.
    void ParseString(const QString& text, const QString& rootName);
    // A UTF-8 file; a missing file adds nothing.
    void ParseFile(const QString& fileName);

    int Count() const { return static_cast<int>(queue_.size()); }
    // The oldest queued element, or nullptr.
    std::unique_ptr<TXMLTag> PopTag();
    // Drops every queued element.
    void Clear() { queue_.clear(); }
    const std::deque<std::unique_ptr<TXMLTag>>& TagList() const { return queue_; }

    // Why the last text was refused (elements completed before the refusal stay queued);
    // empty when it was not.
    const QString& LastError() const { return lastError_; }

private:
    TXmlParser scanner_;
    std::deque<std::unique_ptr<TXMLTag>> queue_;
    QString lastError_;
};

} // namespace rilo
