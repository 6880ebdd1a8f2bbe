#pragma once

#include "core/xml_parser.h"
#include "core/xml_tag.h"

#include <QString>

#include <deque>
#include <memory>

namespace rilo {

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
    // An element still open at the end of the text is dropped.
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
