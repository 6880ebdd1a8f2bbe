// The browser that makes the real one only when it has a page to load and its window was drawn.

#include "shell/web/lazy_web_browser.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/recording_web_browser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// An engine that cannot make a browser (its library is missing).
class NoEngine : public TWebBrowserFactory {
public:
    TWebBrowser* CreateBrowser(QWidget*, const TWebBrowserOptions& = {}) override
    {
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

class LazyWebBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    // Turns the loop until the engine was asked for a browser.
    bool TurnUntilMade()
    {
        return test::PumpUntil([this] { return !engine.made.empty(); }, 10000);
    }

    test::RecordingWebBrowserFactory engine;
    TLazyWebBrowserFactory lazy { engine };
    std::unique_ptr<QWidget> window = (test::EnsureGuiApplication(), std::make_unique<QWidget>());
};

TEST_F(LazyWebBrowserTest, TheRealBrowserComesWithTheLastPageAfterTheWindowWasDrawn)
{
    TWebBrowser* browser = lazy.CreateBrowser(window.get(), { .Restricted = true, .AllowedFile = {} });
    QStringList events;
    browser->OnBeforeNavigate = [&](const TNavigation& navigation) {
        events += u"before "_s + navigation.Url.toString();
        return navigation.Url.host() != u"blocked.example"_s;
    };
    browser->OnNavigateComplete = [&](const QUrl& url) { events += u"complete "_s + url.toString(); };
    browser->OnDocumentComplete = [&](const QUrl& url) { events += u"document "_s + url.toString(); };
    browser->OnCommandStateChange = [&](int command, bool enable) {
        events += u"command %1 %2"_s.arg(command).arg(int(enable));
    };

    // While the window is being built nothing of the engine is made.
    browser->Navigate(QUrl(u"http://127.0.0.21/a.html"_s));
    browser->Navigate(QUrl(u"http://127.0.0.21/b.html"_s));
    browser->GoBack();
    EXPECT_TRUE(engine.log.IsEmpty());
    EXPECT_EQ(browser->Url(), QUrl(u"http://127.0.0.21/b.html"_s));
    window->show();
    ASSERT_TRUE(window->windowHandle());

    ASSERT_TRUE(TurnUntilMade());
    ASSERT_EQ(engine.made.size(), 1u);
    EXPECT_TRUE(window->windowHandle()->isExposed());
    test::RecordingWebBrowser* real = engine.made[0];
    EXPECT_EQ(real->parentWidget(), browser);
    EXPECT_EQ(engine.log.Of(u"CreateBrowser"_s), (QList<QStringList> { { u"restricted"_s, QString() } }));
    EXPECT_EQ(engine.log.Of(u"Navigate"_s), (QList<QStringList> { { QString(), u"http://127.0.0.21/b.html"_s } }));

    // The real browser's events are the lazy one's, its commands go through.
    EXPECT_FALSE(real->Begin(u"http://blocked.example/"_s));
    real->Follow(u"http://127.0.0.21/c.html"_s);
    real->CommandState(TWebBrowser::kCommandBack, true);
    EXPECT_EQ(events,
        (QStringList { u"before http://blocked.example/"_s, u"before http://127.0.0.21/c.html"_s,
            u"complete http://127.0.0.21/c.html"_s, u"document http://127.0.0.21/c.html"_s, u"command 2 1"_s }));
    EXPECT_EQ(browser->Url(), QUrl(u"http://127.0.0.21/c.html"_s));
    browser->GoBack();
    browser->Refresh();
    browser->Navigate(QUrl(u"http://127.0.0.21/d.html"_s));
    browser->ClearCookies();
    EXPECT_EQ(engine.log.Names(),
        (QStringList { u"CreateBrowser"_s, u"Navigate"_s, u"GoBack"_s, u"Refresh"_s, u"Navigate"_s, u"ClearCookies"_s }));
    EXPECT_EQ(engine.made.size(), 1u);
}

TEST_F(LazyWebBrowserTest, ATabThatNeverLoadsAPageOrStopsBeforeItMakesNoBrowser)
{
    TWebBrowser* idle = lazy.CreateBrowser(window.get());
    TWebBrowser* stopped = lazy.CreateBrowser(window.get());
    TWebBrowser* loading = lazy.CreateBrowser(window.get());
    window->show();
    stopped->Navigate(QUrl(u"http://127.0.0.21/a.html"_s));
    stopped->Stop();
    EXPECT_TRUE(stopped->Url().isEmpty());
    loading->Navigate(QUrl(u"http://127.0.0.21/b.html"_s));
    // The one that loads is made, and it alone.
    ASSERT_TRUE(TurnUntilMade());
    ASSERT_EQ(engine.made.size(), 1u);
    EXPECT_EQ(engine.made[0]->parentWidget(), loading);
    EXPECT_TRUE(idle->Title().isEmpty());
}

TEST_F(LazyWebBrowserTest, WhileHeldNoRealBrowserIsMadeAndOnReleaseTheLastPageLoads)
{
    TLazyWebBrowserFactory held(engine);
    held.Hold();
    EXPECT_TRUE(held.Held());
    TWebBrowser* waiting = held.CreateBrowser(window.get());
    waiting->Navigate(QUrl(u"http://127.0.0.21/a.html"_s));
    waiting->Navigate(QUrl(u"http://127.0.0.21/b.html"_s));
    window->show();
    // A browser of a factory not held is made once the window is drawn; the held one is not,
    // however often it looks again.
    TWebBrowser* free = lazy.CreateBrowser(window.get());
    free->Navigate(QUrl(u"http://127.0.0.21/c.html"_s));
    ASSERT_TRUE(TurnUntilMade());
    EXPECT_FALSE(test::PumpUntil([this] { return engine.made.size() > 1; }, 200));
    ASSERT_EQ(engine.made.size(), 1u);
    EXPECT_EQ(engine.made[0]->parentWidget(), free);
    EXPECT_EQ(waiting->Url(), QUrl(u"http://127.0.0.21/b.html"_s));

    held.Release();
    EXPECT_FALSE(held.Held());
    ASSERT_TRUE(test::PumpUntil([this] { return engine.made.size() == 2; }, 10000));
    EXPECT_EQ(engine.made[1]->parentWidget(), waiting);
    EXPECT_EQ(engine.log.Of(u"Navigate"_s),
        (QList<QStringList> { { QString(), u"http://127.0.0.21/c.html"_s }, { QString(), u"http://127.0.0.21/b.html"_s } }));
}

// A window shown but not drawn (minimised, or still on its way) is waited for: the browser does
// not look again and again, and makes the real one as soon as the window is drawn, or hidden.
TEST_F(LazyWebBrowserTest, AWindowNotDrawnIsWaitedForWithoutLookingAgainAndAgain)
{
    for (const bool drawn : { true, false }) {
        SCOPED_TRACE(drawn ? "drawn" : "hidden");
        engine.made.clear();
        auto undrawn = std::make_unique<QWidget>();
        // Shown, but kept off the screen: visible and never exposed.
        undrawn->setAttribute(Qt::WA_DontShowOnScreen);
        undrawn->show();
        ASSERT_TRUE(undrawn->isVisible());
        ASSERT_TRUE(undrawn->windowHandle());
        ASSERT_FALSE(undrawn->windowHandle()->isExposed());
        auto* browser = static_cast<TLazyWebBrowser*>(lazy.CreateBrowser(undrawn.get()));
        browser->Navigate(QUrl(u"http://127.0.0.21/a.html"_s));
        EXPECT_TRUE(browser->Polling());
        // The first look finds the window not drawn: nothing more until it changes.
        ASSERT_TRUE(test::PumpUntil([browser] { return !browser->Polling(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_FALSE(browser->Polling());
        EXPECT_TRUE(engine.made.empty());

        if (drawn) {
            undrawn->setAttribute(Qt::WA_DontShowOnScreen, false);
            undrawn->windowHandle()->setVisible(true);
        } else {
            undrawn->hide();
        }
        ASSERT_TRUE(TurnUntilMade());
        ASSERT_EQ(engine.made.size(), 1u);
        EXPECT_EQ(engine.made[0]->parentWidget(), browser);
        EXPECT_EQ(engine.log.Of(u"Navigate"_s).last(), (QStringList { QString(), u"http://127.0.0.21/a.html"_s }));
    }
}

TEST_F(LazyWebBrowserTest, WithoutAnEngineTheBrowserStaysEmptyAndAsksOnce)
{
    NoEngine none;
    TLazyWebBrowserFactory factory(none);
    TWebBrowser* browser = factory.CreateBrowser(window.get());
    browser->Navigate(QUrl(u"http://127.0.0.21/a.html"_s));
    ASSERT_TRUE(test::PumpUntil([&] { return none.asked == 1; }, 10000));
    browser->Navigate(QUrl(u"http://127.0.0.21/b.html"_s));
    browser->GoBack();
    browser->Refresh();
    // A browser that can load asks after it: by then the failed one would have asked again.
    TWebBrowser* other = lazy.CreateBrowser(window.get());
    other->Navigate(QUrl(u"http://127.0.0.21/c.html"_s));
    ASSERT_TRUE(TurnUntilMade());
    EXPECT_EQ(none.asked, 1);
}

} // namespace
} // namespace rilo
