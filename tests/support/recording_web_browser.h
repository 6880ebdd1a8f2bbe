#pragma once

// A browser that loads nothing: it records what it is asked, and the test plays its events
// (a navigation starting, its page arriving, the history commands changing).

#include "shell/web/web_browser.h"
#include "support/call_log.h"

#include <QPointer>

#include <optional>

#include <vector>

namespace rilo::test {

class RecordingWebBrowser : public TWebBrowser {
public:
    RecordingWebBrowser(CallLog& log, QWidget* parent)
        : TWebBrowser(parent)
        , log_(log)
    {
    }

    void Navigate(const QUrl& url) override
    {
        log_.Add(QStringLiteral("Navigate"), { objectName(), url.toString() });
        url_ = url;
        next_ = TNavigationOrigin::Client;
    }
    void GoBack() override
    {
        log_.Add(QStringLiteral("GoBack"), { objectName() });
        next_ = TNavigationOrigin::History;
    }
    void GoForward() override
    {
        log_.Add(QStringLiteral("GoForward"), { objectName() });
        next_ = TNavigationOrigin::History;
    }
    void Stop() override { log_.Add(QStringLiteral("Stop"), { objectName() }); }
    void Refresh() override
    {
        log_.Add(QStringLiteral("Refresh"), { objectName() });
        next_ = TNavigationOrigin::Reload;
    }
    QUrl Url() const override { return url_; }
    QString Title() const override { return title_; }
    void ClearCookies() override { log_.Add(QStringLiteral("ClearCookies"), { objectName() }); }

    // A navigation to the address starts; false when the browser's owner cancelled it. After
    // Navigate, Refresh, GoBack or GoForward it is theirs; else the shown page started it.
    bool Begin(const QString& url)
    {
        TNavigationOrigin origin = next_.value_or(TNavigationOrigin::Page);
        next_.reset();
        // Navigate and Refresh start a navigation to their own address only.
        if ((origin == TNavigationOrigin::Client || origin == TNavigationOrigin::Reload) && QUrl(url) != url_)
            origin = TNavigationOrigin::Page;
        return Begin(url, origin, origin == TNavigationOrigin::Page ? url_ : QUrl());
    }
    bool Begin(const QString& url, TNavigationOrigin origin, const QUrl& source)
    {
        begun_ = QUrl(url);
        return !OnBeforeNavigate || OnBeforeNavigate(TNavigation { QUrl(url), origin, source });
    }
    // A frame of the shown page starts a navigation to the address; false when cancelled.
    bool BeginFrame(const QString& url, TNavigationOrigin origin = TNavigationOrigin::Page)
    {
        TNavigation navigation { QUrl(url), origin, url_ };
        navigation.Frame = true;
        return !OnBeforeNavigate || OnBeforeNavigate(navigation);
    }
    // The navigation begun last is answered with a redirect to the address.
    bool Redirect(const QString& url) { return Begin(url, TNavigationOrigin::Redirect, begun_); }
    // The page of the address arrives (after Begin, when it was not cancelled).
    void Complete(const QString& url, const QString& title = {})
    {
        url_ = QUrl(url);
        title_ = title;
        if (OnNavigateComplete)
            OnNavigateComplete(url_);
        if (OnDocumentComplete)
            OnDocumentComplete(url_);
    }
    // Both: a link followed to its end.
    void Follow(const QString& url)
    {
        if (Begin(url))
            Complete(url);
    }
    void CommandState(int command, bool enable)
    {
        if (OnCommandStateChange)
            OnCommandStateChange(command, enable);
    }

private:
    CallLog& log_;
    QUrl url_;
    QUrl begun_;
    QString title_;
    std::optional<TNavigationOrigin> next_;
};

class RecordingWebBrowserFactory : public TWebBrowserFactory {
public:
    TWebBrowser* CreateBrowser(QWidget* parent, const TWebBrowserOptions& options = {}) override
    {
        log.Add(QStringLiteral("CreateBrowser"),
            { options.Restricted ? QStringLiteral("restricted") : QStringLiteral("open"), options.AllowedFile.toString() });
        auto* browser = new RecordingWebBrowser(log, parent);
        made.push_back(browser);
        return browser;
    }

    // The browser of the object name ("HomeBrowser", "wbtelbook", ...) made last; none when it went.
    RecordingWebBrowser* Named(const QString& name) const
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (*it && (*it)->objectName() == name)
                return *it;
        return nullptr;
    }

    CallLog log;
    std::vector<QPointer<RecordingWebBrowser>> made;
};

} // namespace rilo::test
