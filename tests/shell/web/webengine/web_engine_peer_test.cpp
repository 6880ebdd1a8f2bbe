// The web side on Qt WebEngine (offscreen) against the local service's portal pages: the pane's
// page actions reached on the portal and the same pages served from another host, and the web
// page window of a broadcast holding a script.

#include "core/jabber_profile.h"
#include "loopback_lease.h"
#include "peer_process.h"
#include "shell/web/web_page_window.h"
#include "shell/web/web_pane.h"
#include "shell/web/web_pane_fixture.h"
#include "shell/web/webengine/webengine_browser.h"
#include "support/event_loop.h"
#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <functional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The portal pages of the local service on a loopback port of their own.
class PortalPages {
public:
    explicit PortalPages(const std::string& root = RILO_SERVICE_DIR "/portal")
        : lease_(peers::LoopbackLease::Port())
        , dir_("rilo-portal")
    {
        peers::PeerProcess::Launch launch;
        launch.program = "/usr/bin/python3";
        launch.args = { RILO_SERVICE_DIR "/portal_server.py", "--root", root, "--host",
            lease_.Host(), "--port", std::to_string(lease_.PortNumber()) };
        launch.logFile = dir_.File("portal.log");
        process_ = std::make_unique<peers::PeerProcess>(launch);
        peers::WaitForPort(*process_, lease_.Host(), lease_.PortNumber(), "the portal pages");
    }

    QString Url(const QString& path) const
    {
        return u"http://%1:%2%3"_s.arg(QString::fromStdString(lease_.Host())).arg(lease_.PortNumber()).arg(path);
    }

private:
    peers::LoopbackLease lease_;
    peers::TempDir dir_;
    std::unique_ptr<peers::PeerProcess> process_;
};

class WebEngineTest : public test::WebPaneFixture<TWebEngineBrowserFactory> {
protected:
    static void SetUpTestSuite()
    {
        PrepareWebEngine();
        // As root the engine starts only when asked to run without its sandbox (CTest asks).
        ASSERT_TRUE(WebEngineMayStart()) << "as root, run with QTWEBENGINE_DISABLE_SANDBOX=1";
        portal = new PortalPages;
        elsewhere = new PortalPages;
    }
    static void TearDownTestSuite()
    {
        delete portal;
        delete elsewhere;
    }

    void SetUp() override
    {
        WebPaneFixture::SetUp();
        MakePane(portal->Url(QString()));
        form->resize(900, 600);
        form->show();
    }

    // The page reached in the tab in every way but one, which must do nothing: from a page of
    // another host (to its page and to the portal's), by the client's own navigation; then from
    // a portal page, which acts; a reload of it does not act again. What the operation was
    // called with.
    QList<QStringList> CallsFromPortalOnly(int kind, const QString& page, const QString& operation)
    {
        const QString portalHome = portal->Url(u"/Binding/home.html"_s);
        const QString foreignHome = elsewhere->Url(u"/Binding/home.html"_s);
        Load(kind, foreignHome, false);
        Load(kind, elsewhere->Url(page), true);
        EXPECT_EQ(services.log.Count(operation), 0) << "a foreign page to its own";
        Load(kind, foreignHome, false);
        Load(kind, portal->Url(page), true);
        EXPECT_EQ(services.log.Count(operation), 0) << "a foreign page to the portal's";
        Load(kind, portal->Url(page), false);
        EXPECT_EQ(services.log.Count(operation), 0) << "the client's own navigation";
        Load(kind, portalHome, false);
        Load(kind, portal->Url(page), true);
        EXPECT_EQ(services.log.Count(operation), 1) << "a portal page";
        Reload(kind);
        EXPECT_EQ(services.log.Count(operation), 1) << "a reload";
        return services.log.Of(operation);
    }

    // Loads the address in the tab, by the client's Navigate or by the shown page's script, and
    // waits for its document.
    void Load(int kind, const QString& address, bool byPage)
    {
        WaitForDocumentOf(kind, QUrl(address).path(), [&] {
            if (byPage)
                pane->Browser(kind)->findChild<QWebEngineView*>()->page()->runJavaScript(
                    u"location.href = '%1';"_s.arg(address));
            else
                pane->Browser(kind)->Navigate(QUrl(address));
        });
    }
    void Reload(int kind)
    {
        WaitForDocumentOf(kind, pane->Browser(kind)->Url().path(), [&] { pane->Browser(kind)->Refresh(); });
    }
    void WaitForDocumentOf(int kind, const QString& path, const std::function<void()>& start)
    {
        TWebBrowser* browser = pane->Browser(kind);
        const auto previous = browser->OnDocumentComplete;
        bool done = false;
        browser->OnDocumentComplete = [&](const QUrl& url) {
            previous(url);
            done = done || url.path() == path;
        };
        start();
        EXPECT_TRUE(test::PumpUntil([&] { return done; })) << path.toStdString();
        browser->OnDocumentComplete = previous;
    }

    // Waits until the tab has recorded a visit that the test accepts.
    void WaitForVisit(int kind, const std::function<bool(const QUrl&)>& wanted, const QString& what)
    {
        ASSERT_TRUE(test::PumpUntil([&] {
            for (const QString& visit : pane->PageHistory(kind))
                if (wanted(QUrl(visit)))
                    return true;
            return false;
        })) << "tab " << kind << " never reached " << what.toStdString();
    }

    // Waits until the tab's page has arrived at the path.
    void WaitForPage(int kind, const QString& path)
    {
        WaitForVisit(kind, [&](const QUrl& url) { return url.path() == path; }, path);
    }

    // Opens the address in the tab's browser and waits until it has arrived.
    void Open(int kind, const QString& address)
    {
        pane->Browser(kind)->Navigate(QUrl(address));
        WaitForVisit(kind, [&](const QUrl& url) { return url == QUrl(address); }, address);
    }

    static PortalPages* portal;
    static PortalPages* elsewhere;
};

PortalPages* WebEngineTest::portal = nullptr;
PortalPages* WebEngineTest::elsewhere = nullptr;

TEST_F(WebEngineTest, TheHomeTabShowsThePortalHomeAfterLogin)
{
    LogIn();
    pane->ShowPortalAfterLogin();
    WaitForPage(TWebPane::kHome, u"/Binding/home.html"_s);
    EXPECT_EQ(pane->Browser(TWebPane::kHome)->Title(), u"我的门户"_s);
    EXPECT_EQ(pane->ShownPage(), u"home"_s);
    // The portal keeps the account and drops the password from the page's address.
    EXPECT_FALSE(pane->Browser(TWebPane::kHome)->Url().toString().contains(u"password"_s));
}

TEST_F(WebEngineTest, TheLogOutPageLogsOutFromThePortalOnly)
{
    LogIn();
    pane->ShowPortalAfterLogin();
    WaitForPage(TWebPane::kHome, u"/Binding/home.html"_s);
    EXPECT_EQ(CallsFromPortalOnly(TWebPane::kHome, u"/Binding/logout.html"_s, u"Logout"_s).size(), 1);
}

TEST_F(WebEngineTest, TheTestPageCallsTheOwnNumberFromThePortalOnly)
{
    LogIn();
    pane->ShowPortalAfterLogin();
    WaitForPage(TWebPane::kHome, u"/Binding/home.html"_s);
    EXPECT_EQ(CallsFromPortalOnly(TWebPane::kHome, u"/Binding/testphone.html"_s, u"StartPhoneCall"_s),
        (QList<QStringList> { { u"alice"_s, QString(), u"阿丽"_s, u"alice@example.net"_s, u"false"_s, u"true"_s } }));
}

TEST_F(WebEngineTest, PhoneBookDialLinksCallFromThePortalOnly)
{
    LogIn();
    pane->imbTelbookClick();
    WaitForPage(TWebPane::kTelbook, u"/Telephone/book.html"_s);
    EXPECT_EQ(CallsFromPortalOnly(TWebPane::kTelbook,
                  u"/Telephone/dail.html?name=%E6%BC%94%E7%A4%BA%E4%B9%99&phone=100001002&subcode=8"_s,
                  u"StartPhoneCall"_s),
        (QList<QStringList> { { u"100001002"_s, u"8"_s, u"演示乙"_s, QString(), u"true"_s, u"false"_s } }));
}

TEST_F(WebEngineTest, CardDialLinksCallFromThePortalOnly)
{
    LogIn();
    pane->imbVcardClick();
    WaitForPage(TWebPane::kCard, u"/CardWeb/card.html"_s);
    EXPECT_EQ(CallsFromPortalOnly(TWebPane::kCard,
                  u"/CardWeb/CardDail.jsp?name=%E6%BC%94%E7%A4%BA%E4%B9%99&phone=100001002"_s, u"StartPhoneCall"_s),
        (QList<QStringList> { { u"100001002"_s, QString(), u"演示乙"_s, u"100001002"_s, u"true"_s, u"true"_s } }));
}

TEST_F(WebEngineTest, TheRegistrationEndFillsTheLoginPanelFromThePortalOnly)
{
    pane->CreateRunTimeTab(u"registbtn"_s);
    WaitForPage(TWebPane::kRegist, u"/riloweb/NewRegister.do"_s);
    EXPECT_EQ(pane->Browser(TWebPane::kRegist)->Title(), u"注册新账号"_s);
    Open(TWebPane::kRegist, elsewhere->Url(u"/riloweb/register/End.jsp?riloid=666666666&result=ok"_s));
    EXPECT_EQ(services.log.Count(u"FillLoginAccount"_s), 0);
    EXPECT_EQ(pane->RunTimeTabCount(), 1);

    // The client's own navigation does not end a registration; the portal's page does.
    Open(TWebPane::kRegist, portal->Url(u"/riloweb/register/End.jsp?riloid=666666666&result=ok"_s));
    EXPECT_EQ(services.log.Count(u"FillLoginAccount"_s), 0);
    Load(TWebPane::kRegist, portal->Url(u"/riloweb/NewRegister.do"_s), false);
    pane->Browser(TWebPane::kRegist)->findChild<QWebEngineView*>()->page()->runJavaScript(
        u"location.href = '%1';"_s.arg(portal->Url(u"/riloweb/register/End.jsp?riloid=100001002&result=ok"_s)));
    ASSERT_TRUE(test::PumpUntil([&] { return services.log.Count(u"FillLoginAccount"_s) > 0; }));
    EXPECT_EQ(services.log.Of(u"FillLoginAccount"_s), QList<QStringList> { { u"100001002"_s } });
    EXPECT_EQ(pane->RunTimeTabCount(), 0);
    EXPECT_EQ(pane->CurrentPageKind(), TWebPane::kHome);
}

// ---- dial links inside frames ----

// Portal pages whose dial links sit in a frame "f" of the page, with the portal's own pages
// beside them; the frame starts on a plain page.
class FramedPortalTest : public WebEngineTest {
protected:
    static void SetUpTestSuite()
    {
        WebEngineTest::SetUpTestSuite();
        root = new peers::TempDir("rilo-framed-portal");
        const QString base = QString::fromStdString(root->Path()) + u'/';
        const char* frame = "<html><head><title>page</title></head><body><iframe id=\"f\" src=\"plain.html\"></iframe>"
                            "</body></html>";
        for (const char* folder : { "Telephone", "CardWeb" }) {
            QDir().mkpath(base + QString::fromLatin1(folder));
            const std::string path = root->Path() + "/" + folder + "/";
            peers::WriteTextFile(path + "plain.html", "<html><body>plain</body></html>");
        }
        peers::WriteTextFile(root->Path() + "/Telephone/book.html", frame);
        peers::WriteTextFile(root->Path() + "/CardWeb/card.html", frame);
        peers::WriteTextFile(root->Path() + "/Telephone/dail.html", "<html><body>dial</body></html>");
        peers::WriteTextFile(root->Path() + "/CardWeb/CardDail.jsp", "<html><body>dial</body></html>");
        // A page that sends its own frame on to the address after "?to=" once it has loaded, as
        // an advertisement's script may.
        for (const char* folder : { "Telephone", "CardWeb" })
            peers::WriteTextFile(root->Path() + "/" + folder + "/onward.html",
                "<html><body>onward<script>window.onload = () => setTimeout(() => { location.href = "
                "decodeURIComponent(location.search.slice(4)); }, 0);</script></body></html>");
        framed = new PortalPages(root->Path());
        framedElsewhere = new PortalPages(root->Path());
    }
    static void TearDownTestSuite()
    {
        delete framed;
        delete framedElsewhere;
        delete root;
        WebEngineTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        WebPaneFixture::SetUp();
        MakePane(framed->Url(QString()));
        form->resize(900, 600);
        form->show();
    }

    // Moves the frame of the tab's page to the address and waits until it has loaded there, or
    // (loads > 1) until the pages it goes on to have loaded too.
    void MoveFrame(int kind, const QString& address, int loads = 1)
    {
        QWebEnginePage* page = pane->Browser(kind)->findChild<QWebEngineView*>()->page();
        page->runJavaScript(u"{ document.title = 'moving'; let n = 0; const f = document.getElementById('f');"
                            "f.onload = () => { document.title = 'loaded ' + (++n); }; f.src = '%1'; }"_s.arg(address));
        EXPECT_TRUE(test::PumpUntil([&] { return page->title() == u"loaded %1"_s.arg(loads); }))
            << address.toStdString();
    }

    static peers::TempDir* root;
    static PortalPages* framed;
    static PortalPages* framedElsewhere;
};

peers::TempDir* FramedPortalTest::root = nullptr;
PortalPages* FramedPortalTest::framed = nullptr;
PortalPages* FramedPortalTest::framedElsewhere = nullptr;

TEST_F(FramedPortalTest, DialLinksInFramesOfPortalPagesCall)
{
    LogIn();
    pane->imbTelbookClick();
    WaitForPage(TWebPane::kTelbook, u"/Telephone/book.html"_s);
    // A frame of another host's page reaching the portal's dial link calls nothing.
    Load(TWebPane::kTelbook, framedElsewhere->Url(u"/Telephone/book.html"_s), false);
    MoveFrame(TWebPane::kTelbook, framed->Url(u"/Telephone/dail.html?name=a&phone=1"_s));
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 0);

    Load(TWebPane::kTelbook, framed->Url(u"/Telephone/book.html"_s), false);
    pane->Browser(TWebPane::kTelbook)->findChild<QWebEngineView*>()->page()->runJavaScript(
        u"document.getElementById('f').src = 'dail.html?name=%E6%BC%94%E7%A4%BA%E4%B9%99&phone=100001002&subcode=8';"_s);
    ASSERT_TRUE(test::PumpUntil([&] { return services.log.Count(u"StartPhoneCall"_s) > 0; }));
    EXPECT_EQ(services.log.Of(u"StartPhoneCall"_s),
        (QList<QStringList> { { u"100001002"_s, u"8"_s, u"演示乙"_s, QString(), u"true"_s, u"false"_s } }));

    services.log.Clear();
    pane->imbVcardClick();
    WaitForPage(TWebPane::kCard, u"/CardWeb/card.html"_s);
    MoveFrame(TWebPane::kCard, u"CardDail.jsp?name=a&phone=100001003"_s);
    EXPECT_EQ(services.log.Of(u"StartPhoneCall"_s),
        (QList<QStringList> { { u"100001003"_s, QString(), u"a"_s, u"100001003"_s, u"true"_s, u"true"_s } }));
}

// A frame of a portal page that sends itself to a dial link: only a frame showing the portal's
// own page calls, never one showing a page of another host (an advertisement, a widget).
TEST_F(FramedPortalTest, OnlyThePortalsOwnFramesDial)
{
    struct Case {
        int Kind;
        const char16_t* Folder;
        const char16_t* Page;
        const char16_t* Dial;
        PortalPages* FrameHost;
        QStringList Call;
    };
    const QList<Case> cases {
        { TWebPane::kTelbook, u"/Telephone/", u"book.html", u"dail.html?name=a&phone=100001002&subcode=8", framedElsewhere,
            {} },
        { TWebPane::kTelbook, u"/Telephone/", u"book.html", u"dail.html?name=a&phone=100001002&subcode=8", framed,
            { u"100001002"_s, u"8"_s, u"a"_s, QString(), u"true"_s, u"false"_s } },
        { TWebPane::kCard, u"/CardWeb/", u"card.html", u"CardDail.jsp?name=b&phone=100001003", framedElsewhere, {} },
        { TWebPane::kCard, u"/CardWeb/", u"card.html", u"CardDail.jsp?name=b&phone=100001003", framed,
            { u"100001003"_s, QString(), u"b"_s, u"100001003"_s, u"true"_s, u"true"_s } },
    };
    LogIn();
    pane->imbTelbookClick();
    WaitForPage(TWebPane::kTelbook, u"/Telephone/book.html"_s);
    pane->imbVcardClick();
    WaitForPage(TWebPane::kCard, u"/CardWeb/card.html"_s);
    for (const Case& c : cases) {
        const QString folder = QString::fromUtf16(c.Folder);
        const bool foreign = c.FrameHost == framedElsewhere;
        SCOPED_TRACE((folder + (foreign ? u" another host's frame"_s : u" the portal's frame"_s)).toStdString());
        services.log.Clear();
        Load(c.Kind, framed->Url(folder + QString::fromUtf16(c.Page)), false);
        const QString dial = framed->Url(folder + QString::fromUtf16(c.Dial));
        // The portal's page moves the frame to the onward page, whose own script goes on to the dial link.
        MoveFrame(c.Kind,
            c.FrameHost->Url(folder + u"onward.html?to="_s + QString::fromLatin1(QUrl::toPercentEncoding(dial))), 2);
        EXPECT_EQ(services.log.Of(u"StartPhoneCall"_s),
            c.Call.isEmpty() ? QList<QStringList> {} : QList<QStringList> { c.Call });
    }
}

// With the sound device busy the phone book's dial link calls nothing and is not loaded: the
// phone book stays as it was, with no error page in its place.
TEST_F(FramedPortalTest, ABusySoundDeviceLeavesThePhoneBookWhereItIs)
{
    LogIn();
    pane->imbTelbookClick();
    WaitForPage(TWebPane::kTelbook, u"/Telephone/book.html"_s);
    services.audioBusy = true;
    QWebEnginePage* page = pane->Browser(TWebPane::kTelbook)->findChild<QWebEngineView*>()->page();
    bool ended = false;
    const QMetaObject::Connection watch
        = QObject::connect(page, &QWebEnginePage::loadFinished, page, [&ended](bool) { ended = true; });
    page->runJavaScript(u"location.href = 'dail.html?name=a&phone=100001002';"_s);
    EXPECT_TRUE(test::PumpUntil([&] { return ended; }));
    QObject::disconnect(watch);
    EXPECT_EQ(services.log.Count(u"ShowToast"_s), 1);
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 0);
    EXPECT_EQ(page->url().path(), u"/Telephone/book.html"_s);
    EXPECT_EQ(page->title(), u"page"_s);
    EXPECT_EQ(QUrl(pane->PageUrl(TWebPane::kTelbook)).path(), u"/Telephone/book.html"_s);
    for (const QString& visit : pane->PageHistory(TWebPane::kTelbook))
        EXPECT_FALSE(visit.contains(u"dail.html"_s)) << visit.toStdString();
}

// ---- the web page window ----

class BroadcastWindowTest : public WebEngineTest {
protected:
    // Waits until the browser's document has loaded.
    static void WaitForDocument(TWebBrowser& browser)
    {
        bool done = false;
        browser.OnDocumentComplete = [&done](const QUrl&) { done = true; };
        ASSERT_TRUE(test::PumpUntil([&] { return done; }));
        browser.OnDocumentComplete = nullptr;
    }
};

const QString kScriptedPage = u"&lt;html&gt;&lt;head&gt;&lt;title&gt;广播&lt;/title&gt;&lt;/head&gt;&lt;body&gt;"
                              "&lt;b&gt;粗体&lt;/b&gt;&lt;script&gt;document.title = &apos;ran&apos;;&lt;/script&gt;"
                              "&lt;/body&gt;&lt;/html&gt;"_s;

TEST_F(BroadcastWindowTest, AScriptInABroadcastPageDoesNotRun)
{
    const QString folder = dir.path() + u'/';
    std::unique_ptr<TfrmBrowser> window(TfrmBrowser::OpenPage(
        browsers, folder, u"RILO系统广播"_s, kScriptedPage, true, u"200"_s, u"300"_s, u"10"_s, u"20"_s));
    WaitForDocument(*window->WebBrowser1);
    // The window shows its own copy of "BroadCast.htm".
    EXPECT_TRUE(window->WebBrowser1->Url().isLocalFile());
    EXPECT_EQ(window->WebBrowser1->Title(), u"广播"_s);

    // The same file in an ordinary browser runs the script: the check above can fail.
    std::unique_ptr<TWebBrowser> open(browsers.CreateBrowser(nullptr));
    open->Navigate(QUrl::fromLocalFile(folder + u"BroadCast.htm"_s));
    WaitForDocument(*open);
    EXPECT_EQ(open->Title(), u"ran"_s);
}

TEST_F(BroadcastWindowTest, ABroadcastPageGoesNowhereElse)
{
    const QString folder = dir.path() + u'/';
    std::unique_ptr<TfrmBrowser> window(TfrmBrowser::OpenPage(
        browsers, folder, u"RILO系统广播"_s, u"&lt;title&gt;一&lt;/title&gt;"_s, true, u"200"_s, u"300"_s, u"10"_s, u"20"_s));
    WaitForDocument(*window->WebBrowser1);
    // Another local file is refused by the page's request filter.
    QFile other(folder + u"other.htm"_s);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<title>secret</title>");
    other.close();
    window->WebBrowser1->Navigate(QUrl::fromLocalFile(folder + u"other.htm"_s));
    WaitForDocument(*window->WebBrowser1);
    EXPECT_NE(window->WebBrowser1->Title(), u"secret"_s);
}

// As root, without the explicit request to run the engine unsandboxed, no browser is made: the
// engine neither runs unsandboxed nor stops the program. Checked in a program of its own, as
// the engine starts once per program.
TEST(WebEngineAsRoot, MakesNoBrowserUnlessRunningWithoutTheSandboxWasAskedFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root has a sandbox the engine cannot run";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
    environment.insert(u"RILO_WEBENGINE_ROOT_CHILD"_s, u"1"_s);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QFileInfo(u"/proc/self/exe"_s).canonicalFilePath(), { u"--gtest_filter=WebEngineAsRootChild.*"_s });
    ASSERT_TRUE(child.waitForFinished(120000)) << child.errorString().toStdString();
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << errors.toStdString();
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << output.toStdString();
    EXPECT_TRUE(errors.contains(u"Web pages are not shown: the client runs as root"_s)) << errors.toStdString();
}

// The program run by the test above.
TEST(WebEngineAsRootChild, MakesNoBrowser)
{
    if (!qEnvironmentVariableIsSet("RILO_WEBENGINE_ROOT_CHILD"))
        GTEST_SKIP() << "run by WebEngineAsRoot";
    PrepareWebEngine();
    test::EnsureGuiApplication();
    ASSERT_FALSE(WebEngineMayStart());
    QWidget parent;
    TWebEngineBrowserFactory factory;
    EXPECT_EQ(factory.CreateBrowser(&parent), nullptr);
    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
}

} // namespace
} // namespace rilo
