#pragma once

#include "core/jabber_session_auth.h"
#include "core/life_token.h"
#include "core/xml_tag.h"

#include <QString>

#include <memory>

namespace rilo {

class TJabberIQ;
class TJabberSession;

// The namespace of the "tokenauth" element a start-up descriptor may carry, and of the
// token-authentication result the server answers with.
inline const QString TokenAuthNamespace = QStringLiteral("rilo:iq:tokenauth");

// Time-outs, in seconds, of the authenticator's requests.
constexpr int auth_request_timeout = 180;
constexpr int friend_policy_timeout = 160;

// The digest of the non-SASL login: SHA-1 of the trimmed stream id and password.
QString AuthDigest(const QString& streamId, const QString& password);

// The zero-knowledge hash: SHA-1 of the password's SHA-1 followed by the token, then hashed
// again sequence times.
QString ZeroKnowledgeHash(const QString& password, const QString& token, int sequence);

// The authenticator start-up installs: the "jabber:iq:auth" digest login, in-band
// registration with "jabber:iq:register" and, after a login, the friend-policy request.
class TStandardAuth : public TJabberAuth {
public:
    explicit TStandardAuth(TJabberSession& session);
    ~TStandardAuth() override;
    TStandardAuth(const TStandardAuth&) = delete;
    TStandardAuth& operator=(const TStandardAuth&) = delete;

    void StartAuthentication() override;
    void CancelAuthentication() override {}
    bool StartRegistration() override;
    void CancelRegistration() override {}

    // Keeps the "tokenauth" element for the authentication request after a registration; a
    // token login needs no password.
    void SetTokenAuth(std::unique_ptr<TXMLTag> element);

    void SendAuthDigest();
    void SendRegister();
    void SendAuthGet();

    void AuthCallback(const QString& event, TXMLTag* tag);
    void RegistrationCallback(const QString& event, TXMLTag* tag);
    void AuthGetCallback(const QString& event, TXMLTag* tag);
    // Stores the policy a friend-policy reply names in the session.
    static void CallbackFriendPolicy(TJabberSession& session, const QString& event, TXMLTag* tag);

    // The request waiting for its answer; nullptr once it completed or was cancelled.
    TJabberIQ* PendingRequest() const { return pendingLife_.Alive() ? pending_ : nullptr; }
    const TXMLTag* TokenElement() const { return token_.get(); }

private:
    // A new request of the namespace, owned by the session's registry.
    TJabberIQ* NewRequest(const QString& type, const QString& xmlns, int timeout,
        void (TStandardAuth::*callback)(const QString&, TXMLTag*));
    // Adds "username" (when not empty) and "resource".
    void AddAccountFields(TJabberIQ& iq) const;
    void AddDigest(TJabberIQ& iq);
    void SendPending(TJabberIQ* iq);
    // Frees a request of this authenticator that is still waiting for its answer.
    void DropPending();
    void AskFriendPolicy();

    TJabberSession& session_;
    bool digestMode_ = false;
    TJabberIQ* pending_ = nullptr;
    // Watches the pending request: the session cancels waiting requests when it disconnects.
    TLifeToken::TWatch pendingLife_;
    std::unique_ptr<TXMLTag> token_;
};

} // namespace rilo
