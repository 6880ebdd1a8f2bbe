#pragma once

#include <QString>

#include <map>

namespace rilo::updater {

// Reads the version and release-notes documents by plain text search: elements are found by
// their start and end tags, a path is element names joined by "/", and the attributes of the
// element last parsed are kept in a map. It knows nothing of nesting, entities or comments.
class CTagReader {
public:
    // -1 when stored, 0 when refused: the document must begin with "<" and the root name.
    int SetDocument(const QString& root, const QString& document);
    // 0 found, -1 not found; the last element of the path is parsed.
    int FindPath(const QString& path);
    // Narrows the scope to the content of the first element of that name: 0, or -1.
    int FindChild(QString& scope, const QString& name);
    // 0, -1 not found, -2 malformed attributes. Fills the attributes and the text.
    int ParseElement(const QString& scope, const QString& name, QString& text);
    // 0 with the value, or -1 when the last parsed element has no such attribute.
    int GetAttribute(const QString& name, QString& value) const;

    const QString& Root() const { return root_; }
    const QString& Document() const { return document_; }
    // The text content of the element last parsed, untouched.
    const QString& Text() const { return text_; }
    const std::map<QString, QString>& Attributes() const { return attributes_; }

private:
    QString root_;
    QString document_;
    QString text_;
    std::map<QString, QString> attributes_;
};

} // namespace rilo::updater
