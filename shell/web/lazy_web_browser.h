#pragma once

// A browser that makes the real one only when it first has a page to load, and then only once
// its window has been drawn: the engine behind it (its library, its processes) costs nothing
// before the first window shows, and a tab that never loads a page never makes one.

#include "shell/web/web_browser.h"

#include <QPointer>
#include <QTimer>

namespace rilo {

class TLazyWebBrowser : public TWebBrowser {
public:
    TLazyWebBrowser(TWebBrowserFactory& engine, const TWebBrowserOptions& options, QWidget* parent);

    void Navigate(const QUrl& url) override;
    void GoBack() override;
    void GoForward() override;
    void Stop() override;
    void Refresh() override;
    QUrl Url() const override;
    QString Title() const override;
    void ClearCookies() override;

    // The real browser; none until it was made (or when the engine could not make one).
    TWebBrowser* Engine() const { return engine_.data(); }

private:
    // Makes the real browser once the window is drawn (or will not be), and loads the page.
    void MakeWhenDrawn();

    TWebBrowserFactory& factory_;
    TWebBrowserOptions options_;
    QPointer<TWebBrowser> engine_;
    bool failed_ = false;
    // Cookies to forget as soon as the real browser is made.
    bool clearCookies_ = false;
    QUrl pending_;
    QTimer wait_;
};

// Makes lazy browsers over the engine's factory.
class TLazyWebBrowserFactory : public TWebBrowserFactory {
public:
    explicit TLazyWebBrowserFactory(TWebBrowserFactory& engine)
        : engine_(engine)
    {
    }
    TWebBrowser* CreateBrowser(QWidget* parent, const TWebBrowserOptions& options = {}) override
    {
        return new TLazyWebBrowser(engine_, options, parent);
    }

private:
    TWebBrowserFactory& engine_;
};

} // namespace rilo
