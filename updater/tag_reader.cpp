/*
 * Finds elements in a stored document by searching for their tags as plain text. A path narrows a
 * copy of the document to the content of one parent after another, then the last name is parsed
 * for attributes and text. Those results stay in the reader until the next parse, so callers store
 * a document, find a path, then read.
 */
#include "updater/tag_reader.h"

#include <QStringList>

namespace rilo::updater {

namespace {

QString StartOf(const QString& name)
{
    return QLatin1Char('<') + name;
}

QString EndTagOf(const QString& name)
{
    return QStringLiteral("</") + name + QLatin1Char('>');
}

// The text between the start tag's ">" and the first end tag of the name; false when there is
// no end tag after the start tag.
bool ContentUpToEndTag(const QString& scope, const QString& name, qsizetype startTagEnd, QString& content)
{
    const qsizetype end = scope.indexOf(EndTagOf(name));
    if (end < 0 || end <= startTagEnd)
        return false;
    content = scope.mid(startTagEnd + 1, end - startTagEnd - 1);
    return true;
}

} // namespace

// A refused document leaves the stored one in place. Nothing may stand before the root tag, not
// even white space.
int CTagReader::SetDocument(const QString& root, const QString& document)
{
    if (!document.startsWith(StartOf(root)))
        return 0;
    root_ = root;
    document_ = document;
    return -1;
}

int CTagReader::FindPath(const QString& path)
{
    attributes_.clear();
    text_.clear();
    QString scope = document_;
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    if (lastSlash <= 0)
        return ParseElement(scope, path, text_) == 0 ? 0 : -1;
    const QStringList parents = path.left(lastSlash).split(QLatin1Char('/'));
    for (const QString& name : parents) {
        if (FindChild(scope, name) != 0)
            return -1;
    }
    // Malformed attributes (-2) also come back as -1 here, and pairs read before the bad one stay
    // in the map.
    return ParseElement(scope, path.mid(lastSlash + 1), text_) == 0 ? 0 : -1;
}

int CTagReader::FindChild(QString& scope, const QString& name)
{
    const qsizetype start = scope.indexOf(StartOf(name));
    if (start < 0)
        return -1;
    const qsizetype close = scope.indexOf(QLatin1Char('>'), start);
    if (close < 0)
        return -1;
    if (scope.at(close - 1) == QLatin1Char('/'))
        return 0; // an empty element leaves the scope as it is
    QString content;
    if (!ContentUpToEndTag(scope, name, close, content))
        return -1;
    scope = content;
    return 0;
}

int CTagReader::ParseElement(const QString& scope, const QString& name, QString& text)
{
    attributes_.clear();
    text.clear();
    const qsizetype start = scope.indexOf(StartOf(name));
    if (start < 0)
        return -1;
    const qsizetype partStart = start + 1 + name.size();
    const qsizetype close = scope.indexOf(QLatin1Char('>'), partStart);
    if (close < 0)
        return -1;
    // The part keeps its closing '>', so a character follows every '=' in it and reading the
    // delimiter at equals + 1 stays in range.
    const QString part = scope.mid(partStart, close - partStart + 1);

    qsizetype equals = part.indexOf(QLatin1Char('='));
    if (equals == 0)
        return -2;
    qsizetype nameStart = 1;
    // Whatever follows '=' serves as the delimiter. In ' version="12">' equals is 8, the quote at
    // 9 is found again at 12, and the value is the two characters from 10; the next name starts at
    // 13.
    while (equals > 0) {
        QString attribute = part.mid(nameStart, equals - nameStart);
        attribute.remove(QLatin1Char(' '));
        const QChar delimiter = part.at(equals + 1);
        const qsizetype valueEnd = part.indexOf(delimiter, equals + 2);
        if (valueEnd < 0)
            return -2;
        attributes_[attribute] = part.mid(equals + 2, valueEnd - equals - 2);
        nameStart = valueEnd + 1;
        equals = part.indexOf(QLatin1Char('='), valueEnd + 1);
    }

    if (part.endsWith(QStringLiteral("/>")))
        return 0;
    return ContentUpToEndTag(scope, name, close, text) ? 0 : -1;
}

int CTagReader::GetAttribute(const QString& name, QString& value) const
{
    const auto found = attributes_.find(name);
    if (found == attributes_.end())
        return -1;
    value = found->second;
    return 0;
}

} // namespace rilo::updater
