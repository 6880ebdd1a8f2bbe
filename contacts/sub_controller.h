#pragma once

// Presence subscriptions: the controller that answers requests without the user and the four
// routines that send subscription presences.

#include "core/listener_handle.h"
#include "ui/client_services.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace rilo {

class TJabberSession;
class TXMLTag;

// Each sends a presence of its type to the bare form of the JID: a subscription belongs to
// the contact, never to one of its resources. SendSubscribe first records the JID's user
// part among the roster's pending requests.
void SendSubscribe(const QString& jid, TJabberSession& session);
void SendSubscribed(const QString& jid, TJabberSession& session);
void SendUnsubscribe(const QString& jid, TJabberSession& session);
void SendUnsubscribed(const QString& jid, TJabberSession& session);

// Answers incoming subscription requests by the preference "s10n_auto_accept" (0 ask, 1
// accept roster members, anything else accept everybody) and always for transports; asks the
// user through "/session/gui/subscribe" otherwise. A contact the user has denied is never
// answered. A withdrawn request of a contact still pending removes it from the roster.
class TSubController : public TClientObject {
public:
    explicit TSubController(TJabberSession& session);

    // The bare JIDs of the transports announced by "/session/transport".
    const QStringList& Transports() const { return transports_; }

    void SubscribeCallback(const QString& event, TXMLTag* tag);
    void UnsubscribedCallback(const QString& event, TXMLTag* tag);
    void SessionCallback(const QString& event, TXMLTag* tag);

private:
    void Accept(const QString& bareJid);

    TJabberSession& session_;
    QStringList transports_;
    std::vector<TListenerHandle> listeners_;
};

} // namespace rilo
