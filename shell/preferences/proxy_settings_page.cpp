/*
 * Shows two reconnect numbers and the active account's proxy, lets the user edit and test them,
 * and writes them back. LoadNetwork fills the widgets from the preferences and the profile,
 * SaveNetwork goes the opposite way, and in between the widgets hold the edited state. The profile
 * is fetched through a callback when needed and may be absent. The proxy type read at loading
 * stays in keptSocksType_ and is passed along when the fields are stored or tested. A non-null
 * test_ marks a running test, during which the test button stays usable so that a click can cancel
 * it.
 */
#include "shell/preferences/proxy_settings_page.h"

#include "core/jabber_profile.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "shell/preferences/options_controls.h"
#include "text/language_strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace rilo {

using options::Caption;
using options::Field;
using options::Spin;

namespace {

constexpr int kSpinLimit = 999;

// Adds the step to the field's number within 0..999; a text that is no number stays.
// True when the value moved.
bool Step(QLineEdit& field, int step)
{
    bool ok = false;
    const int value = field.text().toInt(&ok, 10);
    if (!ok)
        return false;
    // The bounds are tested on the old value, so they hold for steps of one, which is what the
    // arrow handlers pass: 998 goes to 999 and 999 stays, 1 goes to 0 and 0 stays.
    if ((step > 0 && value < kSpinLimit) || (step < 0 && value > 0)) {
        field.setText(QString::number(value + step));
        return true;
    }
    return false;
}

// A typed character the field refuses: only backspace and digits (and "." where allowed).
bool RefusedCharacter(const QKeyEvent& key, bool dotAllowed)
{
    const QString text = key.text();
    // Keys without text, such as the arrows, pass. Tab and Backtab pass by their key code, since
    // their text could be a control character refused below and the focus would no longer move.
    if (text.isEmpty() || key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)
        return false;
    const QChar c = text.at(0);
    return !(c.unicode() == 8 || (c >= u'0' && c <= u'9') || (dotAllowed && c == u'.'));
}

} // namespace

TProxySettingsPage::TProxySettingsPage(TPrefController& prefs, TSessionContext& context,
    std::function<TJabberProfile*()> activeProfile, QWidget* parent)
    : QWidget(parent)
    , prefs_(prefs)
    , context_(context)
    , activeProfile_(std::move(activeProfile))
{
    setObjectName(u"TabSheet5"_s);
    BuildPage();
}

TProxySettingsPage::~TProxySettingsPage()
{
    // The callback of a running test captures this page, so the test is abandoned before the page
    // goes.
    if (test_)
        test_->Abandon();
}

void TProxySettingsPage::BuildPage()
{
    resize(380, 330);
    Label31 = Caption(this, u"Label31"_s, LangStr("Options", "1054_fac"), 12, 10);
    Label31->setStyleSheet(u"font-weight: bold;"_s);
    Label32 = Caption(this, u"Label32"_s, LangStr("Options", "1055_fac"), 24, 40);
    txtReconnectTries = Field(this, u"txtReconnectTries"_s, QRect(170, 36, 48, 22), 3);
    // A number has to stand here from the start: Step refuses a text that does not parse, and the
    // arrows would do nothing.
    txtReconnectTries->setText(u"0"_s);
    sbReConnectUp = Spin(this, u"sbReConnectUp"_s, Qt::UpArrow, QRect(220, 36, 16, 11));
    sbReConnectDown = Spin(this, u"sbReConnectDown"_s, Qt::DownArrow, QRect(220, 47, 16, 11));
    Label33 = Caption(this, u"Label33"_s, LangStr("Options", "1056_fac"), 24, 70);
    txtReconnectTime = Field(this, u"txtReconnectTime"_s, QRect(170, 66, 48, 22), 3);
    txtReconnectTime->setText(u"0"_s);
    sbTimeUp = Spin(this, u"sbTimeUp"_s, Qt::UpArrow, QRect(220, 66, 16, 11));
    sbTimeDown = Spin(this, u"sbTimeDown"_s, Qt::DownArrow, QRect(220, 77, 16, 11));
    Label30 = Caption(this, u"Label30"_s, LangStr("Options", "1057_fac"), 24, 98);

    Label34 = Caption(this, u"Label34"_s, LangStr("Options", "1091_fac"), 12, 130);
    Label34->setStyleSheet(u"font-weight: bold;"_s);
    Label35 = Caption(this, u"Label35"_s, LangStr("Proxy", "1001_fac"), 24, 160);
    cboSocksType = Named(new QComboBox(this), u"cboSocksType"_s, QRect(90, 156, 170, 22));
    // The order of the items carries meaning: the index is compared with ProxyListNone and turned
    // into a stored type by SocksTypeOfPosition.
    cboSocksType->addItems({ LangStr("Options", "1092_fac"), LangStr("Options", "1093_fac"),
        LangStr("Options", "1095_fac"), LangStr("Options", "1383_msg") });
    lblSocksHost = Caption(this, u"lblSocksHost"_s, LangStr("Proxy", "1002_fac"), 24, 190);
    txtSocksHost = Field(this, u"txtSocksHost"_s, QRect(90, 186, 120, 22), 15);
    lblSocksPort = Caption(this, u"lblSocksPort"_s, LangStr("Proxy", "1003_fac"), 222, 190);
    txtSocksPort = Field(this, u"txtSocksPort"_s, QRect(262, 186, 60, 22), 11);
    btnTest = Named(new QPushButton(LangStr("Proxy", "1006_fac"), this), u"btnTest"_s, QRect(290, 156, 60, 24));
    chkSocksAuth = Named(new QCheckBox(LangStr("Proxy", "1004_fac"), this), u"chkSocksAuth"_s, QRect(24, 218, 200, 22));
    lblSocksUsername = Caption(this, u"lblSocksUsername"_s, LangStr("Proxy", "1005_fac"), 24, 250);
    txtSocksUsername = Field(this, u"txtSocksUsername"_s, QRect(90, 246, 120, 22), 30);
    lblSocksPassword = Caption(this, u"lblSocksPassword"_s, LangStr("Login", "1002_fac"), 222, 250);
    txtSocksPassword = Field(this, u"txtSocksPassword"_s, QRect(262, 246, 88, 22), 32);
    txtSocksPassword->setEchoMode(QLineEdit::Password);

    // textEdited follows the user's typing and not setText, so filling the fields in LoadNetwork
    // does not report a change.
    for (QLineEdit* field : { txtReconnectTries, txtReconnectTime, txtSocksHost, txtSocksPort, txtSocksUsername,
             txtSocksPassword })
        connect(field, &QLineEdit::textEdited, this, [this] { Changed(); });
    // User name and password are left out, as they may hold more than digits.
    for (QLineEdit* field : { txtReconnectTries, txtReconnectTime, txtSocksPort, txtSocksHost })
        field->installEventFilter(this);
    connect(sbReConnectUp, &QToolButton::clicked, this, [this] { sbReConnectUpClick(); });
    connect(sbReConnectDown, &QToolButton::clicked, this, [this] { sbReConnectDownClick(); });
    connect(sbTimeUp, &QToolButton::clicked, this, [this] { sbTimeUpClick(); });
    connect(sbTimeDown, &QToolButton::clicked, this, [this] { sbTimeDownClick(); });
    // activated and clicked likewise follow the user's action, so setting the list or the box from
    // code does not run these handlers.
    connect(cboSocksType, &QComboBox::activated, this, [this] { cboSocksTypeChange(); });
    connect(chkSocksAuth, &QCheckBox::clicked, this, [this] { chkSocksAuthClick(); });
    connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
    cboSocksType->setCurrentIndex(0);
    ApplyProxyFieldStates(ProxyFields(), true);
    btnTest->setEnabled(false);
}

TProxyFields TProxySettingsPage::ProxyFields() const
{
    return { cboSocksType, lblSocksHost, txtSocksHost, lblSocksPort, txtSocksPort, chkSocksAuth, nullptr,
        lblSocksUsername, txtSocksUsername, lblSocksPassword, txtSocksPassword };
}

bool TProxySettingsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // Returning true drops the key press before the field sees it. The dot passes for the host
    // alone: "." typed into the port is swallowed.
    return RefusedCharacter(static_cast<const QKeyEvent&>(*event), watched == txtSocksHost);
}

void TProxySettingsPage::Changed()
{
    if (OnChanged)
        OnChanged();
}

void TProxySettingsPage::LoadNetwork()
{
    const int tries = prefs_.GetInt(u"recon_tries"_s);
    // A stored count of zero or less is shown as 3, while the time below is shown as stored.
    txtReconnectTries->setText(tries > 0 ? QString::number(tries) : u"3"_s);
    txtReconnectTime->setText(QString::number(prefs_.GetInt(u"recon_time"_s)));
    // Calling an empty std::function throws, hence the test before the call. Without a profile the
    // proxy fields keep what they show.
    if (TJabberProfile* profile = activeProfile_ ? activeProfile_() : nullptr) {
        profile->ConnectionType = ConnectionSocket;
        LoadProxyFromProfile(*profile);
    }
}

void TProxySettingsPage::LoadProxyFromProfile(TJabberProfile& profile)
{
    keptSocksType_ = profile.SocksType;
    ShowProxyFields(ProxyFields(), profile, prefs_.Environment());
    // While a test runs the button stays enabled even with no proxy chosen, because it is then the
    // way to cancel.
    btnTest->setEnabled(cboSocksType->currentIndex() > ProxyListNone || test_);
}

void TProxySettingsPage::SaveNetwork()
{
    prefs_.SetInt(u"recon_tries"_s, PortOfText(txtReconnectTries->text()));
    prefs_.SetInt(u"recon_time"_s, PortOfText(txtReconnectTime->text()));
    TJabberProfile* profile = activeProfile_ ? activeProfile_() : nullptr;
    if (profile) {
        profile->ConnectionType = ConnectionSocket;
        SaveProxyToProfile(*profile);
    }
    // Taken from the list and not from the profile, so the session flag is also set when there is
    // no profile. The range test counts the types from ProxySocks4 through ProxyHttpConnect as
    // proxies.
    const int stored = SocksTypeOfPosition(cboSocksType->currentIndex(), keptSocksType_);
    context_.ProxyInUse = stored >= ProxySocks4 && stored <= ProxyHttpConnect;
}

void TProxySettingsPage::SaveProxyToProfile(TJabberProfile& profile)
{
    StoreProxyFields(ProxyFields(), profile, keptSocksType_);
}

bool TProxySettingsPage::Refuse(const QString& text, QWidget* focus)
{
    if (context_.Ui)
        context_.Ui->ShowRiser(text);
    // The page is brought up before the focus is set, so that the field is visible when it
    // receives it.
    if (OnShowPage)
        OnShowPage();
    focus->setFocus();
    return true;
}

bool TProxySettingsPage::ValidateProxy()
{
    const bool chosen = cboSocksType->currentIndex() > ProxyListNone;
    if (chosen && txtSocksHost->text().isEmpty())
        return Refuse(LangStr("Proxy", "1007_msg"), txtSocksHost);
    if (chosen && txtSocksPort->text().isEmpty())
        return Refuse(LangStr("Proxy", "1008_msg"), txtSocksPort);
    if (!chosen)
        return false;
    // The form is checked last: host "abc" with an empty port is told about the port first. A host
    // name is refused here, as the host must be a dotted address.
    if (!IsDottedIPv4(txtSocksHost->text()))
        return Refuse(LangStr("Options", "1100_msg"), txtSocksHost);
    return false;
}

void TProxySettingsPage::cboSocksTypeChange()
{
    Changed();
    // The call stands left of the ||, so the field states are applied even while a test runs.
    btnTest->setEnabled(ApplyProxyFieldStates(ProxyFields(), true).Test || test_);
}

void TProxySettingsPage::chkSocksAuthClick()
{
    Changed();
    ApplyProxyFieldStates(ProxyFields(), false);
}

void TProxySettingsPage::btnTestClick()
{
    TJabberProfile* profile = activeProfile_ ? activeProfile_() : nullptr;
    // The fields go into the profile before anything is checked, so a cancelling click and a
    // refused test store them as well.
    if (profile) {
        profile->ConnectionType = ConnectionSocket;
        SaveProxyToProfile(*profile);
    }
    if (test_) {
        test_->Cancel();
        return;
    }
    if (ValidateProxy())
        return;
    // The settings come from the widgets, so a test also works without a profile. The target they
    // bring along stands unless the profile names a host.
    TProxyTestSettings settings = ProxyTestSettingsOf(ProxyFields(), keptSocksType_);
    // The proxy is asked for the account's own server when there is one.
    if (profile && !profile->Host.isEmpty()) {
        settings.TargetHost = profile->Host;
        settings.TargetPort = profile->Port;
    }
    btnTest->setText(LangStr("Options", "1066_fac"));
    // The callback has to come after Start has returned: if it ran inside, TestEnded would clear
    // test_ and this assignment would fill it again.
    test_ = TProxyTest::Start(settings, this, [this](bool succeeded) { TestEnded(succeeded); });
}

void TProxySettingsPage::TestEnded(bool succeeded)
{
    test_.reset();
    if (context_.Ui)
        context_.Ui->ShowRiser(succeeded ? LangStr("Proxy", "1010_msg") : LangStr("Proxy", "1009_msg"));
    btnTest->setText(LangStr("Proxy", "1006_fac"));
    // The type may have been set to none during the test, when the button was kept enabled, so its
    // state is worked out anew.
    btnTest->setEnabled(cboSocksType->currentIndex() > ProxyListNone);
}

void TProxySettingsPage::sbReConnectUpClick()
{
    // Step changes the field with setText, which emits no textEdited, so the arrow handlers report
    // the change themselves, and only when the number moved.
    if (Step(*txtReconnectTries, 1))
        Changed();
}

void TProxySettingsPage::sbReConnectDownClick()
{
    if (Step(*txtReconnectTries, -1))
        Changed();
}

void TProxySettingsPage::sbTimeUpClick()
{
    if (Step(*txtReconnectTime, 1))
        Changed();
}

void TProxySettingsPage::sbTimeDownClick()
{
    if (Step(*txtReconnectTime, -1))
        Changed();
}

} // namespace rilo
