#pragma once

#include "core/pref_controller_defaults.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace rilo {

class TXMLTag;

// How a profile reaches its server ("connection_type" of the profile element).
enum TJabberConnectionType : int {
    ConnectionSocket = 0, // the socket stream
    ConnectionHttpPolling = 1, // the HTTP polling stream
};

// The proxy of a socket connection ("socks_type" of the profile element). A stored value
// outside these is kept as it is and connects directly.
enum TJabberProxyType : int {
    ProxyNone = 0,
    ProxySocks4 = 1,
    ProxySocks4A = 2,
    ProxySocks5 = 3,
    ProxyHttpConnect = 4, // an HTTP proxy tunnel opened with CONNECT
};

// The conversation-history switch and folder that the chat windows and the history viewer
// read: the copies of the Save_RecentCall and Path_RecentCall of the profile created or read
// last. The program keeps one in its context object.
struct TRecentCallSettings {
    bool SaveRecentCall = false;
    QString PathRecentCall;
};

// A stored password as the profile elements hold it: Base64 of the per-user protected form
// of the UTF-8 text; the empty text for an empty password.
QString EncodeStoredPassword(const QString& password);

// Reads a stored password back. The protected form gives its text, or the empty text when it
// cannot be unprotected here (another user's or machine's key, a damaged value, the older
// platform's protection). Any other text is an older form: with base64Ansi set it is Base64 of
// the password's system-code-page bytes, otherwise the plain password.
QString DecodeStoredPassword(const QString& text, bool base64Ansi);

// Whether a stored text is in a protected form (this platform's or the older one's).
bool IsProtectedPassword(const QString& text);

// Puts the "password" and "socks_password" of a "profile" element that an older client wrote
// in the clear or only in Base64 into the protected form; they read back as before. Throws
// when a password cannot be protected.
void ProtectProfilePasswords(TXMLTag& tag);

// One account's connection profile.
class TJabberProfile {
public:
    // A profile with that name and every other field from the environment's defaults, which
    // must outlive the profile. The history settings (may be null) receive the profile's
    // Save_RecentCall and Path_RecentCall.
    TJabberProfile(
        const QString& name, const TPrefEnvironment& environment, TRecentCallSettings* recentCall = nullptr);
    // The same on the defaults of the running program's own folder.
    explicit TJabberProfile(const QString& name);
    ~TJabberProfile() = default;
    TJabberProfile(const TJabberProfile&) = delete;
    TJabberProfile& operator=(const TJabberProfile&) = delete;

    // Fills the profile from a "profile" element.
    void Parse(const TXMLTag& tag);
    // Rewrites a "profile" element from the profile; nothing for a temporary profile. The
    // password is written only when save_passwd is set; otherwise the element holds an empty
    // one. Throws when the password cannot be protected.
    void Save(TXMLTag& tag) const;

    // Name, username, server, password and resource non-empty and the port not 0.
    bool IsValid() const;

    QString GetPassword() const { return password_; }
    void SetPassword(const QString& password);

    void ParseGroups(const TXMLTag& tag);
    void SaveGroups(TXMLTag& tag) const;
    void ParseBlockers(const TXMLTag& tag);
    void SaveBlockers(TXMLTag& tag) const;

    QString Name;
    QString Username;
    QString Server;
    QString Resource;
    int Priority = 0;
    bool SavePasswd = false;
    TJabberConnectionType ConnectionType = ConnectionSocket;
    bool Temporary = false; // never written to the file
    bool SaveInvisible = false;
    bool SaveCloseRoster = false;
    QString Host;
    int Port = 0;
    bool Ssl = false;
    TJabberProxyType SocksType = ProxyNone;
    QString SocksHost;
    int SocksPort = 0;
    bool SocksAuth = false;
    QString SocksUsername; // system code page text
    QString SocksPassword; // system code page text
    bool Save_RecentCall = false;
    QString Path_RecentCall; // system code page text
    bool Frist_RecentCall = false;
    QString Url;
    int Poll = 0;
    int NumPollKeys = 0;
    QStringList Groups;
    QStringList Blockers;
    bool ShowAlias = false;

private:
    void PublishRecentCall() const;
    void LoadDefaults();

    std::unique_ptr<TPrefEnvironment> ownEnvironment_;
    const TPrefEnvironment& environment_;
    QString password_;
    TRecentCallSettings* recentCall_ = nullptr;
};

} // namespace rilo
