/*
 * Moves proxy settings between a profile and a form's controls, and tries a proxy out on a worker
 * thread. List positions and stored protocol codes are separate numberings, so both directions go
 * through the mapping functions. The enabling rules are computed as plain values first and then
 * applied to the widgets. A test copies its settings, so the fields may change while it runs; the
 * worker and the test's owner share one state object, and the result returns through the
 * hand-over.
 */
#include "shell/login/proxy_test.h"

#include "core/jabber_profile.h"
#include "core/pref_controller_defaults.h"
#include "core/xml_tag.h"
#include "platform/proxy_handshake.h"
#include "platform/system_text.h"
#include "platform/tcp_socket.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace rilo {

// SOCKS 4A falls into the default. Its code survives an unchanged form: it shows as -1, and
// SocksTypeOfPosition turns -1 back into the code the caller kept.
int ProxyListPositionOf(int socksType)
{
    switch (socksType) {
    case ProxyNone:
        return ProxyListNone;
    case ProxySocks4:
        return ProxyListSocks4;
    case ProxySocks5:
        return ProxyListSocks5;
    case ProxyHttpConnect:
        return ProxyListHttp;
    default:
        return -1;
    }
}

int SocksTypeOfPosition(int position, int keptSocksType)
{
    switch (position) {
    case ProxyListNone:
        return ProxyNone;
    case ProxyListSocks4:
        return ProxySocks4;
    case ProxyListSocks5:
        return ProxySocks5;
    case ProxyListHttp:
        return ProxyHttpConnect;
    default:
        return keptSocksType;
    }
}

QStringList ProxyListItems()
{
    // The order must follow TProxyListPosition, since the combo box index is used directly as the
    // position.
    return { u"不使用代理"_s, u"使用 SOCKS 4 代理"_s, u"使用 SOCKS 5 代理"_s, u"使用 http 代理"_s };
}

TProxyFieldStates ProxyFieldsForType(int position)
{
    // The range check also catches -1, the index of a list without selection, which leaves all
    // fields off.
    if (position <= ProxyListNone || position > ProxyListHttp)
        return {};
    return ProxyFieldsForAuth(position, position != ProxyListSocks4);
}

TProxyFieldStates ProxyFieldsForAuth(int position, bool authChecked)
{
    TProxyFieldStates states;
    if (position <= ProxyListNone || position > ProxyListHttp)
        return states;
    states.HostAndPort = true;
    states.Test = true;
    // SOCKS 4 sends no password: its box stays off.
    states.AuthBox = position != ProxyListSocks4;
    // A checked box counts only where the box is usable: for SOCKS 4 with authChecked true, this
    // and both credential states stay false.
    states.AuthChecked = states.AuthBox && authChecked;
    states.UserName = states.AuthChecked;
    states.Password = states.AuthChecked;
    return states;
}

bool IsDottedIPv4(const QString& host)
{
    // Empty parts are kept by split, so "1..2.3" gives four parts and fails on the empty one,
    // while "1.2.3" fails on the count.
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        // Three digits at most keep toInt far from overflow; the digit check below shuts out the
        // signs and spaces that toInt would accept.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

QString DefaultSocksHost(const TPrefEnvironment& environment)
{
    return environment.BuiltInDefaults().ChildText(u"brand_profile_socks_host"_s);
}

QString ShownSocksHost(const QString& socksHost, TJabberProxyType socksType, const TPrefEnvironment& environment)
{
    // The condition covers both tests: the default host is hidden with no proxy chosen, but shown
    // with SOCKS 5, and another host is shown in either case.
    return socksType == ProxyNone && socksHost == DefaultSocksHost(environment) ? QString() : socksHost;
}

int PortOfText(const QString& text)
{
    // Empty text, other characters or a number too large for int give 0, which ShowProxyFields
    // displays as an empty field.
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok ? port : 0;
}

TProxyFieldStates ApplyProxyFieldStates(const TProxyFields& fields, bool typeChanged)
{
    const int position = fields.Type->currentIndex();
    const TProxyFieldStates states
        = typeChanged ? ProxyFieldsForType(position) : ProxyFieldsForAuth(position, fields.Auth->isChecked());
    // Host and port depend on the entry alone, so a click on the box leaves them untouched. Only a
    // new entry sets the box; after a click its state is the input.
    if (typeChanged) {
        for (QWidget* field : std::initializer_list<QWidget*> { fields.HostLabel, fields.Host, fields.PortLabel, fields.Port })
            field->setEnabled(states.HostAndPort);
        fields.Auth->setChecked(states.AuthChecked);
    }
    fields.Auth->setEnabled(states.AuthBox);
    if (fields.AuthLabel)
        fields.AuthLabel->setEnabled(states.AuthBox);
    fields.UserLabel->setEnabled(states.UserName);
    fields.User->setEnabled(states.UserName);
    fields.PasswordLabel->setEnabled(states.Password);
    fields.Password->setEnabled(states.Password);
    return states;
}

void ShowProxyFields(const TProxyFields& fields, const TJabberProfile& profile, const TPrefEnvironment& environment)
{
    fields.Type->setCurrentIndex(ProxyListPositionOf(profile.SocksType));
    // Must come before the stored box state is set, because this pass overwrites the box. For
    // SOCKS 5 with SocksAuth false, the box goes on here, is cleared below, and the second pass
    // then disables the user name and password.
    ApplyProxyFieldStates(fields, true);
    fields.Host->setText(ShownSocksHost(profile.SocksHost, profile.SocksType, environment));
    fields.Port->setText(profile.SocksPort == 0 ? QString() : QString::number(profile.SocksPort));
    fields.Auth->setChecked(profile.SocksAuth);
    ApplyProxyFieldStates(fields, false);
    fields.User->setText(profile.SocksUsername);
    fields.Password->setText(profile.SocksPassword);
}

void StoreProxyFields(const TProxyFields& fields, TJabberProfile& profile, int keptSocksType)
{
    // With no entry selected, keptSocksType is written back, so storing does not turn an unlisted
    // code into "no proxy".
    profile.SocksType = static_cast<TJabberProxyType>(SocksTypeOfPosition(fields.Type->currentIndex(), keptSocksType));
    profile.SocksHost = fields.Host->text();
    profile.SocksPort = PortOfText(fields.Port->text());
    profile.SocksAuth = fields.Auth->isChecked();
    profile.SocksUsername = fields.User->text();
    profile.SocksPassword = fields.Password->text();
}

TProxyTestSettings ProxyTestSettingsOf(const TProxyFields& fields, int keptSocksType)
{
    // TargetHost and TargetPort keep their defaults, as the fields don't hold them; unless the
    // caller fills them in, Run aims at the proxy's own address.
    TProxyTestSettings settings;
    settings.SocksType = SocksTypeOfPosition(fields.Type->currentIndex(), keptSocksType);
    settings.Host = fields.Host->text();
    settings.Port = PortOfText(fields.Port->text());
    settings.Auth = fields.Auth->isChecked();
    settings.UserName = fields.User->text();
    settings.Password = fields.Password->text();
    return settings;
}

// Held by shared pointer from both the worker and the TProxyTest, so it outlives whichever goes
// first. Finished is atomic because the worker writes it while the owner may read it.
struct TProxyTest::TState {
    TProxyTestSettings Settings;
    TOutcome Outcome;
    THandOver HandOver;
    TTcpSocket Socket;
    std::atomic<bool> Finished{false};
};

TProxyTest::TProxyTest(std::shared_ptr<TState> state)
    : state_(std::move(state))
{
}

TProxyTest::~TProxyTest()
{
    Abandon();
}

std::shared_ptr<TProxyTest> TProxyTest::Start(const TProxyTestSettings& settings, QObject* guard, TOutcome outcome)
{
    auto state = std::make_shared<TState>();
    state->Settings = settings;
    // QPointer turns null when the guard is destroyed, so a late result is dropped. A guard that
    // is null from the start means the outcome never runs.
    state->Outcome = [guarded = QPointer<QObject>(guard), outcome = std::move(outcome)](bool succeeded) {
        if (guarded)
            outcome(succeeded);
    };
    // The detached thread is never joined; its own copy of the pointer keeps the state alive until
    // Run returns.
    std::thread([state] { Run(state); }).detach();
    // The constructor is private, which rules out std::make_shared here.
    return std::shared_ptr<TProxyTest>(new TProxyTest(state));
}

void TProxyTest::Run(const std::shared_ptr<TState>& state)
{
    const TProxyTestSettings& settings = state->Settings;
    bool succeeded = false;
    try {
        TTcpSocket& socket = state->Socket;
        // No time limit of the test's own: the system's, or a Cancel click.
        socket.Connect(settings.Host, settings.Port, -1);
        socket.SetNoDelay(true);
        TProxyCredentials credentials;
        credentials.Use = settings.Auth;
        credentials.UserName = WideToAnsi(settings.UserName);
        credentials.Password = WideToAnsi(settings.Password);
        const QString targetHost = settings.TargetHost.isEmpty() ? settings.Host : settings.TargetHost;
        // The port follows the host's choice: with an empty TargetHost, TargetPort is ignored and
        // the proxy's own port is used.
        const int targetPort = settings.TargetHost.isEmpty() ? settings.Port : settings.TargetPort;
        switch (settings.SocksType) {
        case ProxySocks4:
        case ProxySocks4A:
            Socks4Connect(socket, targetHost, targetPort, credentials, settings.SocksType == ProxySocks4A);
            break;
        case ProxySocks5:
            Socks5Connect(socket, targetHost, targetPort, credentials);
            break;
        case ProxyHttpConnect:
            HttpConnect(socket, targetHost, targetPort, credentials);
            break;
        // No handshake for the other codes: reaching the host over TCP already counts as success.
        default:
            break;
        }
        succeeded = true;
    } catch (const ESocketError&) {
    }
    state->Socket.Cancel();
    // Set before the hand-over, so Finished() is already true when the outcome runs.
    state->Finished = true;
    state->HandOver.Call([state, succeeded] {
        if (state->Outcome)
            state->Outcome(succeeded);
    });
}

void TProxyTest::Cancel()
{
    // The hand-over stays open, so a cancelled run still reports its outcome.
    state_->Socket.Cancel();
}

void TProxyTest::Abandon()
{
    // Closed before the socket, so that the failure caused by cancelling is not reported to an
    // owner that is going. The destructor comes here again after an explicit call.
    state_->HandOver.Close();
    state_->Socket.Cancel();
}

bool TProxyTest::Finished() const
{
    return state_->Finished;
}

} // namespace rilo
