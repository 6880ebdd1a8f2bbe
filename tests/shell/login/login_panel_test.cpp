/*
 * Checks the login panel without a server: first the plain functions that map proxy codes, enable
 * fields and recognise addresses, then the panel itself, driven by keys, clicks and direct changes
 * of its fields. A login runs from the panel's checks through the lookup of the server and the
 * storing of the profile to the host's Connect, where it stops because the session is kept from
 * connecting. What happened is read from the toasts, the host's recorded calls and the session's
 * profiles, so tests that try several entries clear the records between them.
 */
#include "login_fixture.h"

#include "core/xml_tag.h"
#include "shell/login/proxy_test.h"
#include "shell/startup/client_fixture.h"
#include "support/log_capture.h"
#include "support/skin_name_cases.h"
#include "support/test_files.h"
#include "ui/image_button.h"
#include "ui/panel_label.h"
#include "ui/public_function_xml.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <tuple>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

// ---- the proxy list and its rules ----

TEST(ProxyListTest, MapsStoredCodesToTheEntriesNamingTheirProtocolAndBack)
{
    struct Case {
        int code;
        int position;
    };
    const Case cases[] = {
        { ProxyNone, 0 },
        { ProxySocks4, 1 },
        { ProxySocks5, 2 },
        { ProxyHttpConnect, 3 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProxyListPositionOf(c.code), c.position) << c.code;
        // The second argument is the code to keep when the position names none. 99 belongs to no
        // row, so it would show up if a listed position were not recognised.
        EXPECT_EQ(SocksTypeOfPosition(c.position, 99), c.code) << c.position;
        EXPECT_TRUE(ProxyListItems().at(c.position).contains(
            c.code == ProxySocks5 ? u"SOCKS 5"_s : c.code == ProxyHttpConnect ? u"http"_s : u"代理"_s));
    }
    // No entry names SOCKS 4A or a foreign code: none is shown and the stored code stays.
    for (int code : { int(ProxySocks4A), 7, -1 }) {
        // Position -1 means that no entry is selected. Turning it back with the stored code as the
        // fallback returns that code, so opening and closing the settings does not lose it.
        EXPECT_EQ(ProxyListPositionOf(code), -1) << code;
        EXPECT_EQ(SocksTypeOfPosition(-1, code), code);
    }
}

TEST(ProxyListTest, EnablesTheFieldsTheChosenProtocolUses)
{
    // type position, auth clicked to → host/port, auth box, user name, password
    using Row = std::tuple<int, bool, bool, bool, bool, bool>;
    // Within a protocol that takes credentials only the user name and password follow the box:
    // with entry 2 the host, the port and the box itself stay enabled when it is unchecked, so it
    // can be checked again.
    const Row rows[] = {
        { 0, true, false, false, false, false },
        { 1, true, true, false, false, false }, // SOCKS 4 carries no password, even with the box checked
        { 2, true, true, true, true, true },
        { 2, false, true, true, false, false },
        { 3, true, true, true, true, true },
        { 3, false, true, true, false, false },
    };
    for (const auto& [position, auth, hostPort, authBox, user, password] : rows) {
        const TProxyFieldStates states = ProxyFieldsForAuth(position, auth);
        EXPECT_EQ(states.HostAndPort, hostPort) << position;
        // The test button has no column of its own: it is enabled exactly when host and port are.
        EXPECT_EQ(states.Test, hostPort) << position;
        EXPECT_EQ(states.AuthBox, authBox) << position;
        EXPECT_EQ(states.UserName, user) << position << auth;
        EXPECT_EQ(states.Password, password) << position << auth;
    }
    // Choosing an entry checks the box wherever the protocol takes credentials.
    EXPECT_FALSE(ProxyFieldsForType(1).AuthChecked);
    EXPECT_TRUE(ProxyFieldsForType(2).AuthChecked);
    EXPECT_TRUE(ProxyFieldsForType(3).Password);
}

TEST(ProxyListTest, AcceptsOnlyFourDecimalNumbersUpTo255)
{
    for (const QString& good : { u"0.0.0.0"_s, u"127.0.0.1"_s, u"255.255.255.255"_s })
        EXPECT_TRUE(IsDottedIPv4(good)) << good.toStdString();
    // Counting dots or reading numbers is not enough: "1.2.3." and "1..3.4" have three dots but an
    // empty part, while "+4" and "0004" both have the value 4 but are not one to three plain
    // digits.
    for (const QString& bad : { u"1.2.3.256"_s, u"1.2.3"_s, u"1.2.3."_s, u"1..3.4"_s, u"1.2.3.4.5"_s, u"a.b.c.d"_s,
             u"1.2.3.+4"_s, u""_s, u"1.2.3.0004"_s })
        EXPECT_FALSE(IsDottedIPv4(bad)) << bad.toStdString();
}

// ---- the login panel ----

class LoginPanelRulesTest : public LoginPanelTest {
protected:
    void SetUp() override
    {
        LoginPanelTest::SetUp();
        // Connect is recorded but not passed on to the session, so no test of this class waits for
        // a network login.
        host->connectSession = false;
    }

    // The panel in network-settings mode with the proxy entry chosen and the address of a
    // listener that takes the connection and never answers the handshake.
    TfrmLogin& PanelWithSilentProxy(QTcpServer& silent, int position)
    {
        // No port is given, so the system picks a free one, and serverPort() can be read only
        // after this call. The listener belongs to the caller because it has to stay open while
        // the proxy test runs.
        EXPECT_TRUE(silent.listen(QHostAddress(u"127.0.0.1"_s)));
        TfrmLogin& panel = ShowPanelFor(QString());
        Click(*panel.lblNetworkSet);
        panel.cboSocksType->setCurrentIndex(position);
        // Applies the rules for the chosen entry, which enable the fields and check the box. Tests
        // that choose with the arrow keys get this without the call.
        panel.cboSocksTypeChange();
        panel.txtSocksHost->setText(u"127.0.0.1"_s);
        panel.txtSocksPort->setText(QString::number(silent.serverPort()));
        return panel;
    }
};

TEST_F(LoginPanelRulesTest, RefusesBadAccountsAndPasswordsWithTheirToasts)
{
    struct Case {
        QString account;
        QString password;
        QString toast;
        QString passwordAfter;
    };
    // Each row breaks one rule and meets those checked before it. "1000@1001" has nine characters,
    // so its length is not the reason, and three blanks count as an empty password. The last
    // password has 19 letters and is cut to 18, ending in r; in the other rows the password stays
    // as entered.
    const Case cases[] = {
        { u""_s, u"secret"_s, u"帐号不能为空！"_s, u"secret"_s },
        { u"100001001"_s, u"   "_s, u"密码不能为空！"_s, u"   "_s },
        { u"1000@1001"_s, u"secret"_s, u"用户名中不能包含“@”！"_s, u"secret"_s },
        { u"10000100"_s, u"secret"_s, u"帐号不足9位数字，请输入！"_s, u"secret"_s },
        { u"100001001"_s, u"abcdefghijklmnopqrs"_s, u"密码只能输入6~18位字符！"_s, u"abcdefghijklmnopqr"_s },
    };
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    for (const Case& c : cases) {
        ui.calls.Clear();
        host->calls.Clear();
        // Setting the text from code passes by the key filter of the field, which is how the "@"
        // gets in.
        panel.cboProfiles->setEditText(c.account);
        panel.txtPassword->setText(c.password);
        PressEnter(*panel.txtPassword);
        EXPECT_EQ(Toasts(), QStringList { c.toast }) << c.account.toStdString();
        EXPECT_EQ(panel.txtPassword->text(), c.passwordAfter);
        // The menu call comes even for a refused login; what must not follow it is Connect.
        EXPECT_EQ(host->calls.Names(), QStringList { u"SetLoginMenuEnabled"_s });
        EXPECT_EQ(panels->LoginForm(), &panel);
        // A refused entry must not leave a profile behind, or it would appear in the list at the
        // next start.
        EXPECT_EQ(session->Prefs().Profiles().Count(), 0);
    }
}

TEST_F(LoginPanelRulesTest, AccountFieldTakesOnlyDigitsFromTheKeyboard)
{
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    // The digits of this text in their order are 1, 0, 0, 0, 0, 1, 0, 0, 1; everything between
    // them is dropped key by key.
    TypeText(*panel.cboProfiles->lineEdit(), u"10a0 0@0-1.0x01"_s);
    EXPECT_EQ(panel.cboProfiles->currentText(), u"100001001"_s);
    // Backspace arrives with a control character as its text. The filter has to let it through
    // although it is no digit, or the field could not be corrected.
    SendKey(*panel.cboProfiles->lineEdit(), Qt::Key_Backspace, u"\b"_s);
    EXPECT_EQ(panel.cboProfiles->currentText(), u"10000100"_s);
    EXPECT_EQ(panel.txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(panel.txtSocksPassword->echoMode(), QLineEdit::Password);
}

TEST_F(LoginPanelRulesTest, NewAccountWithBlanksBecomesTheActiveProfileAndConnects)
{
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    QGuiApplication::clipboard()->setText(u" 100 001 001 "_s);
    // Ctrl+V also carries a control character and must pass the filter. The pasted text does not
    // come as single keys, so its blanks are removed separately.
    SendKey(*panel.cboProfiles->lineEdit(), Qt::Key_V, u"\x16"_s, Qt::ControlModifier);
    EXPECT_EQ(panel.cboProfiles->currentText(), u"100001001"_s);
    TypeText(*panel.txtPassword, u"secret"_s);
    Click(*panel.lblSavePw);
    PressEnter(*panel.txtPassword);

    EXPECT_TRUE(Toasts().isEmpty()) << Toasts().join(u'|').toStdString();
    const auto& profiles = session->Prefs().Profiles();
    ASSERT_EQ(profiles.Count(), 1);
    EXPECT_EQ(profiles.Strings(0), u"100001001"_s);
    TJabberProfile* profile = profiles.Objects(0);
    EXPECT_EQ(session->ActiveProfile(), profile);
    EXPECT_EQ(profile->Username, u"100001001"_s);
    // The lookup's answer goes into both Server and Host.
    EXPECT_EQ(profile->Server, u"127.0.0.9"_s);
    EXPECT_EQ(profile->Host, u"127.0.0.9"_s);
    EXPECT_EQ(profile->GetPassword(), u"secret"_s);
    EXPECT_TRUE(profile->SavePasswd);
    // The active profile is stored as its index in the list, 0 for the first.
    EXPECT_EQ(session->Prefs().GetInt(u"profile_active"_s), 0);
    EXPECT_EQ(host->calls.Names(), (QStringList { u"SetLoginMenuEnabled"_s, u"Connect"_s }));
    // The logging-in panel takes the place of the login panel.
    PumpUntil([&] { return panels->LoginForm() == nullptr; });
    ASSERT_NE(panels->LoggingInPanel(), nullptr);
    EXPECT_EQ(panels->LoggingInPanel()->parentWidget(), &host->window);
    EXPECT_TRUE(panels->LoggingInPanel()->isVisible());

    // The saved file holds the profile for the next start.
    session->Prefs().LoadProfiles();
    EXPECT_EQ(session->Prefs().Profiles().IndexOf(u"100001001"_s), 0);
}

TEST_F(LoginPanelRulesTest, ClosingThePanelForALoginSavesItsPlace)
{
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    // The panel fills the window only after the event loop has run; the place read before that
    // would not be the one saved at closing.
    PumpUntil([&] { return panel.geometry() == host->window.rect(); });
    const QRect place = panel.geometry();
    // An empty rectangle would make the comparisons below say nothing about a real place.
    ASSERT_FALSE(place.isEmpty());
    // A refused login leaves the panel where it is, unsaved.
    TypeLogin(panel, u"1000"_s, u"secret"_s);
    PressEnter(*panel.txtPassword);
    EXPECT_EQ(session->Prefs().Root().SelectFirstByPath(u"/Rilo/positions/Rilo_TfrmLogin"_s), nullptr);

    TypeLogin(panel, u"100001001"_s, u"secret"_s);
    PressEnter(*panel.txtPassword);
    // The form is removed through the event loop after the login, and the file is read only once
    // it is gone.
    ASSERT_TRUE(PumpUntil([&] { return panels->LoginForm() == nullptr; }));

    // In the file, as the next start reads it.
    const std::unique_ptr<TXMLTag> saved = LoadXmlFile(session->Prefs().FileName());
    ASSERT_NE(saved, nullptr);
    const TXMLTag* position = saved->SelectFirstByPath(u"/Rilo/positions/Rilo_TfrmLogin"_s);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->GetAttr(u"left"_s), QString::number(place.left()));
    EXPECT_EQ(position->GetAttr(u"top"_s), QString::number(place.top()));
    EXPECT_EQ(position->GetAttr(u"width"_s), QString::number(place.width()));
    EXPECT_EQ(position->GetAttr(u"height"_s), QString::number(place.height()));
    // The panel has no frame of its own, so the inner height equals the full height.
    EXPECT_EQ(position->GetAttr(u"clientheight"_s), QString::number(place.height()));
}

// A login whose profile cannot be stored does not start, and the user is told why; the
// profile stays for the run, and the same login goes once the file can be written.
TEST_F(LoginPanelRulesTest, ALoginWhosePreferencesCannotBeWrittenTellsTheUserWhy)
{
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    // From here on saving the preferences fails, although the profile can still be added in
    // memory.
    ASSERT_TRUE(BlockFileWrites(session->Prefs().FileName()));
    LogCapture log;
    TypeLogin(panel, u"100001001"_s, u"secret"_s);

    // The key press runs the login inside Qt's event handling, which an exception must not leave;
    // the failure has to end as a toast and a log line.
    EXPECT_NO_THROW(PressEnter(*panel.txtPassword));

    EXPECT_EQ(Toasts(), QStringList { u"无法保存设置，请检查数据文件夹是否可写。"_s });
    EXPECT_TRUE(log.Contains(u"cannot write the preferences file"_s));
    EXPECT_EQ(host->calls.Names(), QStringList { u"SetLoginMenuEnabled"_s });
    EXPECT_EQ(panels->LoginForm(), &panel);
    EXPECT_EQ(session->Prefs().Profiles().IndexOf(u"100001001"_s), 0);
    // The profile is in the list but not active: it becomes the active one only when it could be
    // stored.
    EXPECT_EQ(session->ActiveProfile(), nullptr);

    ui.calls.Clear();
    // The file name is removed as a folder, since that is what blocks the writing. The next save
    // can then create the file.
    QDir(session->Prefs().FileName()).removeRecursively();
    PressEnter(*panel.txtPassword);
    EXPECT_TRUE(Toasts().isEmpty());
    EXPECT_EQ(host->calls.Count(u"Connect"_s), 1);
    // The second attempt finds the profile kept from the first by its name and does not add
    // another.
    EXPECT_EQ(session->Prefs().Profiles().Count(), 1);
}

TEST_F(LoginPanelRulesTest, AccountUnknownToTheConfigurationIsRefused)
{
    ProgramFolder program;
    context.SetProgramFolder(program.Path());
    ASSERT_TRUE(context.Config.LoadConfigLibrary());
    // Built without a lookup of the test's own, so the panels use their default one, which asks
    // the configuration loaded above. That is why ShowPanel is not used here.
    panels.emplace(*session, *host);
    panels->ShowLoginForm();
    TfrmLogin& panel = *panels->LoginForm();

    // Nine digits, so the panel's own checks pass and the refusal comes from the lookup.
    panel.cboProfiles->setEditText(u"199999999"_s);
    panel.txtPassword->setText(u"secret"_s);
    PressEnter(*panel.txtPassword);
    EXPECT_EQ(Toasts(), QStringList { u"该帐号不存在！"_s });
    EXPECT_EQ(host->calls.Names(), QStringList { u"SetLoginMenuEnabled"_s });
    EXPECT_EQ(session->ActiveProfile(), nullptr);

    // An account of a known group finds its server through the library.
    ui.calls.Clear();
    // Only the account changes; the password is still in the field from the refused attempt.
    panel.cboProfiles->setEditText(u"100001001"_s);
    PressEnter(*panel.txtPassword);
    EXPECT_TRUE(Toasts().isEmpty());
    ASSERT_NE(session->ActiveProfile(), nullptr);
    EXPECT_FALSE(session->ActiveProfile()->Server.isEmpty());
    EXPECT_EQ(host->calls.Count(u"Connect"_s), 1);
}

TEST_F(LoginPanelRulesTest, ChoosingASavedProfileFillsItsPasswordAndBoxes)
{
    // SaveProfile returns the profile held by the session, so a value set afterwards is seen by
    // the panel without another save.
    SaveProfile(u"100001001"_s, u"first1"_s, true).SaveInvisible = true;
    SaveProfile(u"100001002"_s, u"second2"_s, false);
    // Two profiles have the indexes 0 and 1, so 7 points past the end.
    session->Prefs().SetInt(u"profile_active"_s, 7);
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    // Beyond the list: the last profile.
    EXPECT_EQ(panel.cboProfiles->currentText(), u"100001002"_s);
    // This profile was given a password too, but without permission to save it, so the field stays
    // empty.
    EXPECT_TRUE(panel.txtPassword->text().isEmpty());
    EXPECT_FALSE(panel.chkSavePasswd->isChecked());

    panel.cboProfiles->setCurrentIndex(0);
    EXPECT_EQ(panel.txtPassword->text(), u"first1"_s);
    EXPECT_TRUE(panel.chkSavePasswd->isChecked());
    EXPECT_TRUE(panel.chkInvisible->isChecked());

    // Typing another account clears the boxes.
    SendKey(*panel.cboProfiles->lineEdit(), Qt::Key_Backspace, u"\b"_s);
    EXPECT_FALSE(panel.chkSavePasswd->isChecked());
    EXPECT_FALSE(panel.chkInvisible->isChecked());
}

TEST_F(LoginPanelRulesTest, InvisibleBoxesFollowEachOtherAndTheSession)
{
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    // A click on the label works like one on its box and reaches the session at once, before any
    // login.
    Click(*panel.lblInvisible);
    EXPECT_TRUE(session->OwnPresence().Invisible());
    Click(*panel.lblNetworkSet);
    ASSERT_TRUE(panel.chkInvisible1->isVisible());
    EXPECT_TRUE(panel.chkInvisible1->isChecked());
    // The second box belongs to the network settings and stands for the same choice. Clearing it
    // has to clear the first box and the session too, or the login would depend on which one was
    // used last.
    Click(*panel.chkInvisible1);
    EXPECT_FALSE(panel.chkInvisible1->isChecked());
    EXPECT_FALSE(panel.chkInvisible->isChecked());
    EXPECT_FALSE(session->OwnPresence().Invisible());
}

TEST_F(LoginPanelRulesTest, InvisibleLoginSetsTheSessionInvisibleWithItsStatus)
{
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    TypeLogin(panel, u"100001001"_s, u"secret"_s);
    Click(*panel.lblInvisible);
    // This picture starts the login just as Enter and lblLogin do.
    Click(*panel.ImageButton1);
    EXPECT_TRUE(session->OwnPresence().Invisible());
    // The status text is set by the login together with the invisible state.
    EXPECT_EQ(session->OwnPresence().Status(), u"隐身"_s);
    EXPECT_TRUE(session->ActiveProfile()->SaveInvisible);
}

TEST_F(LoginPanelRulesTest, NetworkModeKeepsTheSixValuesWithoutAProfile)
{
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    EXPECT_FALSE(panel.cboSocksType->isVisible());
    // Label9 opens the settings as well, while lblNetworkSet closes them below: both switch the
    // same mode.
    Click(*panel.Label9);
    EXPECT_TRUE(panel.NetworkMode());
    EXPECT_TRUE(panel.cboSocksType->isVisible());
    EXPECT_FALSE(panel.chkSavePasswd->isVisible());
    EXPECT_EQ(host->calls.Of(u"EnsureMinimumHeight"_s), QList<QStringList> { { u"500"_s } });
    // The list starts at entry 0, no proxy, which has no use for an address.
    EXPECT_FALSE(panel.txtSocksHost->isEnabled());

    SendKey(*panel.cboSocksType, Qt::Key_Down);
    SendKey(*panel.cboSocksType, Qt::Key_Down);
    EXPECT_EQ(panel.cboSocksType->currentIndex(), 2);
    EXPECT_TRUE(panel.txtSocksPassword->isEnabled());
    TypeText(*panel.txtSocksHost, u"10.0.0.1"_s);
    // With the x the text is no number, so the port is kept as 0 and not as 1080.
    TypeText(*panel.txtSocksPort, u"1080x"_s);
    TypeText(*panel.txtSocksUsername, u"user"_s);
    TypeText(*panel.txtSocksPassword, u"pass"_s);
    Click(*panel.lblNetworkSet);
    EXPECT_FALSE(panel.NetworkMode());
    EXPECT_FALSE(panel.cboSocksType->isVisible());
    // The order is list position, host, port, box, user name and password. The box reads True
    // although it was never clicked, because choosing SOCKS 5 checked it.
    EXPECT_EQ(panel.KeptProxy(),
        (QStringList { u"2"_s, u"10.0.0.1"_s, u"0"_s, u"True"_s, u"user"_s, u"pass"_s }));

    // The hidden fields are changed on purpose: what shows after reopening has to come from the
    // kept values, not from what was left in the fields.
    panel.cboSocksType->setCurrentIndex(0);
    panel.txtSocksHost->clear();
    Click(*panel.lblNetworkSet);
    EXPECT_EQ(panel.cboSocksType->currentIndex(), 2);
    EXPECT_EQ(panel.txtSocksHost->text(), u"10.0.0.1"_s);
    EXPECT_EQ(panel.txtSocksPassword->text(), u"pass"_s);
    EXPECT_TRUE(panel.chkSocksAuth->isChecked());
}

TEST_F(LoginPanelRulesTest, NetworkModeShowsAndStoresTheProfilesProxyByMeaning)
{
    struct Case {
        int stored;
        int shown;
        int chosen;
        int storedAfter;
    };
    // In the SOCKS 4A row no entry is shown or chosen, and the code survives; the host typed in
    // that round is stored all the same. The other rows change the protocol and would fail if a
    // list position were stored in place of a code.
    const Case cases[] = {
        { ProxySocks5, 2, 3, ProxyHttpConnect },
        { ProxyHttpConnect, 3, 2, ProxySocks5 },
        { ProxySocks4A, -1, -1, ProxySocks4A },
        { ProxyNone, 0, 1, ProxySocks4 },
    };
    TJabberProfile& profile = SaveProfile(u"100001001"_s, u"secret"_s, true);
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    for (const Case& c : cases) {
        // The panel was made before this change and reads the profile each time the settings open,
        // so one panel can serve all rows.
        profile.SocksType = TJabberProxyType(c.stored);
        // The built-in default host shows empty only while no proxy is chosen; a proxy at that
        // host shows it, so that storing the fields keeps it.
        profile.SocksHost = u"127.0.0.1"_s;
        profile.SocksPort = 80;
        Click(*panel.lblNetworkSet);
        EXPECT_EQ(panel.cboSocksType->currentIndex(), c.shown) << c.stored;
        EXPECT_EQ(panel.txtSocksHost->text(), c.stored == ProxyNone ? QString() : u"127.0.0.1"_s) << c.stored;
        EXPECT_EQ(panel.txtSocksPort->text(), u"80"_s);
        panel.cboSocksType->setCurrentIndex(c.chosen);
        // Must follow the change of the index and come before the settings close, so that the
        // fields match the new entry when they are stored.
        panel.cboSocksTypeChange();
        panel.txtSocksHost->setText(u"10.1.1.1"_s);
        Click(*panel.lblNetworkSet);
        EXPECT_EQ(profile.SocksType, c.storedAfter) << c.stored;
        EXPECT_EQ(profile.SocksHost, u"10.1.1.1"_s);
    }
}

TEST_F(LoginPanelRulesTest, AProxyAtTheBuiltInDefaultHostIsShownAndKeptAsTyped)
{
    TJabberProfile& profile = SaveProfile(u"100001001"_s, u"secret"_s, true);
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    // A proxy has to be chosen here: with none, this host would be shown as an empty field and the
    // closing click would have nothing to keep.
    profile.SocksType = ProxySocks5;
    profile.SocksHost = u"127.0.0.1"_s;
    profile.SocksPort = 1080;
    Click(*panel.lblNetworkSet);
    EXPECT_EQ(panel.txtSocksHost->text(), u"127.0.0.1"_s);
    // Closing the settings stores the fields: the host stays.
    Click(*panel.lblNetworkSet);
    EXPECT_EQ(profile.SocksHost, u"127.0.0.1"_s);
    EXPECT_EQ(profile.SocksType, ProxySocks5);
}

TEST_F(LoginPanelRulesTest, LoginStoresTheChosenProxyAndProxyInUse)
{
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    TypeLogin(panel, u"100001001"_s, u"secret"_s);
    Click(*panel.Label9);
    panel.cboSocksType->setCurrentIndex(3);
    panel.cboSocksTypeChange();
    TypeText(*panel.txtSocksHost, u"10.0.0.2"_s);
    TypeText(*panel.txtSocksPort, u"8080"_s);
    // Enter is pressed with the network settings still open, so the login itself has to store the
    // fields; no closing click does it first.
    PressEnter(*panel.txtPassword);
    TJabberProfile* profile = session->ActiveProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->SocksType, ProxyHttpConnect);
    EXPECT_EQ(profile->SocksPort, 8080);
    // Set by the login from the chosen entry, before any connection exists.
    EXPECT_TRUE(context.ProxyInUse);
}

TEST_F(LoginPanelRulesTest, ProxyTestRefusesBadFieldsBeforeConnecting)
{
    struct Case {
        QString host;
        QString port;
        QString toast;
    };
    const Case cases[] = {
        { u""_s, u"1080"_s, u"请输入主机地址！"_s },
        { u"10.0.0.1"_s, u""_s, u"请输入端口号！"_s },
        { u"10.0.0.1"_s, u"80"_s, u"代理服务器连接失败！"_s },
        { u"10.0.0.256"_s, u"1080"_s, u"请输入正确的地址格式：255.255.255.255！"_s },
        { u"proxy.lan"_s, u"1080"_s, u"请输入正确的地址格式：255.255.255.255！"_s },
    };
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    Click(*panel.lblNetworkSet);
    panel.cboSocksType->setCurrentIndex(2);
    panel.cboSocksTypeChange();
    for (const Case& c : cases) {
        ui.calls.Clear();
        panel.txtSocksHost->setText(c.host);
        panel.txtSocksPort->setText(c.port);
        Click(*panel.lblproxytest);
        EXPECT_EQ(Toasts(), QStringList { c.toast }) << c.host.toStdString();
        // Checked straight after the click without running the event loop, so it shows that no
        // test was started, not that one has ended.
        EXPECT_FALSE(panel.TestRunning());
        EXPECT_EQ(panel.lblproxytest->text(), u"测试"_s);
    }
}

TEST_F(LoginPanelRulesTest, SecondTestClickCancelsWithTheFailureToast)
{
    QTcpServer silent;
    TfrmLogin& panel = PanelWithSilentProxy(silent, 2);
    Click(*panel.lblproxytest);
    EXPECT_TRUE(panel.TestRunning());
    EXPECT_EQ(panel.lblproxytest->text(), u"取消"_s);
    // The wait makes sure that the test has connected and now hangs on the handshake, so the
    // second click cancels a test in progress.
    ASSERT_TRUE(PumpUntil([&] { return silent.hasPendingConnections(); }));
    Click(*panel.lblproxytest);
    ASSERT_TRUE(PumpUntil([&] { return !panel.TestRunning(); }));
    // Exactly one toast: the cancelled test must not report a second time when its worker ends.
    EXPECT_EQ(Toasts(), QStringList { u"代理服务器连接失败！"_s });
    EXPECT_EQ(panel.lblproxytest->text(), u"测试"_s);
}

TEST_F(LoginPanelRulesTest, PanelGoingWhileATestRunsDropsTheOutcome)
{
    QTcpServer silent;
    TfrmLogin& panel = PanelWithSilentProxy(silent, 1);
    // The picture beside the label starts the test too.
    Click(*panel.ImageButton3);
    ASSERT_TRUE(PumpUntil([&] { return silent.hasPendingConnections(); }));
    // The socket belongs to the listener and is deleted with it, so the test does not free it.
    QTcpSocket* accepted = silent.nextPendingConnection();
    // Destroys the panel while the worker still waits for an answer. The outcome must then not
    // reach the panel that is gone.
    panels.reset();
    // The worker ends (its socket closes) without the outcome reaching anyone.
    EXPECT_TRUE(PumpUntil([&] { return accepted->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(Toasts().isEmpty());
}

TEST_F(LoginPanelRulesTest, CancelInTheLoggingInPanelStopsAndShowsTheProfilesAgain)
{
    SaveProfile(u"100001001"_s, u"secret"_s, true);
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    // The account and the saved password are already filled in, so a click is enough to log in.
    Click(*panel.lblLogin);
    // The login form goes only after its click has been handled, so both conditions are waited for
    // together.
    ASSERT_TRUE(PumpUntil([&] { return panels->LoggingInPanel() && !panels->LoginForm(); }));
    TfrmLogining& logining = *panels->LoggingInPanel();
    EXPECT_EQ(logining.labCancel->text(), u"取消"_s);
    Click(*logining.labCancel);
    EXPECT_EQ(host->calls.Names(),
        (QStringList { u"SetLoginMenuEnabled"_s, u"Connect"_s, u"StopConnecting"_s }));
    ASSERT_NE(panels->LoginForm(), nullptr);
    EXPECT_TRUE(panels->LoginForm()->isVisible());
    EXPECT_EQ(panels->LoginForm()->cboProfiles->currentText(), u"100001001"_s);
    // The form is a new one: the password comes from the saved profile, not from the earlier
    // field.
    EXPECT_EQ(panels->LoginForm()->txtPassword->text(), u"secret"_s);
    // The panel cannot be destroyed inside the click on its own label, so it goes later through
    // the event loop. The reference taken above must not be used from here on.
    PumpUntil([&] { return panels->LoggingInPanel() == nullptr; });
    EXPECT_EQ(panels->LoggingInPanel(), nullptr);
}

TEST_F(LoginPanelRulesTest, PasswordsNeverReachTheLog)
{
    // Started before the panel is made, so that lines written while it is built are checked as
    // well.
    LogCapture log;
    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    // Eleven characters, so the login passes the checks and runs through the storing of the
    // profile; a refused one would leave most of the path untested.
    TypeLogin(panel, u"100001001"_s, u"pw-in-field"_s);
    Click(*panel.lblNetworkSet);
    panel.cboSocksType->setCurrentIndex(2);
    panel.cboSocksTypeChange();
    panel.txtSocksPassword->setText(u"proxy-pw"_s);
    PressEnter(*panel.txtPassword);
    for (const QString& line : log.Lines()) {
        EXPECT_FALSE(line.contains(u"pw-in-field"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"proxy-pw"_s)) << line.toStdString();
    }
    // The file keeps them only in the protected form.
    QFile file(dir.filePath(u"RILO.xml"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_FALSE(saved.contains("pw-in-field"));
}

TEST_F(LoginPanelRulesTest, SkinReplacesThePanelsPicturesWhereItHasThem)
{
    const QString skin = dir.filePath(u"Rilo/Skins/blue"_s);
    ASSERT_TRUE(QDir().mkpath(skin + u"/login"_s));
    QImage top(201, 82, QImage::Format_RGB32);
    top.fill(Qt::red);
    ASSERT_TRUE(top.save(skin + u"/login/TOP1.bmp"_s, "BMP"));
    // Four button pictures of 38 by 23 side by side, 152 pixels wide in all; Image(0) is the first
    // of them.
    QImage strip(4 * 38, 23, QImage::Format_RGB32);
    strip.fill(Qt::green);
    ASSERT_TRUE(strip.save(skin + u"/login/Button.bmp"_s, "BMP"));
    // The number holds red in its lowest byte, so 255 is pure red, QColor(255, 0, 0), and not
    // blue.
    ASSERT_TRUE(WriteBytes(skin + u"/login/StyleSet.xml"_s, "<style><lblLogin fncolor=\"255\"/></style>"));
    // Written with a capital while the folder is "blue": the skin has to be found whatever the
    // case of the letters. It is set before the panel is made, which loads its pictures then.
    session->Prefs().SetString(u"activeskin_path"_s, u"Blue"_s);

    TfrmLogin& panel = ShowPanelFor(u"127.0.0.9"_s);
    EXPECT_EQ(panel.imgTop1->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(panel.ilsButton.Image(0).pixelColor(5, 5), QColor(Qt::green));
    // The button shows the first picture of the replaced strip, so the new pictures have reached
    // the visible control and not just the list.
    EXPECT_EQ(panel.ImageButton1->pixmap().toImage().pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(panel.lblLogin->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // The logging-in panel finds no folder of its own: its built-in pictures stay.
    TfrmLogining logining(session->Prefs(), {});
    EXPECT_TRUE(logining.imgTop1->pixmap().isNull());
    EXPECT_NE(logining.ilsButton.Image(0).pixelColor(5, 5), QColor(Qt::green));
}

TEST_F(LoginPanelRulesTest, OnlyTheSkinNamedDefaultKeepsTheBuiltInPictures)
{
    for (const TSkinNameCase& c : kSkinNameCases) {
        SCOPED_TRACE(::testing::Message() << c.program << " " << c.skin);
        // Each program name has a folder of its own under the temporary one, so the skins laid out
        // for one name cannot be found by another.
        const QString program = dir.filePath(QString::fromLatin1(c.program)) + u'/';
        ASSERT_TRUE(LayOutSkinCandidates(
            program, u"Login/StyleSet.xml"_s, "<style><lblLogin fncolor=\"255\"/></style>"));
        context.SetProgramFolder(program);
        session->Prefs().SetString(u"activeskin_path"_s, QString::fromLatin1(c.skin));
        // Built directly without a lookup or the panels around it, since no login takes place; a
        // new one is needed in each round because the skin is read when the panel is made.
        TfrmLogin panel(*session, *host, {}, {});
        // Every candidate carries the same red style, so the colour of the label tells whether a
        // skin was loaded, and that is compared with what the case expects.
        EXPECT_EQ(panel.lblLogin->palette().color(QPalette::WindowText) == QColor(255, 0, 0), c.loaded);
    }
}

} // namespace
} // namespace rilo::test
