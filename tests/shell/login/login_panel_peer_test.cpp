// The login panel against the test Prosody, directly and through each kind of proxy the rig
// starts, and the proxy test against the same proxies.

#include "login_fixture.h"

#include "core/event_names.h"
#include "shell/login/proxy_test.h"
#include "shell/preferences/proxy_settings_page.h"

#include "prosody_server.h"
#include "proxy_servers.h"
#include "support/prosody_fixture.h"

#include <QCheckBox>
#include <QPushButton>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// Nine digits and eight characters get past the panel's own checks, which refuse a shorter account
// and a password outside 6 to 18 characters. The outcome of a login with them is therefore the
// server's answer.
constexpr char kAccount[] = "100001001";
constexpr char kPassword[] = "demo1001";

class LoginPanelPeerTest : public LoginPanelTest {
protected:
    void SetUp() override
    {
        LoginPanelTest::SetUp();
        server.AddAccount(kAccount, kPassword);
    }

    TfrmLogin& ShowServerPanel() { return ShowPanelFor(Q(server.Host())); }

    // The login ended one way or the other.
    bool WaitForOutcome()
    {
        // Returns true on whichever of the three events comes first, so the caller has to check
        // which one it was. The list of events grows over the whole test: a second login needs it
        // cleared first, or the wait ends at once on the old outcome.
        return PumpUntil([&] {
            return events.contains(EventSessionAuthenticated) || events.contains(EventSessionAuthError)
                || events.contains(EventSessionDisconnected);
        });
    }

    // The proxy chosen in network-settings mode by keys, with its address and credentials
    // typed.
    static void TypeProxy(TfrmLogin& panel, int position, const peers::ProxyProcess* proxy, const std::string& user,
        const std::string& password, const std::string& host = {}, uint16_t port = 0)
    {
        // A click toggles the mode, so it is made only when the settings are closed; the proxy
        // test calls this repeatedly on one open panel.
        if (!panel.NetworkMode())
            Click(*panel.lblNetworkSet);
        // The keys only move down. The position has to be an entry at or below the current one: a
        // higher entry would leave the old choice in place, and one past the end of the list would
        // never be reached.
        while (panel.cboSocksType->currentIndex() < position)
            SendKey(*panel.cboSocksType, Qt::Key_Down);
        panel.txtSocksHost->clear();
        // Without a proxy process the address comes from host and port, as for the SOCKS 4 proxy.
        TypeText(*panel.txtSocksHost, Q(proxy ? proxy->Host() : host));
        panel.txtSocksPort->clear();
        TypeText(*panel.txtSocksPort, QString::number(proxy ? proxy->Port() : port));
        // Choosing an entry has already checked the box where the protocol takes credentials.
        // SOCKS 5 without a user is checked but should not be, true against false, so the label is
        // clicked; with a user both sides are true and the box stays. For SOCKS 4 the box is
        // disabled and left alone.
        if (panel.chkSocksAuth->isChecked() != !user.empty() && panel.chkSocksAuth->isEnabled())
            Click(*panel.lblAuth);
        panel.txtSocksUsername->clear();
        panel.txtSocksPassword->clear();
        if (!user.empty()) {
            TypeText(*panel.txtSocksUsername, Q(user));
            TypeText(*panel.txtSocksPassword, Q(password));
        }
    }

    // A new server for each test. It outlives TearDown, so the session can still disconnect from
    // it in an orderly way.
    peers::ProsodyServer server;
};

TEST_F(LoginPanelPeerTest, GoodLoginShowsTheLoggingInPanelUntilAuthenticated)
{
    TfrmLogin& panel = ShowServerPanel();
    TypeLogin(panel, QString::fromLatin1(kAccount), QString::fromLatin1(kPassword));
    PressEnter(*panel.txtPassword);
    // Checked before any wait: the key press itself puts up the logging-in panel, whatever the
    // server answers later.
    ASSERT_NE(panels->LoggingInPanel(), nullptr);
    EXPECT_TRUE(panels->LoggingInPanel()->isVisible());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_TRUE(events.contains(EventSessionAuthenticated)) << events.join(u' ').toStdString();
    EXPECT_TRUE(session->Authenticated());
    EXPECT_EQ(session->GetBareJid(), Q(server.Jid(kAccount)));
    EXPECT_FALSE(context.ProxyInUse);
    EXPECT_TRUE(Toasts().isEmpty());
    // Logged in: neither panel is left.
    EXPECT_EQ(panels->LoggingInPanel(), nullptr);
    EXPECT_EQ(panels->LoginForm(), nullptr);
    // The exact list also shows that a good login does not call StopConnecting.
    EXPECT_EQ(host->calls.Names(), (QStringList { u"SetLoginMenuEnabled"_s, u"Connect"_s, u"LoginPanelsClosed"_s }));
}

TEST_F(LoginPanelPeerTest, WrongPasswordIsRefusedByTheServer)
{
    TfrmLogin& panel = ShowServerPanel();
    // Fourteen characters, within the panel's own limits, so that the refusal can only come from
    // the server.
    TypeLogin(panel, QString::fromLatin1(kAccount), u"wrong-password"_s);
    Click(*panel.lblLogin);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_TRUE(events.contains(EventSessionAuthError)) << events.join(u' ').toStdString();
    EXPECT_FALSE(session->Authenticated());
    // The main window's reaction shows the login panel again: the logging-in panel goes.
    panels->ShowLoginForm();
    EXPECT_EQ(panels->LoggingInPanel(), nullptr);
    ASSERT_NE(panels->LoginForm(), nullptr);
    EXPECT_EQ(panels->LoginForm()->cboProfiles->currentText(), QString::fromLatin1(kAccount));
}

TEST_F(LoginPanelPeerTest, CancelWhileConnectingEndsTheAttemptAndShowsTheProfiles)
{
    TfrmLogin& panel = ShowServerPanel();
    TypeLogin(panel, QString::fromLatin1(kAccount), QString::fromLatin1(kPassword));
    PressEnter(*panel.txtPassword);
    // The attempt has to be under way at this point, or the cancel below would have nothing to
    // end.
    ASSERT_TRUE(session->Active());
    Click(*panels->LoggingInPanel()->labCancel);
    ASSERT_NE(panels->LoginForm(), nullptr);
    EXPECT_EQ(panels->LoginForm()->cboProfiles->currentText(), QString::fromLatin1(kAccount));
    // StopConnecting asks the session to disconnect, which is completed by the event loop; the
    // login form is back before that.
    ASSERT_TRUE(PumpUntil([&] { return !session->Active(); }));
    EXPECT_FALSE(session->Authenticated());
    // Showing the form with the same account again must not start a second attempt.
    EXPECT_EQ(host->calls.Count(u"Connect"_s), 1);
}

// Each entry of the list reaches the server through the proxy of that protocol: a wrong
// mapping would speak another protocol to the proxy, which refuses it.
TEST_F(LoginPanelPeerTest, LogsInThroughEachKindOfProxy)
{
    struct Case {
        const char* name;
        int position;
        int stored;
    };
    // The rows rise in list position, 1, 2, 2, 3, to suit TypeProxy, which moves only down the
    // list. The two SOCKS 5 rows differ in nothing but the name, which decides below whether the
    // proxy asks for a user.
    const Case cases[] = {
        { "SOCKS 4", ProxyListSocks4, ProxySocks4 },
        { "SOCKS 5", ProxyListSocks5, ProxySocks5 },
        { "SOCKS 5 with user name and password", ProxyListSocks5, ProxySocks5 },
        { "HTTP with user name and password", ProxyListHttp, ProxyHttpConnect },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At most one of these is started in each round. They are declared outside the branches so
        // that the proxy keeps running until the session has disconnected at the end of the round.
        std::unique_ptr<peers::Socks4Proxy> socks4;
        std::unique_ptr<peers::DanteProxy> dante;
        std::unique_ptr<peers::TinyProxy> tiny;
        TfrmLogin& panel = ShowServerPanel();
        TypeLogin(panel, QString::fromLatin1(kAccount), QString::fromLatin1(kPassword));
        if (c.position == ProxyListSocks4) {
            socks4 = std::make_unique<peers::Socks4Proxy>();
            TypeProxy(panel, c.position, nullptr, {}, {}, socks4->Host(), socks4->Port());
        } else if (c.position == ProxyListSocks5) {
            peers::DanteOptions options;
            // Taken from the text of the name: "SOCKS 5" gives false, "SOCKS 5 with user name and
            // password" gives true. Renaming a row can change what it tests.
            options.requireUser = std::string(c.name).find("user") != std::string::npos;
            dante = std::make_unique<peers::DanteProxy>(options);
            TypeProxy(panel, c.position, dante.get(), dante->User(), dante->Password());
        } else {
            tiny = std::make_unique<peers::TinyProxy>();
            TypeProxy(panel, c.position, tiny.get(), tiny->User(), tiny->Password());
        }
        PressEnter(*panel.txtPassword);
        ASSERT_TRUE(WaitForOutcome());
        EXPECT_TRUE(events.contains(EventSessionAuthenticated)) << events.join(u' ').toStdString();
        EXPECT_EQ(session->ActiveProfile()->SocksType, c.stored);
        EXPECT_TRUE(context.ProxyInUse);
        if (socks4) {
            // The request as the proxy received it proves that the connection went through it and
            // named the server as its target.
            const peers::Socks4Request request = socks4->WaitForRequest(1);
            EXPECT_EQ(request.address, server.Host());
            EXPECT_EQ(request.port, 80);
        }
        // The session has to be inactive before the next login, and the events are cleared only
        // after that wait, so that the disconnection of this round is not taken for the outcome of
        // the next.
        session->Disconnect();
        ASSERT_TRUE(PumpUntil([&] { return !session->Active(); }));
        events.clear();
        panels.reset();
    }
}

TEST_F(LoginPanelPeerTest, ProxyTestToastsSuccessAndFailure)
{
    struct Case {
        const char* name;
        int position;
        bool rightPassword;
        const char* toast;
    };
    const Case cases[] = {
        { "SOCKS 5 with the right password", ProxyListSocks5, true, "代理服务器连接成功！" },
        { "SOCKS 5 with a wrong password", ProxyListSocks5, false, "代理服务器连接失败！" },
        { "HTTP with the right password", ProxyListHttp, true, "代理服务器连接成功！" },
        { "HTTP with a wrong password", ProxyListHttp, false, "代理服务器连接失败！" },
    };
    // Both proxies and the one panel serve all four rows, so each row after the first also shows
    // that a test can follow a finished one.
    peers::DanteOptions options;
    options.requireUser = true;
    peers::DanteProxy dante(options);
    peers::TinyProxy tiny;
    TfrmLogin& panel = ShowServerPanel();
    // No profile is saved for this account: the proxy test works from the fields alone.
    panel.cboProfiles->setEditText(QString::fromLatin1(kAccount));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.calls.Clear();
        // The cast gives both arms of the conditional the common base type; the two proxy classes
        // could not be combined without it. The result is a reference, so no proxy is copied.
        const peers::ProxyProcess& proxy = c.position == ProxyListHttp ? static_cast<peers::ProxyProcess&>(tiny) : dante;
        const std::string user = c.position == ProxyListHttp ? tiny.User() : dante.User();
        const std::string password = c.position == ProxyListHttp ? tiny.Password() : dante.Password();
        // The right password with a letter added is wrong whatever the proxy's password is.
        TypeProxy(panel, c.position, &proxy, user, c.rightPassword ? password : password + "x");
        Click(*panel.lblproxytest);
        // Read before the event loop runs again, while the test is still going on: the same label
        // now serves to cancel it.
        EXPECT_EQ(panel.lblproxytest->text(), u"取消"_s);
        ASSERT_TRUE(PumpUntil([&] { return !panel.TestRunning(); }));
        EXPECT_EQ(Toasts(), QStringList { QString::fromUtf8(c.toast) });
        // The sound goes with success only; a failure has just its toast.
        EXPECT_EQ(ui.calls.Count(u"PlayNotifySound"_s), c.rightPassword ? 1 : 0);
        EXPECT_EQ(panel.lblproxytest->text(), u"测试"_s);
    }
}

TEST_F(LoginPanelPeerTest, SettingsPageTestsTheProxyOfTheActiveProfile)
{
    peers::DanteOptions options;
    options.requireUser = true;
    peers::DanteProxy dante(options);
    TJabberProfile& profile = SaveProfile(QString::fromLatin1(kAccount), QString::fromLatin1(kPassword), true);
    profile.Host = Q(server.Host());
    profile.SocksType = ProxySocks5;
    profile.SocksHost = Q(dante.Host());
    profile.SocksPort = dante.Port();
    profile.SocksAuth = true;
    profile.SocksUsername = Q(dante.User());
    // A wrong password is stored first, so that the first test fails with the profile's values and
    // the second can succeed only through the value typed into the page.
    profile.SocksPassword = Q(dante.Password()) + u'x';
    // The page asks for the profile through this function and sees the values set above, although
    // they were changed after the profile was saved to the file.
    TProxySettingsPage page(session->Prefs(), context, [&] { return &profile; });
    page.LoadNetwork();
    EXPECT_EQ(page.cboSocksType->currentIndex(), ProxyListSocks5);
    // The proxy's address is the built-in default host: a proxy in use shows it as stored.
    EXPECT_EQ(page.txtSocksHost->text(), Q(dante.Host()));

    Click(*page.btnTest);
    ASSERT_TRUE(PumpUntil([&] { return !page.TestRunning(); }));
    EXPECT_EQ(Toasts(), QStringList { u"代理服务器连接失败！"_s });

    ui.calls.Clear();
    // This changes the field alone; the profile still holds the wrong password until the button is
    // clicked.
    page.txtSocksPassword->setText(Q(dante.Password()));
    Click(*page.btnTest);
    EXPECT_EQ(page.btnTest->text(), u"取消"_s);
    ASSERT_TRUE(PumpUntil([&] { return !page.TestRunning(); }));
    EXPECT_EQ(Toasts(), QStringList { u"代理服务器连接成功！"_s });
    EXPECT_EQ(page.btnTest->text(), u"测试"_s);
    // The entered values are in the profile from the test on.
    EXPECT_EQ(profile.SocksPassword, Q(dante.Password()));
}

} // namespace
} // namespace rilo::test
