/*
 * Sends subscription presences and answers incoming ones without the user where the preference
 * allows. The controller registers three listeners on the session. The session listener collects
 * transport JIDs, which the request listener then consults together with the deny test, the
 * preference and the roster; the third listener cleans up after a refused request. A request is
 * answered by presences, passed on as a GUI event or dropped.
 */
#include "contacts/sub_controller.h"

#include "core/event_names.h"
#include "core/jabber_id.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

void SendSubscription(const QString& jid, const QString& type, TJabberSession& session)
{
    auto presence = std::make_unique<TJabberPres>();
    presence->type = type;
    presence->SetTo(std::make_unique<TJabberID>(TJabberID(jid).BareJid()));
    session.SendTag(std::move(presence));
}

// A roster item may carry an empty subscription as well as "none"; both count as no subscription
// in either direction.
bool NoSubscription(const QString& subscription)
{
    return subscription.isEmpty() || subscription == u"none"_s;
}

} // namespace

void SendSubscribe(const QString& jid, TJabberSession& session)
{
    session.Roster().AddPendingSubscription(TJabberID(jid).User());
    SendSubscription(jid, u"subscribe"_s, session);
}

void SendSubscribed(const QString& jid, TJabberSession& session)
{
    SendSubscription(jid, u"subscribed"_s, session);
}

void SendUnsubscribe(const QString& jid, TJabberSession& session)
{
    SendSubscription(jid, u"unsubscribe"_s, session);
}

void SendUnsubscribed(const QString& jid, TJabberSession& session)
{
    SendSubscription(jid, u"unsubscribed"_s, session);
}

TSubController::TSubController(TJabberSession& session)
    : session_(session)
{
    // Incoming "subscribed" and "unsubscribe" change nothing here: the roster pushes carry
    // their result.
    listeners_.push_back(session.Listen(uR"(/packet/presence[@type="subscribe"])"_s,
        [this](const QString& event, TXMLTag* tag) { SubscribeCallback(event, tag); }));
    listeners_.push_back(session.Listen(uR"(/packet/presence[@type="unsubscribed"])"_s,
        [this](const QString& event, TXMLTag* tag) { UnsubscribedCallback(event, tag); }));
    listeners_.push_back(
        session.Listen(SignalSession, [this](const QString& event, TXMLTag* tag) { SessionCallback(event, tag); }));
}

// The order of the tests matters: a denied JID is dropped even if it is a transport, and a
// transport is accepted before the preference is read.
void TSubController::SubscribeCallback(const QString&, TXMLTag* tag)
{
    if (!tag)
        return;
    const TJabberID jid(tag->GetAttr(u"from"_s));
    const QString bare = jid.BareJid();
    // Whoever the user blocked gets no answer, whatever the preference says.
    if (session_.IsDeniedJid(jid))
        return;
    if (transports_.contains(bare, Qt::CaseInsensitive)) {
        SendSubscribed(bare, session_);
        return;
    }
    const int autoAccept = session_.Prefs().GetInt(u"s10n_auto_accept"_s);
    const TJabberRosterItem* item = session_.Roster().Find(bare);
    if (autoAccept == 0 || (autoAccept == 1 && !item)) {
        session_.FireEvent(EventSessionGuiSubscribe, tag);
        return;
    }
    Accept(bare);
}

// Without a subscription, it both asks for the contact's presence and grants ours. With "to" we
// already receive theirs, so granting is enough. With "from" or "both" the contact already has
// ours and nothing is sent.
void TSubController::Accept(const QString& bareJid)
{
    const TJabberRosterItem* item = session_.Roster().Find(bareJid);
    if (!item || NoSubscription(item->subscription)) {
        SendSubscribe(bareJid, session_);
        SendSubscribed(bareJid, session_);
    } else if (item->subscription == u"to"_s) {
        SendSubscribed(bareJid, session_);
    }
}

void TSubController::UnsubscribedCallback(const QString&, TXMLTag* tag)
{
    if (!tag)
        return;
    const TJabberID jid(tag->GetAttr(u"from"_s));
    TJabberRosterItem* item = session_.Roster().Find(jid.BareJid());
    // Applies just to a contact whose request is still open and who has no subscription yet; an
    // established contact stays in the roster.
    if (!item || item->ask != u"subscribe"_s || !NoSubscription(item->subscription))
        return;
    item->Remove();
    // Works from the JID, so nothing reads the item after its removal.
    session_.Roster().RemovePendingSubscription(jid.User());
}

void TSubController::SessionCallback(const QString& event, TXMLTag* tag)
{
    // The listener also receives other session events, so the name is checked before the tag is
    // read.
    if (event != EventSessionTransport || !tag)
        return;
    const QString bare = TJabberID(tag->GetAttr(u"jid"_s)).BareJid();
    if (!bare.isEmpty())
        transports_.append(bare);
}

} // namespace rilo
