// The login panel (normal and network-settings mode), the logging-in panel and the reconnect
// and proxy page.

#include "render_registry.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "platform/registry_store.h"
#include "shell/login/login_main_window.h"
#include "shell/login/login_panel.h"
#include "shell/login/login_panels.h"
#include "shell/login/logining_panel.h"
#include "shell/login/proxy_test.h"
#include "shell/main_window/main_form.h"
#include "shell/preferences/proxy_settings_page.h"
#include "text/language_strings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A host whose methods do nothing, so a click in a panel neither connects nor opens anything. The
// null parent leaves a panel made with it as a window of its own.
class TNoMainWindow : public rilo::TLoginHost {
public:
    QWidget* LoginPanelParent() override { return nullptr; }
    void SetLoginMenuEnabled(bool) override { }
    void Connect() override { }
    void StopConnecting() override { }
    void EnsureMinimumHeight(int) override { }
    void ShowRegistration() override { }
};

// A session with two saved accounts, its files in a folder of its own.
struct TLoginScene {
    TLoginScene()
    {
        // The table outlives a single scene, so it is loaded only when a known text still comes
        // back empty; later scenes use what is already there.
        if (rilo::LangStr("Login", "1001_fac").isEmpty())
            rilo::LoadLanguageStrings(QString(), 936);
        // The folder and the registry are set before the session is built on the context.
        context.SetProgramFolder(dir.path());
        context.Registry = &registry;
        session = std::make_unique<rilo::TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        for (const QString& account : { u"100001001"_s, u"100001002"_s }) {
            rilo::TJabberProfile* profile = session->Prefs().AddProfile(account);
            profile->Username = account;
        }
        // Only the first account gets a saved password and a proxy with a user. The network
        // pictures below depend on that; the second account keeps its defaults.
        rilo::TJabberProfile* first = session->Prefs().Profiles().Objects(0);
        first->SavePasswd = true;
        first->SetPassword(u"demo1001"_s);
        first->SocksType = rilo::ProxySocks5;
        first->SocksHost = u"10.0.0.8"_s;
        first->SocksPort = 1080;
        first->SocksAuth = true;
        first->SocksUsername = u"proxyuser"_s;
        first->SocksPassword = u"secret"_s;
    }

    QTemporaryDir dir;
    rilo::TSessionContext context;
    // Its path comes from dir, which therefore has to be declared above it. The initialiser runs
    // before the body of the constructor, which stores the address of the registry.
    rilo::TRegistryStore registry { dir.filePath(u"registry.ini"_s) };
    std::unique_ptr<rilo::TJabberSession> session;
    TNoMainWindow host;
};

} // namespace

RILO_RENDER("login")
{
    TLoginScene scene;
    // The function given to the panel answers with the loopback address whatever name it is asked
    // for.
    rilo::TfrmLogin panel(*scene.session, scene.host, [](const QString&) { return u"127.0.0.1"_s; }, {});
    panel.FillProfiles();
    shots.Shot(u"normal"_s, panel);
    // The click switches between the two modes: this one opens the network settings and the one
    // further down closes them again. The panel stands alone here, so its height is set by hand
    // for each mode, 500 and 447.
    panel.lblNetworkSetClick();
    panel.resize(201, 500);
    shots.Shot(u"network-settings"_s, panel);
    // The text is the beginning of both saved accounts but equal to neither.
    panel.cboProfiles->setEditText(u"10000"_s);
    panel.lblNetworkSetClick();
    panel.resize(201, 447);
    shots.Shot(u"typing-new-account"_s, panel);
}

RILO_RENDER("logging-in")
{
    TLoginScene scene;
    rilo::TfrmLogining panel(scene.session->Prefs(), {});
    shots.Shot(u"connecting"_s, panel);
}

RILO_RENDER("options-network")
{
    TLoginScene scene;
    rilo::TJabberProfile* profile = scene.session->Prefs().Profiles().Objects(0);
    // The page asks for the profile through this function. The pointer in it belongs to the
    // session's preferences, so the scene has to outlive the page.
    rilo::TProxySettingsPage page(scene.session->Prefs(), scene.context, [profile] { return profile; });
    page.LoadNetwork();
    shots.Shot(u"socks5-with-user"_s, page);
    page.cboSocksType->setCurrentIndex(rilo::ProxyListNone);
    // The handler is called directly, so the page follows the new choice whichever signal it is
    // connected to.
    page.cboSocksTypeChange();
    shots.Shot(u"no-proxy"_s, page);
}

RILO_RENDER("main-window-login")
{
    TLoginScene scene;
    rilo::TfrmRiloMain form;
    auto* host = new rilo::TMainWindowLoginHost(form, {});
    rilo::TLoginPanels panels(*scene.session, *host, [](const QString&) { return u"127.0.0.1"_s; });
    // The login form has to be shown before LoginForm() is used below.
    panels.ShowLoginForm();
    shots.Shot(u"logged-out"_s, form);
    panels.LoginForm()->lblNetworkSetClick();
    shots.Shot(u"network-settings"_s, form);
    // The normal mode is restored before the login button's handler is called, so the last picture
    // does not start from the network settings.
    panels.LoginForm()->lblNetworkSetClick();
    panels.LoginForm()->ImageButton1Click();
    shots.Shot(u"logging-in"_s, form);
}
