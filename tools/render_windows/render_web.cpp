// The main window's web pane on the embedded browser, over the local service's portal pages
// read from files: the welcome page, the portal's home page after a login, the registration
// and custom tabs; and the web page window of a broadcast.

#include "render_registry.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "shell/main_window/main_form.h"
#include "shell/web/web_page_window.h"
#include "shell/web/web_pane.h"
#include "shell/web/webengine/webengine_browser.h"
#include "text/language_strings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using namespace rilo;

void PrepareEngine()
{
    PrepareWebEngine();
    if (LangStr("RiloMain", "071_msg").isEmpty())
        LoadLanguageStrings(QString(), 936);
}

// Runs the events until done holds or a generous bound has passed.
void Pump(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The page paints a while after it arrives.
    for (int i = 0; i < 150; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class TQuietServices : public TWebPaneServices {
public:
    void ShowToast(const QString&) override { }
    bool AudioBusy() override { return false; }
    void StartPhoneCall(const QString&, const QString&, const QString&, const QString&, bool, bool) override { }
    void Logout() override { }
    void FillLoginAccount(const QString&) override { }
    void ShowVoiceMailList() override { }
    void ShowMessageRecorder() override { }
    void ShowSmsComposer() override { }
    QString OwnNick() override { return u"小明"_s; }
    void ShowFullMode() override { }
};

// The portal's pages as HTML files of a folder of their own.
class TPortalFiles {
public:
    TPortalFiles()
    {
        Copy(u"riloweb/Welcome.do"_s, u"welcome.html"_s);
        Copy(u"Binding/home.html"_s, u"home.html"_s);
        Copy(u"riloweb/NewRegister.do"_s, u"register.html"_s);
        Copy(u"HelpForRilo.html"_s, u"help.html"_s);
    }
    QString Url(const QString& name) const { return QUrl::fromLocalFile(dir_.filePath(name)).toString(); }

private:
    void Copy(const QString& page, const QString& name)
    {
        if (!QFile::copy(QStringLiteral(RILO_PORTAL_DIR "/") + page, dir_.filePath(name)))
            throw std::runtime_error("cannot copy the portal page " + page.toStdString());
    }
    QTemporaryDir dir_;
};

// The main window's view with the web pane on a session that is not connected.
struct TWebWindow {
    explicit TWebWindow(const TPortalFiles& files, int width = 900)
        : session(folder.filePath(u"RILO.xml"_s), context)
    {
        context.Config.PublicConfig.WelcomeUrl = files.Url(u"welcome.html"_s);
        context.Config.PublicConfig.RegisterUrl = files.Url(u"register.html"_s);
        context.Config.PublicConfig.HelpUrl = files.Url(u"help.html"_s);
        form.resize(width, 600);
        form.show();
        pane = std::make_unique<TWebPane>(form, session, context.Config, browsers, services);
    }

    void WaitForHome()
    {
        Pump([this] { return pane->ShownPage() == u"home"_s; });
    }

    QTemporaryDir folder;
    TSessionContext context;
    TJabberSession session;
    TfrmRiloMain form;
    TWebEngineBrowserFactory browsers;
    TQuietServices services;
    std::unique_ptr<TWebPane> pane;
};

} // namespace

RILO_RENDER("main-window-web")
{
    PrepareEngine();
    const TPortalFiles files;
    {
        TWebWindow window(files);
        window.pane->imbFirstPageClick();
        window.WaitForHome();
        shots.Shot(u"welcome"_s, window.form);
    }
    {
        TWebWindow window(files);
        // As the login's roster opens it: the portal's home page in the home tab.
        window.pane->OpenWebPane(files.Url(u"home.html"_s));
        window.WaitForHome();
        shots.Shot(u"portal-home"_s, window.form);
    }
    {
        // Wide enough for both run-time tabs beside the close button.
        TWebWindow window(files, 1000);
        window.pane->CreateRunTimeTab(u"registbtn"_s);
        window.pane->btnWebHelpClick();
        Pump([&] { return window.pane->Browser(TWebPane::kCustom)
                       && !window.pane->Browser(TWebPane::kCustom)->Title().isEmpty(); });
        shots.Shot(u"run-time-tabs"_s, window.form);
    }
}

RILO_RENDER("web-page-window")
{
    PrepareEngine();
    QTemporaryDir folder;
    TWebEngineBrowserFactory browsers;
    std::unique_ptr<TfrmBrowser> window(TfrmBrowser::OpenPage(browsers, folder.path() + u'/', u"RILO系统广播"_s,
        u"&lt;html&gt;&lt;body style=&quot;font-family: sans-serif&quot;&gt;&lt;h3&gt;系统维护通知&lt;/h3&gt;"
        "&lt;p&gt;本周六 &lt;b&gt;02:00 至 04:00&lt;/b&gt; 服务器维护，届时可能无法登录。&lt;/p&gt;"
        "&lt;/body&gt;&lt;/html&gt;"_s,
        true, u"318"_s, u"482"_s, u"40"_s, u"40"_s));
    if (!window->WebBrowser1)
        return; // the engine cannot run here: said on the terminal
    bool loaded = false;
    window->WebBrowser1->OnDocumentComplete = [&loaded](const QUrl&) { loaded = true; };
    Pump([&] { return loaded; });
    shots.Shot(u"broadcast"_s, *window);
}
