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

#include <algorithm>
#include <utility>
#include <vector>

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

// Whether a navigation to the address goes to the network, where the engine's request
// interceptor sees it and tells who started it.
bool NetworkAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

class TEnginePage : public QWebEnginePage {
public:
    TEnginePage(QWebEngineProfile* profile, TWebBrowser& browser, const TWebBrowserOptions& options)
        : QWebEnginePage(profile, &browser)
        , browser_(browser)
        , options_(options)
    {
        if (!options.Restricted)
            setUrlRequestInterceptor(new TPageRequests(*this));
    }

    // The one address a restricted page was sent to.
    QUrl Destination;

    // A main-frame navigation refused after its request was made: the engine ends it as a failed
    // load of the page still shown, which is no navigation of the browser's.
    bool TakeRefusedLoad() { return std::exchange(refusedLoad_, false); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (options_.Restricted) {
            // A pushed page shows where it was sent and goes nowhere else.
            const QUrl plain = url.adjusted(QUrl::RemoveFragment);
            return plain == Destination.adjusted(QUrl::RemoveFragment) && type != NavigationTypeLinkClicked;
        }
        TNavigation navigation { url, TNavigationOrigin::Page, {} };
        navigation.Frame = !isMainFrame;
        switch (type) {
        case NavigationTypeTyped:
            navigation.Origin = TNavigationOrigin::Client;
            break;
        case NavigationTypeRedirect:
            navigation.Origin = TNavigationOrigin::Redirect;
            // Which address a frame's redirect left is not known here.
            if (isMainFrame)
                navigation.Source = pending_;
            break;
        case NavigationTypeReload:
            navigation.Origin = TNavigationOrigin::Reload;
            break;
        case NavigationTypeBackForward:
            navigation.Origin = TNavigationOrigin::History;
            break;
        default: // links, forms, scripts and the rest a page or frame does
            break;
        }
        if (isMainFrame) {
            // The frames of the page being left start nothing more.
            awaiting_.clear();
        }
        // Who started a page's or frame's own navigation is the document whose link, form or
        // script it was, which may be a frame of another host inside the page: the engine tells
        // it with the navigation's request. Until then the navigation waits to be told.
        if (navigation.Origin == TNavigationOrigin::Page && NetworkAddress(url)) {
            if (awaiting_.size() >= kAwaitingLimit)
                awaiting_.erase(awaiting_.begin());
            awaiting_.push_back(navigation);
            return true;
        }
        return Decide(navigation);
    }

    // New windows stay in the same browser.
    QWebEnginePage* createWindow(WebWindowType) override { return options_.Restricted ? nullptr : this; }

private:
    // The requests of this page: the navigations among them learn who started them.
    class TPageRequests : public QWebEngineUrlRequestInterceptor {
    public:
        explicit TPageRequests(TEnginePage& page)
            : QWebEngineUrlRequestInterceptor(&page)
            , page_(page)
        {
        }
        void interceptRequest(QWebEngineUrlRequestInfo& info) override { page_.Request(info); }

    private:
        TEnginePage& page_;
    };

    static constexpr size_t kAwaitingLimit = 64;

    void Request(QWebEngineUrlRequestInfo& info)
    {
        const auto resource = info.resourceType();
        if (resource != QWebEngineUrlRequestInfo::ResourceTypeMainFrame
            && resource != QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
            return;
        const bool frame = resource == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
        const QUrl requested = info.requestUrl().adjusted(QUrl::RemoveFragment);
        const auto waiting = std::find_if(awaiting_.begin(), awaiting_.end(), [&](const TNavigation& navigation) {
            return navigation.Frame == frame && navigation.Url.adjusted(QUrl::RemoveFragment) == requested;
        });
        if (waiting == awaiting_.end())
            return;
        TNavigation navigation = *waiting;
        awaiting_.erase(waiting);
        // The origin of the document that started it; none for one the engine does not name.
        navigation.Source = info.initiator();
        if (Decide(navigation))
            return;
        info.block(true);
        // Refused, the page stays as it is, as when it is refused before its request: the
        // navigation is stopped before the engine puts its error page in the place of the page
        // or frame (outside the engine's call).
        if (!frame)
            refusedLoad_ = true;
        QMetaObject::invokeMethod(
            this, [this] { triggerAction(QWebEnginePage::Stop); }, Qt::QueuedConnection);
    }

    // Asks the browser's owner; a main-frame navigation it lets go on is the one under way.
    bool Decide(const TNavigation& navigation)
    {
        const bool accepted = !browser_.OnBeforeNavigate || browser_.OnBeforeNavigate(navigation);
        if (accepted && !navigation.Frame)
            pending_ = navigation.Url;
        return accepted;
    }

    TWebBrowser& browser_;
    TWebBrowserOptions options_;
    // The address of the navigation under way, which a redirect leaves.
    QUrl pending_;
    // The page's and frames' own navigations waiting for their requests, oldest first.
    std::vector<TNavigation> awaiting_;
    bool refusedLoad_ = false;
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
        QObject::connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (page_->TakeRefusedLoad() && !ok)
                return;
            LoadFinished();
        });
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
