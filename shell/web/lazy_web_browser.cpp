#include "shell/web/lazy_web_browser.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace rilo {

namespace {

// How often a held browser looks whether the hold is over.
constexpr int kHeldPollMs = 20;

} // namespace

TLazyWebBrowser::TLazyWebBrowser(TWebBrowserFactory& engine, const TWebBrowserOptions& options, QWidget* parent,
    std::shared_ptr<const TWebEngineHold> hold)
    : TWebBrowser(parent)
    , factory_(engine)
    , options_(options)
    , hold_(std::move(hold))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    wait_.setSingleShot(true);
    QObject::connect(&wait_, &QTimer::timeout, this, [this] { MakeWhenDrawn(); });
}

void TLazyWebBrowser::Navigate(const QUrl& url)
{
    if (engine_) {
        engine_->Navigate(url);
        return;
    }
    if (failed_)
        return;
    pending_ = url;
    // Made at the loop's next turn at the earliest: the window being built shows first.
    if (!wait_.isActive())
        wait_.start(0);
}

void TLazyWebBrowser::MakeWhenDrawn()
{
    if (engine_ || failed_)
        return;
    // A window on its way to the screen is drawn first; a hidden one has nothing to wait for.
    // One not drawn (on its way, or minimised) is waited for until it is, or hidden, without
    // looking again and again.
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    if (top->isVisible() && handle && !handle->isExposed()) {
        WatchWindow(top, handle);
        return;
    }
    if ((top->isVisible() && !handle) || (hold_ && hold_->Held())) {
        wait_.start(kHeldPollMs);
        return;
    }
    WatchWindow(nullptr, nullptr);
    TWebBrowser* made = factory_.CreateBrowser(this, options_);
    if (!made) {
        failed_ = true;
        return;
    }
    engine_ = made;
    layout()->addWidget(made);
    const QPointer<TLazyWebBrowser> alive(this);
    made->OnBeforeNavigate = [alive](const TNavigation& navigation) {
        return !alive || !alive->OnBeforeNavigate || alive->OnBeforeNavigate(navigation);
    };
    made->OnNavigateComplete = [alive](const QUrl& url) {
        if (alive && alive->OnNavigateComplete)
            alive->OnNavigateComplete(url);
    };
    made->OnCommandStateChange = [alive](int command, bool enable) {
        if (alive && alive->OnCommandStateChange)
            alive->OnCommandStateChange(command, enable);
    };
    made->OnDocumentComplete = [alive](const QUrl& url) {
        if (alive && alive->OnDocumentComplete)
            alive->OnDocumentComplete(url);
    };
    made->show();
    if (std::exchange(clearCookies_, false))
        made->ClearCookies();
    const QUrl url = std::exchange(pending_, QUrl());
    if (!url.isEmpty())
        made->Navigate(url);
}

void TLazyWebBrowser::WatchWindow(QWidget* top, QWindow* handle)
{
    if (watchedTop_ != top) {
        if (watchedTop_)
            watchedTop_->removeEventFilter(this);
        watchedTop_ = top;
        if (top)
            top->installEventFilter(this);
    }
    if (watchedHandle_ != handle) {
        if (watchedHandle_)
            watchedHandle_->removeEventFilter(this);
        watchedHandle_ = handle;
        if (handle)
            handle->installEventFilter(this);
    }
}

bool TLazyWebBrowser::eventFilter(QObject* watched, QEvent* event)
{
    const bool drawn = watched == watchedHandle_ && event->type() == QEvent::Expose && watchedHandle_->isExposed();
    const bool hidden = watched == watchedTop_ && event->type() == QEvent::Hide;
    // Made at the loop's next turn, outside the window's own event.
    if ((drawn || hidden) && !wait_.isActive() && !engine_ && !failed_ && !pending_.isEmpty())
        wait_.start(0);
    return TWebBrowser::eventFilter(watched, event);
}

void TLazyWebBrowser::GoBack()
{
    if (engine_)
        engine_->GoBack();
}

void TLazyWebBrowser::GoForward()
{
    if (engine_)
        engine_->GoForward();
}

void TLazyWebBrowser::Stop()
{
    if (engine_) {
        engine_->Stop();
        return;
    }
    pending_.clear();
    wait_.stop();
    WatchWindow(nullptr, nullptr);
}

void TLazyWebBrowser::Refresh()
{
    // Before the real browser the page still to load is the refreshed one.
    if (engine_)
        engine_->Refresh();
}

QUrl TLazyWebBrowser::Url() const
{
    return engine_ ? engine_->Url() : pending_;
}

QString TLazyWebBrowser::Title() const
{
    return engine_ ? engine_->Title() : QString();
}

void TLazyWebBrowser::ClearCookies()
{
    if (engine_)
        engine_->ClearCookies();
    else
        clearCookies_ = true;
}

} // namespace rilo
