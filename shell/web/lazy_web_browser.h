#pragma once

// A browser that makes the real one only when it first has a page to load, and then only once
// its window has been drawn: the engine behind it (its library, its processes) costs nothing
// before the first window shows, and a tab that never loads a page never makes one.

#include "shell/web/web_browser.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace rilo {

// Holds the making of real browsers back (while a login is on its way to the contact list,
// which the engine's start would delay); a hold lapses by itself after kLimitMs.
class TWebEngineHold {
public:
    static constexpr int kLimitMs = 10000;
    void Hold() { since_.start(); }
    void Release() { since_.invalidate(); }
    bool Held() const { return since_.isValid() && !since_.hasExpired(kLimitMs); }

private:
    QElapsedTimer since_;
};

class TLazyWebBrowser : public TWebBrowser {
public:
    TLazyWebBrowser(TWebBrowserFactory& engine, const TWebBrowserOptions& options, QWidget* parent,
        std::shared_ptr<const TWebEngineHold> hold = {});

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
    // Whether it looks again after a while (only while held: a window not drawn yet is waited
    // for, not looked at again and again).
    bool Polling() const { return wait_.isActive(); }

private:
    // Makes the real browser once the window is drawn (or will not be) and no hold is on, and
    // loads the page.
    void MakeWhenDrawn();
    // Watches the window (none: stops watching) for being drawn or hidden.
    void WatchWindow(QWidget* top, QWindow* handle);
    bool eventFilter(QObject* watched, QEvent* event) override;

    TWebBrowserFactory& factory_;
    TWebBrowserOptions options_;
    std::shared_ptr<const TWebEngineHold> hold_;
    QPointer<TWebBrowser> engine_;
    bool failed_ = false;
    // Cookies to forget as soon as the real browser is made.
    bool clearCookies_ = false;
    QUrl pending_;
    QTimer wait_;
    QPointer<QWidget> watchedTop_;
    QPointer<QWindow> watchedHandle_;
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
        return new TLazyWebBrowser(engine_, options, parent, hold_);
    }

    // Browsers asked for a page while held make the real one once released.
    void Hold() { hold_->Hold(); }
    void Release() { hold_->Release(); }
    bool Held() const { return hold_->Held(); }

private:
    TWebBrowserFactory& engine_;
    // Shared with the browsers made, which may outlive the factory.
    std::shared_ptr<TWebEngineHold> hold_ = std::make_shared<TWebEngineHold>();
};

} // namespace rilo
