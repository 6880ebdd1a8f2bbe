#pragma once

// The queries that voice and video chat send about a call: the offer of a real-time task, the
// answerer's own candidates, and the stop notice.

#include "core/jabber_iq.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace rilo {

class TJabberSession;
class TXMLTag;

std::unique_ptr<TXMLTag> MediaIq(const QString& type, const QString& to, const QString& id);

// The JID when it names a resource, else the full JID of the contact's current presence;
// empty when the contact has none.
QString PeerPresenceJid(const TJabberSession& session, const QString& jid);

// The offer (with that id) of a real-time task ("audio", "video") with this client's candidates.
void SendMediaOffer(TJabberSession& session, int timeoutSeconds, const QString& id, const QString& to,
    const QString& guidText, const QString& type, const QStringList& hosts, TSignalEvent answered);

// The answerer's candidates for the offer's task, so that the offerer connects to them.
void SendUdpCandidates(
    TJabberSession& session, const QString& to, const QString& guidText, const QStringList& hosts);

// The notice that a call ended ("audiostop", "videostop"); nothing when the peer has no
// presence.
void SendMediaStop(TJabberSession& session, const QString& jid, const QString& url, const QString& desc);

} // namespace rilo
