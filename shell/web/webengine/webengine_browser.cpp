#include "shell/web/webengine/webengine_browser.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <unistd.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Requests of a restricted page: the web and inline data, and of local files only the one
// the page is allowed to show.
class TRestrictedRequests : public QWebEngineUrlRequestInterceptor {
public:
    TRestrictedRequests(QUrl allowedFile, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , allowedFile_(std::move(allowedFile))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        const bool allowed = scheme == u"http"_s || scheme == u"https"_s || scheme == u"data"_s
            || (url.isLocalFile() && !allowedFile_.isEmpty() && url.adjusted(QUrl::RemoveFragment) == allowedFile_);
        info.block(!allowed);
    }

private:
    QUrl allowedFile_;
};

class TEnginePage : public QWebEnginePage {
public:
    TEnginePage(QWebEngineProfile* profile, TWebBrowser& browser, const TWebBrowserOptions& options)
        : QWebEnginePage(profile, &browser)
        , browser_(browser)
        , options_(options)
    {
    }

    // The one address a restricted page was sent to.
    QUrl Destination;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (options_.Restricted) {
            // A pushed page shows where it was sent and goes nowhere else.
            const QUrl plain = url.adjusted(QUrl::RemoveFragment);
            return plain == Destination.adjusted(QUrl::RemoveFragment) && type != NavigationTypeLinkClicked;
        }
        if (!isMainFrame) {
            // A frame's navigation leaves the shown page in place: its owner only looks at it.
            TNavigation frame { url, TNavigationOrigin::Page, QWebEnginePage::url() };
            frame.Frame = true;
            if (type == NavigationTypeReload)
                frame.Origin = TNavigationOrigin::Reload;
            else if (type == NavigationTypeBackForward)
                frame.Origin = TNavigationOrigin::History;
            return !browser_.OnBeforeNavigate || browser_.OnBeforeNavigate(frame);
        }
        TNavigation navigation { url, TNavigationOrigin::Page, QWebEnginePage::url() };
        switch (type) {
        case NavigationTypeTyped:
            navigation.Origin = TNavigationOrigin::Client;
            navigation.Source.clear();
            break;
        case NavigationTypeRedirect:
            navigation.Origin = TNavigationOrigin::Redirect;
            navigation.Source = pending_;
            break;
        case NavigationTypeReload:
            navigation.Origin = TNavigationOrigin::Reload;
            break;
        case NavigationTypeBackForward:
            navigation.Origin = TNavigationOrigin::History;
            break;
        default: // links, forms, scripts and the rest the page does
            break;
        }
        const bool accepted = !browser_.OnBeforeNavigate || browser_.OnBeforeNavigate(navigation);
        if (accepted)
            pending_ = url;
        return accepted;
    }

    // New windows stay in the same browser.
    QWebEnginePage* createWindow(WebWindowType) override { return options_.Restricted ? nullptr : this; }

private:
    TWebBrowser& browser_;
    TWebBrowserOptions options_;
    // The address of the navigation under way, which a redirect leaves.
    QUrl pending_;
};

class TWebEngineBrowser : public TWebBrowser {
public:
    TWebEngineBrowser(QWidget* parent, const TWebBrowserOptions& options)
        : TWebBrowser(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new QWebEngineView(this);
        layout->addWidget(view_);
        QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
        if (options.Restricted) {
            // An own off-the-record profile, so that the request filter applies to this page only.
            profile_ = new QWebEngineProfile(this);
            profile_->setUrlRequestInterceptor(new TRestrictedRequests(options.AllowedFile, profile_));
            profile = profile_;
        }
        page_ = new TEnginePage(profile, *this, options);
        QWebEngineSettings* settings = page_->settings();
        if (options.Restricted) {
            settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
            settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
            settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
            settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
            settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        } else {
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        }
        view_->setPage(page_);
        QObject::connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { LoadFinished(); });
        QObject::connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl&) { CommandStates(); });
    }

    ~TWebEngineBrowser() override
    {
        // The page goes before its profile.
        delete view_;
        delete page_;
        delete profile_;
    }

    void Navigate(const QUrl& url) override
    {
        page_->Destination = url;
        page_->load(url);
    }
    void GoBack() override { page_->triggerAction(QWebEnginePage::Back); }
    void GoForward() override { page_->triggerAction(QWebEnginePage::Forward); }
    void Stop() override { page_->triggerAction(QWebEnginePage::Stop); }
    void Refresh() override { page_->triggerAction(QWebEnginePage::Reload); }
    QUrl Url() const override { return page_->url(); }
    QString Title() const override { return page_->title(); }
    void ClearCookies() override
    {
        page_->profile()->cookieStore()->deleteAllCookies();
        page_->profile()->clearHttpCache();
    }

private:
    void LoadFinished()
    {
        const QPointer<TWebEngineBrowser> alive(this);
        const QUrl url = page_->url();
        if (OnNavigateComplete)
            OnNavigateComplete(url);
        if (alive)
            CommandStates();
        if (alive && OnDocumentComplete)
            OnDocumentComplete(url);
    }

    void CommandStates()
    {
        if (!OnCommandStateChange)
            return;
        const QPointer<TWebEngineBrowser> alive(this);
        OnCommandStateChange(kCommandForward, page_->history()->canGoForward());
        if (alive && OnCommandStateChange)
            OnCommandStateChange(kCommandBack, page_->history()->canGoBack());
    }

    QWebEngineView* view_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    TEnginePage* page_ = nullptr;
};

} // namespace

void PrepareWebEngine()
{
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool WebEngineMayStart()
{
    return ::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
}

TWebBrowser* TWebEngineBrowserFactory::CreateBrowser(QWidget* parent, const TWebBrowserOptions& options)
{
    // Started as root with its sandbox on, the engine would stop the whole program; without the
    // sandbox, any page would run as root. Neither without an explicit request.
    if (!WebEngineMayStart()) {
        static bool told = false;
        if (!std::exchange(told, true))
            qWarning("Web pages are not shown: the client runs as root, where the web engine's sandbox "
                     "cannot run, and running it without the sandbox was not asked for "
                     "(QTWEBENGINE_DISABLE_SANDBOX=1, or the run command's --as-root)");
        return nullptr;
    }
    return new TWebEngineBrowser(parent, options);
}

} // namespace rilo
