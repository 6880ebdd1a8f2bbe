#pragma once

#include "core/hand_over.h"
#include "core/jabber_profile.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;

#include <functional>
#include <memory>

namespace rilo {

class TJabberProfile;
class TPrefEnvironment;
class TSessionUi;

// The proxy list of the login panel and the network page: 0 none, 1 SOCKS 4, 2 SOCKS 5,
// 3 HTTP. The profile stores the stream's own code (TJabberProxyType), so the list maps by
// meaning in both directions.
enum TProxyListPosition : int {
    ProxyListNone = 0,
    ProxyListSocks4 = 1,
    ProxyListSocks5 = 2,
    ProxyListHttp = 3,
};

// The list entry that names the stored code's protocol; -1 for a code no entry names (SOCKS
// 4A, or a value written by other means), which the list then shows as no selection.
int ProxyListPositionOf(int socksType);
// The stored code of a list entry; for no selection (-1) the code kept so far.
int SocksTypeOfPosition(int position, int keptSocksType);

// The list's four texts, by position.
QStringList ProxyListItems();

// Which proxy fields a list entry and the authentication box leave usable.
struct TProxyFieldStates {
    bool HostAndPort = false;
    bool Test = false;
    bool AuthBox = false;
    bool AuthChecked = false;
    bool UserName = false;
    bool Password = false;
};
// After choosing the entry (the choice sets the authentication box: checked for a proxy,
// unchecked for SOCKS 4 and none).
TProxyFieldStates ProxyFieldsForType(int position);
// After the authentication box was clicked.
TProxyFieldStates ProxyFieldsForAuth(int position, bool authChecked);

// Four decimal numbers from 0 to 255 separated by ".".
bool IsDottedIPv4(const QString& host);

// The profile's built-in default proxy host, which the fields show as empty while no proxy is
// chosen.
QString DefaultSocksHost(const TPrefEnvironment& environment);
// What the host field shows of a stored proxy host: a proxy in use shows its host as typed,
// even when it is the built-in default, so that storing the fields again keeps it.
QString ShownSocksHost(const QString& socksHost, TJabberProxyType socksType, const TPrefEnvironment& environment);

// The proxy as the fields give it.
struct TProxyTestSettings {
    int SocksType = 0; // the stored code (TJabberProxyType)
    QString Host;
    int Port = 0;
    bool Auth = false;
    QString UserName;
    QString Password;
    // Where the proxy is asked to connect: the account's server when known; empty: the
    // proxy's own address.
    QString TargetHost;
    int TargetPort = 0;
};

// The proxy controls of a form, which the login panel and the network page share.
struct TProxyFields {
    QComboBox* Type = nullptr;
    QLabel* HostLabel = nullptr;
    QLineEdit* Host = nullptr;
    QLabel* PortLabel = nullptr;
    QLineEdit* Port = nullptr;
    QCheckBox* Auth = nullptr;
    QWidget* AuthLabel = nullptr; // nullptr: the box carries its caption
    QLabel* UserLabel = nullptr;
    QLineEdit* User = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLineEdit* Password = nullptr;
};

// Enables the fields for the chosen entry (which also sets the authentication box) or, after
// a click on the box, for the box; returns the states (the test button's among them).
TProxyFieldStates ApplyProxyFieldStates(const TProxyFields& fields, bool typeChanged);
// The profile's proxy into the fields, the entry chosen by the stored code's meaning.
void ShowProxyFields(const TProxyFields& fields, const TJabberProfile& profile, const TPrefEnvironment& environment);
// The fields into the profile: the stored code of the entry (keptSocksType for none chosen).
void StoreProxyFields(const TProxyFields& fields, TJabberProfile& profile, int keptSocksType);
// The test's settings from the fields.
TProxyTestSettings ProxyTestSettingsOf(const TProxyFields& fields, int keptSocksType);
// A decimal number, 0 when the text is none.
int PortOfText(const QString& text);

// One run of the proxy test: a worker thread connects to the proxy and asks it for a
// connection, then reports the outcome on the GUI thread through the hand-over. The worker
// owns the run with the test's owner; Cancel (GUI thread) closes the socket, which ends the
// worker through its failure path; Abandon (the owner going) also drops the outcome.
class TProxyTest {
public:
    // Runs on the GUI thread: true when the proxy gave the connection.
    using TOutcome = std::function<void(bool succeeded)>;

    // The outcome runs only while the guard (the test's window) lives.
    static std::shared_ptr<TProxyTest> Start(const TProxyTestSettings& settings, QObject* guard, TOutcome outcome);
    ~TProxyTest();

    void Cancel();
    void Abandon();
    bool Finished() const;

private:
    struct TState;
    explicit TProxyTest(std::shared_ptr<TState> state);
    static void Run(const std::shared_ptr<TState>& state);

    std::shared_ptr<TState> state_;
};

} // namespace rilo
