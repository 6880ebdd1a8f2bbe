// The reconnect and proxy page on its own: what it shows of the preferences and the profile,
// what it stores, its checks, keys, spin buttons and the test's cancel.

#include "shell/login/login_fixture.h"

#include "shell/preferences/proxy_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// The page works on a profile saved through the login fixture and gets it through a callback. The
// two counters record how often it reports a change or asks to be brought to the front.
class ProxySettingsPageTest : public LoginPanelTest {
protected:
    // A click on the box's indicator.
    static void ClickBox(QCheckBox& box)
    {
        // Six pixels from the left at half height falls on the indicator. A checkbox toggles on
        // release, so both events are needed.
        SendMouse(box, QEvent::MouseButtonPress, QPointF(6, box.height() / 2.0));
        SendMouse(box, QEvent::MouseButtonRelease, QPointF(6, box.height() / 2.0));
    }

    void SetUp() override
    {
        LoginPanelTest::SetUp();
        // Only points at the profile that SaveProfile returned by reference; the fixture neither
        // owns nor deletes it.
        profile = &SaveProfile(u"100001001"_s, u"secret"_s, true);
        page = std::make_unique<TProxySettingsPage>(session->Prefs(), context, [this] { return profile; });
        page->OnChanged = [this] { ++changes; };
        page->OnShowPage = [this] { ++pageShown; };
    }
    void TearDown() override
    {
        // The page was built on the session's preferences and the context, so it goes before the
        // base fixture takes those down. Left to the destructor, it would outlive TearDown.
        page.reset();
        LoginPanelTest::TearDown();
    }

    TJabberProfile* profile = nullptr;
    std::unique_ptr<TProxySettingsPage> page;
    int changes = 0;
    int pageShown = 0;
};

TEST_F(ProxySettingsPageTest, ShowsTheReconnectValuesWithTheirDefaults)
{
    struct Case {
        int tries;
        int time;
        QString triesShown;
        QString timeShown;
    };
    // A number of tries of zero or below falls back to 3, so -2 shows as 3. A waiting time of zero
    // is a valid value and is shown as it is.
    const Case cases[] = {
        { 0, 0, u"3"_s, u"0"_s },
        { -2, 15, u"3"_s, u"15"_s },
        { 7, 0, u"7"_s, u"0"_s },
    };
    page->LoadNetwork();
    EXPECT_EQ(page->txtReconnectTries->text(), u"3"_s); // none stored
    for (const Case& c : cases) {
        session->Prefs().SetInt(u"recon_tries"_s, c.tries);
        session->Prefs().SetInt(u"recon_time"_s, c.time);
        page->LoadNetwork();
        EXPECT_EQ(page->txtReconnectTries->text(), c.triesShown) << c.tries;
        EXPECT_EQ(page->txtReconnectTime->text(), c.timeShown) << c.time;
    }
}

TEST_F(ProxySettingsPageTest, ShowsTheProfilesProxyByTheMeaningOfItsStoredCode)
{
    struct Case {
        int stored;
        int shown;
        bool passwordEnabled;
    };
    // SOCKS 4A has no entry in the list and so shows no selection, -1. The test button needs a row
    // above 0, which rules out both that and no proxy. Only SOCKS 5 and HTTP take a password.
    const Case cases[] = {
        { ProxyNone, 0, false },
        { ProxySocks4, 1, false },
        { ProxySocks4A, -1, false },
        { ProxySocks5, 2, true },
        { ProxyHttpConnect, 3, true },
    };
    // Stays on for every row, so a disabled password field can only come from the proxy type.
    profile->SocksAuth = true;
    for (const Case& c : cases) {
        profile->SocksType = TJabberProxyType(c.stored);
        profile->SocksHost = u"127.0.0.1"_s;
        profile->SocksPort = 80;
        // Set again in each round because LoadNetwork itself puts the profile back to a plain
        // socket connection.
        profile->ConnectionType = ConnectionHttpPolling;
        page->LoadNetwork();
        EXPECT_EQ(page->cboSocksType->currentIndex(), c.shown) << c.stored;
        EXPECT_EQ(page->txtSocksPassword->isEnabled(), c.passwordEnabled) << c.stored;
        EXPECT_EQ(page->btnTest->isEnabled(), c.shown > 0) << c.stored;
        // Without a proxy the stored host is not shown, while the port still is.
        EXPECT_EQ(page->txtSocksHost->text(), c.stored == ProxyNone ? QString() : u"127.0.0.1"_s) << c.stored;
        EXPECT_EQ(page->txtSocksPort->text(), u"80"_s);
        EXPECT_EQ(profile->ConnectionType, ConnectionSocket);
    }
    // The loop ended on the HTTP type, so the host is shown here. A port of 0 counts as not set
    // and leaves the field empty.
    profile->SocksHost = u"10.0.0.3"_s;
    profile->SocksPort = 0;
    page->LoadNetwork();
    EXPECT_EQ(page->txtSocksHost->text(), u"10.0.0.3"_s);
    EXPECT_TRUE(page->txtSocksPort->text().isEmpty());
}

TEST_F(ProxySettingsPageTest, SavesTheStreamsCodeOfTheChosenEntryAndProxyInUse)
{
    page->LoadNetwork();
    // Rows and stored codes are numbered differently, so saving has to translate: the HTTP row
    // becomes ProxyHttpConnect. The change handler is called by hand after the row is set from
    // code.
    page->cboSocksType->setCurrentIndex(ProxyListHttp);
    page->cboSocksTypeChange();
    page->txtSocksHost->setText(u"10.0.0.4"_s);
    page->txtSocksPort->setText(u"3128"_s);
    page->txtSocksUsername->setText(u"user"_s);
    page->txtSocksPassword->setText(u"pass"_s);
    page->txtReconnectTries->setText(u"12"_s);
    page->txtReconnectTime->setText(u"30"_s);
    page->SaveNetwork();
    EXPECT_EQ(profile->SocksType, ProxyHttpConnect);
    EXPECT_EQ(profile->SocksHost, u"10.0.0.4"_s);
    EXPECT_EQ(profile->SocksPort, 3128);
    EXPECT_TRUE(profile->SocksAuth);
    EXPECT_EQ(profile->SocksUsername, u"user"_s);
    EXPECT_EQ(profile->SocksPassword, u"pass"_s);
    EXPECT_TRUE(context.ProxyInUse);
    EXPECT_EQ(session->Prefs().GetInt(u"recon_tries"_s), 12);
    EXPECT_EQ(session->Prefs().GetInt(u"recon_time"_s), 30);
    // Only asks for some report, because the number of them depends on how many fields were
    // edited.
    EXPECT_GT(changes, 0);

    // A SOCKS 4A profile that no entry names keeps its code when saved untouched.
    profile->SocksType = ProxySocks4A;
    // Loading leaves the list without a selection. Saving must read that as unchanged; taking it
    // for no proxy would wipe the stored type and clear ProxyInUse.
    page->LoadNetwork();
    page->SaveNetwork();
    EXPECT_EQ(profile->SocksType, ProxySocks4A);
    EXPECT_TRUE(context.ProxyInUse);

    page->cboSocksType->setCurrentIndex(ProxyListNone);
    page->cboSocksTypeChange();
    page->SaveNetwork();
    EXPECT_EQ(profile->SocksType, ProxyNone);
    EXPECT_FALSE(context.ProxyInUse);
}

TEST_F(ProxySettingsPageTest, RefusesIncompleteOrMalformedProxies)
{
    struct Case {
        int position;
        QString host;
        QString port;
        QString toast; // empty: accepted
    };
    const Case cases[] = {
        { 2, u""_s, u"1080"_s, u"请输入主机地址！"_s },
        { 2, u"10.0.0.1"_s, u""_s, u"请输入端口号！"_s },
        { 0, u""_s, u""_s, u""_s },
        { 0, u"garbage"_s, u""_s, u""_s },
        { 1, u"10.0.0.256"_s, u"1080"_s, u"请输入正确的地址格式：255.255.255.255！"_s },
        { 1, u"10.0.0"_s, u"1080"_s, u"请输入正确的地址格式：255.255.255.255！"_s },
        { 1, u"10.0.0."_s, u"1080"_s, u"请输入正确的地址格式：255.255.255.255！"_s },
        { 1, u"10..0.1"_s, u"1080"_s, u"请输入正确的地址格式：255.255.255.255！"_s },
        { 1, u"10.0.0.1.5"_s, u"1080"_s, u"请输入正确的地址格式：255.255.255.255！"_s },
        { 3, u"10.0.0.255"_s, u"8080"_s, u""_s },
    };
    for (const Case& c : cases) {
        ui.calls.Clear();
        pageShown = 0;
        page->cboSocksType->setCurrentIndex(c.position);
        page->txtSocksHost->setText(c.host);
        page->txtSocksPort->setText(c.port);
        // ValidateProxy returns true when it has found a problem, not when the entries are good,
        // hence the negation.
        EXPECT_EQ(page->ValidateProxy(), !c.toast.isEmpty()) << c.host.toStdString();
        EXPECT_EQ(Toasts(), c.toast.isEmpty() ? QStringList() : QStringList { c.toast }) << c.host.toStdString();
        // A refusal asks once for the page to be shown, so the user sees the field the message
        // speaks of.
        EXPECT_EQ(pageShown, c.toast.isEmpty() ? 0 : 1);
    }
}

TEST_F(ProxySettingsPageTest, Socks4LeavesNoCredentialsEvenWithTheBoxChecked)
{
    page->cboSocksType->setCurrentIndex(ProxyListSocks5);
    page->cboSocksTypeChange();
    // Choosing SOCKS 5 ticks the box by itself; the two clicks below then switch the credentials
    // off and on again.
    EXPECT_TRUE(page->chkSocksAuth->isChecked());
    EXPECT_TRUE(page->txtSocksPassword->isEnabled());
    ClickBox(*page->chkSocksAuth);
    EXPECT_FALSE(page->txtSocksUsername->isEnabled());
    ClickBox(*page->chkSocksAuth);
    EXPECT_TRUE(page->txtSocksUsername->isEnabled());
    page->cboSocksType->setCurrentIndex(ProxyListSocks4);
    page->cboSocksTypeChange();
    // The box was ticked last, yet SOCKS 4 disables it together with both credential fields. The
    // host stays editable.
    EXPECT_FALSE(page->chkSocksAuth->isEnabled());
    EXPECT_FALSE(page->txtSocksUsername->isEnabled());
    EXPECT_FALSE(page->txtSocksPassword->isEnabled());
    EXPECT_TRUE(page->txtSocksHost->isEnabled());
}

TEST_F(ProxySettingsPageTest, FieldsTakeOnlyTheirKeysAndSpinWithinLimits)
{
    page->txtReconnectTries->clear();
    // Keys that do not belong are dropped one by one, not the whole input: "1a2-" leaves 12. The
    // host also takes dots, the port digits only.
    TypeText(*page->txtReconnectTries, u"1a2-"_s);
    EXPECT_EQ(page->txtReconnectTries->text(), u"12"_s);
    // A disabled field ignores the keyboard, and no proxy type has been chosen here that would
    // enable it.
    page->txtSocksHost->setEnabled(true);
    TypeText(*page->txtSocksHost, u"10.x0.0 .1"_s);
    EXPECT_EQ(page->txtSocksHost->text(), u"10.0.0.1"_s);
    page->txtSocksPort->setEnabled(true);
    TypeText(*page->txtSocksPort, u"8.0"_s);
    EXPECT_EQ(page->txtSocksPort->text(), u"80"_s);

    page->txtReconnectTries->setText(u"998"_s);
    // A step that moves the value is a change the dialog's Apply button follows.
    int changes = 0;
    // Replaces the fixture's handler, so that only the steps from here on are counted.
    page->OnChanged = [&changes] { ++changes; };
    Click(*page->sbReConnectUp);
    EXPECT_EQ(changes, 1);
    // The value is already at the limit of 999, so this click moves nothing and reports nothing.
    Click(*page->sbReConnectUp);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page->txtReconnectTries->text(), u"999"_s);
    page->txtReconnectTime->setText(u"1"_s);
    Click(*page->sbTimeDown);
    Click(*page->sbTimeDown);
    EXPECT_EQ(page->txtReconnectTime->text(), u"0"_s);
    Click(*page->sbTimeUp);
    EXPECT_EQ(page->txtReconnectTime->text(), u"1"_s);
    // One report for 998 to 999, one for 1 to 0 and one for 0 to 1. The second click down at 0 and
    // the text set from code add none.
    EXPECT_EQ(changes, 3);
    page->txtReconnectTries->clear();
    // An empty field has no number to step from, so it stays empty and does not turn into 0 or a
    // default.
    Click(*page->sbReConnectDown);
    EXPECT_TRUE(page->txtReconnectTries->text().isEmpty());
    EXPECT_EQ(page->txtSocksPassword->echoMode(), QLineEdit::Password);
}

TEST_F(ProxySettingsPageTest, SecondTestClickCancelsWithTheFailureToast)
{
    // Takes connections but never answers, so the proxy test stays pending until it is cancelled.
    // With no port given, listen picks a free one.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(u"127.0.0.1"_s)));
    page->cboSocksType->setCurrentIndex(ProxyListSocks4);
    page->cboSocksTypeChange();
    page->txtSocksHost->setText(u"127.0.0.1"_s);
    page->txtSocksPort->setText(QString::number(silent.serverPort()));
    Click(*page->btnTest);
    EXPECT_EQ(page->btnTest->text(), u"取消"_s);
    // The entered values are in the profile from the click on.
    EXPECT_EQ(profile->SocksType, ProxySocks4);
    EXPECT_EQ(profile->SocksPort, silent.serverPort());
    // Waits for the connection to arrive, so that the second click cancels a test that is under
    // way and not one still starting.
    ASSERT_TRUE(PumpUntil([&] { return silent.hasPendingConnections(); }));
    Click(*page->btnTest);
    // The end of the test is awaited through the event loop; the toast and the button's caption
    // are checked only after it.
    ASSERT_TRUE(PumpUntil([&] { return !page->TestRunning(); }));
    EXPECT_EQ(Toasts(), QStringList { u"代理服务器连接失败！"_s });
    EXPECT_EQ(page->btnTest->text(), u"测试"_s);
}

} // namespace
} // namespace rilo::test
