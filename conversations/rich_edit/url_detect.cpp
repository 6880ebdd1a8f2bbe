/*
 * Finds addresses in text with one pattern and opens them in the browser. Found text and clicked
 * text are turned into a URL by the same function and pass the same scheme check, so what is
 * marked as a link is also what opening accepts. A replaceable opener, shared by the whole
 * program, comes before the desktop's own.
 */
#include "conversations/rich_edit/url_detect.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace rilo {

namespace {

std::function<bool(const QUrl&)>& BrowserOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

// An address ends before white space, before the brackets and quotes around it, and before a
// full stop, comma or the like that closes the sentence it stands in.
const QRegularExpression& UrlPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?<![\w.@/-])(?:https?://|mailto:|www\.)[^\s<>"'()\[\]{}\x{3000}-\x{303F}\x{FF00}-\x{FFEF}]*[^\s<>"'()\[\]{}.,;:!?\x{3000}-\x{303F}\x{FF00}-\x{FFEF}])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

std::vector<TUrlMatch> FindUrls(const QString& text)
{
    std::vector<TUrlMatch> matches;
    auto it = UrlPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QUrl url = UrlOfLinkText(match.captured());
        if (IsBrowserUrl(url))
            matches.push_back({ match.capturedStart(), match.capturedLength(), url });
    }
    return matches;
}

QUrl UrlOfLinkText(const QString& text)
{
    QString address = text.trimmed();
    if (address.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        address.prepend(QLatin1String("http://"));
    return QUrl(address, QUrl::TolerantMode);
}

bool OpenLinkInBrowser(const QString& text)
{
    return OpenUrlInBrowser(UrlOfLinkText(text));
}

bool IsBrowserUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool OpenUrlInBrowser(const QUrl& url)
{
    if (!IsBrowserUrl(url))
        return false;
    if (BrowserOpener())
        return BrowserOpener()(url);
    return QDesktopServices::openUrl(url);
}

void SetBrowserOpener(std::function<bool(const QUrl&)> opener)
{
    BrowserOpener() = std::move(opener);
}

} // namespace rilo
