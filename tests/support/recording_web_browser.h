#pragma once

// A browser that loads nothing: it records what it is asked, and the test plays its events
// (a navigation starting, its page arriving, the history commands changing).

#include "shell/web/web_browser.h"
#include "support/call_log.h"

#include <QPointer>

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
    }
    void GoBack() override { log_.Add(QStringLiteral("GoBack"), { objectName() }); }
    void GoForward() override { log_.Add(QStringLiteral("GoForward"), { objectName() }); }
    void Stop() override { log_.Add(QStringLiteral("Stop"), { objectName() }); }
    void Refresh() override { log_.Add(QStringLiteral("Refresh"), { objectName() }); }
    QUrl Url() const override { return url_; }
    QString Title() const override { return title_; }

    // A navigation to the address starts; false when the browser's owner cancelled it.
    bool Begin(const QString& url) { return !OnBeforeNavigate || OnBeforeNavigate(QUrl(url)); }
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
    QString title_;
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
