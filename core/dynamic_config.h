#pragma once

#include "core/listener_handle.h"

#include <QString>

namespace rilo {

class TJabberSession;
class TXMLTag;

// The private namespace in which the server tunes a few client settings.
inline const QString XmlnsDynamicConfig = QStringLiteral("rilo:x:data");

// Client settings the server may push; each holds its built-in default until an answer or a
// push in the namespace names it. Lives as long as the session that owns it.
class TDynamicConfig {
public:
    // Defaults only; with a session, listens on it as SetSession does.
    explicit TDynamicConfig(TJabberSession* session = nullptr);
    TDynamicConfig(const TDynamicConfig&) = delete;
    TDynamicConfig& operator=(const TDynamicConfig&) = delete;

    // Keeps the session and listens for every iq in the namespace.
    void SetSession(TJabberSession* session);
    // Asks the server for the settings (a plain send; the answer arrives through the listener).
    void RequestConfig();
    // The listener.
    void ConfigCallback(const QString& event, TXMLTag* tag);
    // Takes the settings an iq names; stops at the first integer setting that is not a number.
    void ParseConfig(const TXMLTag& tag);
    // Whether the settings may come from this sender: none, the own server or the own account.
    bool TrustedSender(const QString& from) const;

    TJabberSession* Session() const { return session_; }
    int ListenerId() const { return listener_.Id(); }

    bool ReportEnabled = true;
    int EffectivenessForPeriod = 7;
    int RosterNumMax = 0;
    int PresenceDelay = 20;
    int AutoPatchInterval = 60;

private:
    TJabberSession* session_ = nullptr;
    TListenerHandle listener_;
};

} // namespace rilo
