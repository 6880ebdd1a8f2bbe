/*
 * Reads the patch and launcher versions from a version document, rewrites the launcher version,
 * and picks the package for two patch versions. Reading works on decoded text through a tag
 * reader; rewriting uses that reader only to check the document, then edits the raw bytes.
 */
#include "updater/version_file.h"

#include "platform/system_text.h"
#include "updater/tag_reader.h"

#include <climits>

using namespace Qt::StringLiterals;

namespace rilo::updater {

namespace {

// The reader on the document as the system's code page text.
bool ReadDocument(CTagReader& reader, const QByteArray& document)
{
    // SetDocument succeeds with nonzero, FindPath with 0. The patch attributes stay loaded for the
    // caller.
    return reader.SetDocument(u"upcontrol"_s, AnsiToWide(document)) != 0
        && reader.FindPath(u"upcontrol/patch"_s) == 0;
}

} // namespace

int TextToInt(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && (text.at(at) == u' ' || (text.at(at) >= u'\t' && text.at(at) <= u'\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text.at(at) == u'+' || text.at(at) == u'-'))
        negative = text.at(at++) == u'-';
    long long value = 0;
    // Capping at INT_MAX + 1 after each digit stops long input from overflowing and still lets
    // -2147483648 through.
    for (; at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; ++at)
        value = std::min(value * 10 + (text.at(at).unicode() - u'0'), static_cast<long long>(INT_MAX) + 1);
    value = negative ? -value : std::min(value, static_cast<long long>(INT_MAX));
    return int(value);
}

std::optional<TVersions> ParseVersions(const QByteArray& document)
{
    CTagReader reader;
    QString patch;
    if (!ReadDocument(reader, document) || reader.GetAttribute(u"version"_s, patch) != 0)
        return std::nullopt;
    TVersions versions;
    versions.Patch = TextToInt(patch);
    if (reader.FindPath(u"upcontrol/rilo"_s) == 0)
        versions.Launcher = TextToInt(Trim(reader.Text()));
    return versions;
}

std::optional<QByteArray> WithLauncherVersion(const QByteArray& document, int version)
{
    CTagReader reader;
    if (!ReadDocument(reader, document))
        return std::nullopt;
    const QByteArray number = QByteArray::number(version);
    QByteArray text = document;
    const qsizetype start = text.indexOf("<rilo>");
    if (start < 0) {
        const qsizetype end = text.indexOf("</upcontrol>");
        if (end >= 0)
            text.insert(end, "<rilo> " + number + " </rilo>\r\n");
        return text;
    }
    const qsizetype contentStart = start + qsizetype(sizeof "<rilo>") - 1;
    const qsizetype end = text.indexOf("</rilo>", contentStart);
    if (end >= 0) {
        // Blanks of equal length keep end valid for the insert: in "<rilo> 7 </rilo>" end is 9,
        // and version 12 gives three blanks, then 12.
        text.replace(contentStart, end - contentStart, QByteArray(end - contentStart, ' '));
        text.insert(end, number);
    }
    return text;
}

QString PackagePathFor(int localPatch, int serverPatch)
{
    // Computed in 64 bits because the difference of two ints can overflow int. Local 6 and server
    // 5 give -1, hence the full package.
    const qint64 difference = qint64(serverPatch) - qint64(localPatch);
    if (difference == 0)
        return {};
    return difference == 1 ? u"/patch/v2.rilo"_s : u"/patch/v1.rilo"_s;
}

} // namespace rilo::updater
