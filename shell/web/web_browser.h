#pragma once

// The embedded web browser as the web pane and the web page window use it: navigation, the
// history commands and four events. The program makes browsers through a factory, so that the
// rest of the client (and its tests) never loads the browser engine itself.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace rilo {

// Who started a top-level navigation.
enum class TNavigationOrigin {
    Client, // the client's own Navigate
    Page, // the shown page: its link, form or script
    Redirect, // the server answered the navigation with another address
    Reload,
    History, // Back or Forward
};

struct TNavigation {
    QUrl Url;
    TNavigationOrigin Origin = TNavigationOrigin::Client;
    // Page: the document whose link, form or script started it (its address, or its origin
    // alone), which for a frame's navigation may be the frame's own document, of another host
    // than the shown page; empty when that is not known. Redirect: the address that was
    // redirected, when known.
    QUrl Source;
    // A navigation inside a frame of the shown page; the page itself stays.
    bool Frame = false;
};

class TWebBrowser : public QWidget {
public:
    // The commands of a command-state change.
    static constexpr int kCommandForward = 1;
    static constexpr int kCommandBack = 2;

    using QWidget::QWidget;

    virtual void Navigate(const QUrl& url) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Stop() = 0;
    virtual void Refresh() = 0;
    virtual QUrl Url() const = 0;
    virtual QString Title() const = 0;
    // Forgets the cookies every open browser shares.
    virtual void ClearCookies() = 0;

    // A navigation (the page's, or a frame's inside it) is about to start: false cancels it. One
    // a page or frame started is told once its starter is known, before its request goes out.
    std::function<bool(const TNavigation& navigation)> OnBeforeNavigate;
    // The page of a navigation has arrived at the address.
    std::function<void(const QUrl& url)> OnNavigateComplete;
    // Back (kCommandBack) or Forward (kCommandForward) became possible or impossible.
    std::function<void(int command, bool enable)> OnCommandStateChange;
    // The document has loaded whole.
    std::function<void(const QUrl& url)> OnDocumentComplete;
};

// How much a page may do.
struct TWebBrowserOptions {
    // Pages pushed by others: no scripts, no plugins, no local files but AllowedFile, no
    // navigation away from the page.
    bool Restricted = false;
    // The one local file a restricted browser may show.
    QUrl AllowedFile;
};

class TWebBrowserFactory {
public:
    virtual ~TWebBrowserFactory() = default;
    // A new browser, a child of the parent (which owns it).
    virtual TWebBrowser* CreateBrowser(QWidget* parent, const TWebBrowserOptions& options = {}) = 0;
};

} // namespace rilo
