#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace rilo {

// An address found in text: where it starts, how long it is, and what it opens.
struct TUrlMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    QUrl url;

    bool operator==(const TUrlMatch&) const = default;
};

// The addresses of a text that may open in the browser: "http:", "https:" and "mailto:"
// addresses and "www." names (opened as http). Other schemes (ftp:, file:, javascript:, a
// program's own) stay text, because a click on them would hand a peer's word to whatever
// program the desktop keeps for them; the main window refuses ftp addresses too.
std::vector<TUrlMatch> FindUrls(const QString& text);

// True for an address the browser may open: one of the schemes above, with something after it.
bool IsBrowserUrl(const QUrl& url);

// Opens an address in the browser when IsBrowserUrl holds; false otherwise or when the
// browser cannot be started.
bool OpenUrlInBrowser(const QUrl& url);

// The address a link's text stands for ("www." names as http), and opening it as above.
QUrl UrlOfLinkText(const QString& text);
bool OpenLinkInBrowser(const QString& text);

// Replaces what OpenUrlInBrowser starts (tests); an empty function restores the desktop's
// browser.
void SetBrowserOpener(std::function<bool(const QUrl&)> opener);

} // namespace rilo
