/*
 * Builds and sends the iq stanzas by which two peers set up and end a direct call. The offer goes
 * through TJabberIQ because its answer is awaited with a timeout; the candidates and the stop
 * notice are plain tags sent without waiting. The task's GUID text ties the candidates to the
 * offer.
 */
#include "media/peer_media_iq.h"

#include "core/jabber_id.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"

using namespace Qt::StringLiterals;

namespace rilo {

// Makes only the envelope; the caller adds the query and passes ownership on to SendTag.
std::unique_ptr<TXMLTag> MediaIq(const QString& type, const QString& to, const QString& id)
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, type);
    iq->SetAttr(u"to"_s, to);
    iq->SetAttr(u"id"_s, id);
    return iq;
}

QString PeerPresenceJid(const TJabberSession& session, const QString& jid)
{
    const TJabberID id(jid);
    if (!id.Resource().isEmpty())
        return jid;
    // The empty resource asks for the contact's presence under any resource, and the full JID is
    // taken from what is found.
    const TJabberPres* presence = session.PPDB().FindPres(id.BareJid(), QString());
    return presence ? presence->FromJid().FullJid() : QString();
}

void SendMediaOffer(TJabberSession& session, int timeoutSeconds, const QString& id, const QString& to,
    const QString& guidText, const QString& type, const QStringList& hosts, TSignalEvent answered)
{
    // The id comes from the caller, who can then match the answer to the offer.
    TJabberIQ* iq = TJabberIQ::Create(session, timeoutSeconds, std::move(answered), id);
    iq->Type = u"set"_s;
    iq->To = to;
    iq->Namespace = u"Vexa:iq:udp"_s;
    TXMLTag* query = iq->Query();
    query->AddChildWithText(u"taskid"_s, guidText);
    query->AddChildWithText(u"type"_s, type);
    query->AddChildWithText(u"sync"_s, u"false"_s);
    // One host element for each candidate, in the order of the list; an empty list sends none.
    for (const QString& host : hosts)
        query->AddChildWithText(u"host"_s, host);
    iq->Send();
}

void SendUdpCandidates(
    TJabberSession& session, const QString& to, const QString& guidText, const QStringList& hosts)
{
    auto iq = MediaIq(u"set"_s, to, session.NewID());
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, u"Vexa:iq:udp"_s);
    query->AddChildWithText(u"taskid"_s, guidText);
    for (const QString& host : hosts)
        query->AddChildWithText(u"host"_s, host);
    session.SendTag(std::move(iq));
}

void SendMediaStop(TJabberSession& session, const QString& jid, const QString& url, const QString& desc)
{
    // The notice needs a full JID, so a bare one is resolved first, and an unresolved one ends the
    // matter without a stanza.
    const QString to = PeerPresenceJid(session, jid);
    if (to.isEmpty())
        return;
    auto iq = MediaIq(u"set"_s, to, session.NewID());
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, u"jabber:iq:oob"_s);
    query->AddChildWithText(u"url"_s, url);
    query->AddChildWithText(u"desc"_s, desc);
    session.SendTag(std::move(iq));
}

} // namespace rilo
