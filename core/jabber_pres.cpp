/*
 * Reads and writes presence elements and keeps the available resources of each contact, best
 * first. Session packets arrive in TJabberPPDB::Callback, which parses them into a TJabberPres and
 * sorts them by type: offline, error, subscription, nickname notice or availability. Only
 * availabilities are stored; the others live for the one packet. Look-ups go by lower-cased bare
 * JID and then by resource, and the public ones that return a list or a resource's presence also
 * respect the session's privacy action. A stored presence is owned by its list, so DeletePres and
 * Clear drop the outside references before freeing it.
 */
#include "core/jabber_pres.h"

#include "core/event_names.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/xml_utils.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Entries are stored and looked up through this one form, so "User@Host/Home" and "user@host"
// reach the same contact.
QString BareKey(const TJabberID& jid)
{
    return jid.BareJid().toLower();
}

QString BareKey(const QString& text)
{
    return BareKey(TJabberID(text));
}

} // namespace

// ---- TJabberPres ----

TJabberPres::TJabberPres()
    : TXMLTag(u"presence"_s)
    , to_(std::make_unique<TJabberID>())
    , from_(std::make_unique<TJabberID>())
{
}

void TJabberPres::SetTo(std::unique_ptr<TJabberID> jid)
{
    // to_ and from_ are never null, which is why ToJid, FromJid and WriteXml can dereference them
    // unchecked.
    to_ = jid ? std::move(jid) : std::make_unique<TJabberID>();
}

void TJabberPres::SetFrom(std::unique_ptr<TJabberID> jid)
{
    from_ = jid ? std::move(jid) : std::make_unique<TJabberID>();
}

// Children that are missing leave their fields as they were, so a fresh object without a priority
// element keeps -1.
void TJabberPres::Parse(const TXMLTag& tag, TJabberID* lastTo)
{
    type = tag.GetAttr(u"type"_s);
    if (const TXMLTag* child = tag.FirstChild(u"status"_s))
        status = child->Text();
    if (const TXMLTag* child = tag.FirstChild(u"show"_s))
        show = child->Text();
    if (const TXMLTag* child = tag.FirstChild(u"priority"_s))
        priority = SafeStrToInt(child->Text());
    const QString from = tag.GetAttr(u"from"_s);
    if (!from.isEmpty())
        SetFrom(std::make_unique<TJabberID>(from));
    const QString to = tag.GetAttr(u"to"_s);
    if (!to.isEmpty()) {
        // lastTo is rewritten only when the address differs; a run of presences to the same
        // address then parses it once and copies the result.
        if (lastTo && lastTo->Jid() != to)
            *lastTo = TJabberID(to);
        SetTo(lastTo ? std::make_unique<TJabberID>(*lastTo) : std::make_unique<TJabberID>(to));
    }
    if (type == "error"_L1) {
        if (const TXMLTag* error = tag.FirstChild(u"error"_s))
            error_code = ErrorCodeOf(*error);
    }
}

bool TJabberPres::IsSubscription() const
{
    return type == "subscribe"_L1 || type == "subscribed"_L1 || type == "unsubscribe"_L1
        || type == "unsubscribed"_L1;
}

void TJabberPres::WriteXml(QString& out) const
{
    // The start tag with the element's attributes and the fields, in name order.
    TXMLTag head(GetName());
    // The element's own attributes go in first, so a field that is set replaces an attribute of
    // the same name.
    for (const auto& attr : Attributes())
        head.SetAttr(attr->Name, attr->Value);
    if (!to_->BareJid().isEmpty())
        head.SetAttr(u"to"_s, to_->FullJid());
    // The sender is written as a bare JID, without its resource, while "to" above keeps the full
    // one.
    if (!from_->BareJid().isEmpty())
        head.SetAttr(u"from"_s, from_->BareJid());
    if (!type.isEmpty())
        head.SetAttr(u"type"_s, type);

    QString body;
    for (const auto& node : Nodes())
        node->WriteXml(body);
    if (!status.isEmpty())
        TXMLTag(u"status"_s, status).WriteXml(body);
    if (!show.isEmpty())
        TXMLTag(u"show"_s, show).WriteXml(body);
    // A negative priority means none was given and writes nothing; 0 is a real value and is
    // written.
    if (priority >= 0)
        TXMLTag(u"priority"_s, QString::number(priority)).WriteXml(body);
    body += RawXml();

    QString start = head.ToXml(); // "<presence .../>"
    // With no content the self-closing start tag is already the whole element.
    if (body.isEmpty() && Nodes().Count() == 0) {
        out += start;
        return;
    }
    // Cuts the closing slash and bracket off the self-closing form, so the tag can be left open
    // for the body.
    start.chop(2);
    out += start;
    out += u'>';
    out += body;
    out += "</"_L1;
    out += GetName();
    out += u'>';
}

// ---- TJabberPPDB ----

TJabberPPDB::TJabberPPDB(TJabberSession& session)
    : session_(session)
    , listener_(session.Listen(
          u"/packet/presence"_s, [this](const QString& event, TXMLTag* tag) { Callback(event, tag); }))
{
}

bool TJabberPPDB::HasEntry(const QString& jid) const
{
    return entries_.FindObject(BareKey(jid)) != nullptr;
}

bool TJabberPPDB::HasEntry(const TJabberID& jid) const
{
    return entries_.FindObject(BareKey(jid)) != nullptr;
}

TJabberPres* TJabberPPDB::BestPres(const QString& jid) const
{
    const TJabberResourceList* list = entries_.FindObject(BareKey(jid));
    return list && list->Count() > 0 ? list->Objects(0) : nullptr;
}

TJabberResourceList* TJabberPPDB::FindJidList(const QString& jid) const
{
    // Parsed once for both look-ups: every presence and every painted contact asks.
    const TJabberID parsed(jid);
    TJabberResourceList* list = entries_.FindObject(BareKey(parsed));
    if (!list)
        return nullptr;
    // The entry stays in the database; "block" and "stop" only hide it from callers of this
    // look-up. StoredPres and BestPres still find it.
    const QString action = session_.GetPrivacyActionJid(parsed);
    if (action == "block"_L1 || action == "stop"_L1)
        return nullptr;
    return list;
}

TJabberPres* TJabberPPDB::FindPres(const QString& jid, const QString& resource) const
{
    const TJabberResourceList* list = FindJidList(jid);
    if (!list || list->Count() == 0)
        return nullptr;
    // The list is ordered by priority, so the first entry is the best one.
    if (resource.isEmpty())
        return list->Objects(0);
    const int index = list->IndexOf(resource);
    return index >= 0 ? list->Objects(index) : nullptr;
}

// Walks a contact's resources from best to worst, together with FindPres for the start. The
// presence is found by its address, not by its resource name; the last one, an unknown one or one
// of a hidden contact gives nullptr.
TJabberPres* TJabberPPDB::NextPres(const TJabberPres* presence) const
{
    if (!presence)
        return nullptr;
    const TJabberResourceList* list = FindJidList(presence->FromJid().BareJid());
    if (!list)
        return nullptr;
    for (int i = 0; i + 1 < list->Count(); ++i) {
        if (list->Objects(i) == presence)
            return list->Objects(i + 1);
    }
    return nullptr;
}

TJabberPres* TJabberPPDB::StoredPres(const QString& key, const QString& resource) const
{
    const TJabberResourceList* list = entries_.FindObject(key);
    if (!list)
        return nullptr;
    const int at = list->IndexOf(resource);
    return at >= 0 ? list->Objects(at) : nullptr;
}

void TJabberPPDB::AddPres(std::unique_ptr<TJabberPres> presence)
{
    if (!presence)
        return;
    // Worked out before the call because the presence is moved away in it.
    const QString key = BareKey(presence->FromJid());
    AddPres(key, std::move(presence));
}

// Adds without looking for an older presence of the same resource; Callback deletes that one
// first.
void TJabberPPDB::AddPres(const QString& key, std::unique_ptr<TJabberPres> presence)
{
    const QString resource = presence->FromJid().Resource();
    TJabberResourceList* list = entries_.FindObject(key);
    if (!list) {
        auto created = std::make_unique<TJabberResourceList>();
        created->Add(resource, std::move(presence));
        entries_.Add(key, std::move(created));
        return;
    }
    // Before the first one that is not better: equal priorities put the newest first.
    int at = 0;
    // With stored priorities 5, 3 and 1, a new 3 passes the 5 and stops at the old 3, so it is
    // inserted at position 1. A presence without a priority has -1 and ranks below 0.
    while (at < list->Count() && list->Objects(at)->priority > presence->priority)
        ++at;
    list->Insert(at, resource, std::move(presence));
}

// The presence must still be alive, since its from JID leads to the entry. It is then matched by
// address, so an object that is not stored, even with the same JID, removes nothing.
void TJabberPPDB::DeletePres(const TJabberPres* presence)
{
    if (!presence)
        return;
    const int index = entries_.IndexOf(BareKey(presence->FromJid()));
    if (index < 0)
        return;
    TJabberResourceList* list = entries_.Objects(index);
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Objects(i) != presence)
            continue;
        // Nobody may keep a reference to the presence once it is freed.
        if (last_ == presence)
            last_ = nullptr;
        session_.Roster().ForgetPresence(presence);
        list->Delete(i);
        // An entry never stays behind empty: HasEntry and the online check in Callback take its
        // existence to mean that the contact is available.
        if (list->Count() == 0)
            entries_.Delete(index);
        return;
    }
}

void TJabberPPDB::Clear()
{
    last_ = nullptr;
    // The roster lets go before the entries are freed, as in DeletePres; nullptr stands in place
    // of a single presence.
    session_.Roster().ForgetPresence(nullptr);
    entries_.Clear();
}

// The server and the user's own account may name anyone. Another sender may name only its own bare
// JID: "user@host/home" may name "User@host" but not "other@host". An empty sender never passes
// the second test.
bool TJabberPPDB::MayName(const TXMLTag& packet, const QString& jid) const
{
    const QString sender = packet.GetAttr(u"from"_s);
    if (session_.IsServerOrSelf(sender))
        return true;
    return !sender.trimmed().isEmpty() && BareKey(sender.trimmed()) == BareKey(jid.trimmed());
}

// Rewrites the notice as a roster "setnick" iq and fires it inside the client as if it were a
// packet; nothing is sent to the server.
void TJabberPPDB::ConvertNickname(const TXMLTag& ex)
{
    const QString from = ex.GetAttr(u"from"_s);
    if (from.isEmpty())
        return;
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"setnick"_s);
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, XmlnsRoster);
    TXMLTag* item = query->AddChild(u"item"_s);
    item->SetAttr(u"jid"_s, TJabberID(from).BareJid());
    item->SetAttr(u"name"_s, ex.ChildText(u"nick"_s));
    item->AddChildWithText(u"idiograph"_s, ex.ChildText(u"idiograph"_s));

    // Puts the earlier value back on every way out, also when firings are nested. It is declared
    // after iq and so destroyed before it, which keeps firingNick_ from pointing at a freed
    // element.
    struct Firing {
        const TXMLTag*& slot;
        const TXMLTag* saved;
        ~Firing() { slot = saved; }
    } firing{firingNick_, firingNick_};
    // Must be set before firing, since IsOwnNickPush recognises the iq by this address.
    firingNick_ = iq.get();
    session_.FireEvent(EventPacket, iq.get());
}

void TJabberPPDB::Callback(const QString&, TXMLTag* tag)
{
    if (!tag)
        return;
    auto presence = std::make_unique<TJabberPres>();
    presence->Parse(*tag, &lastTo_);
    last_ = presence.get();
    // A presence that is not stored lives for this packet only.
    struct Discard {
        TJabberPPDB& db;
        std::unique_ptr<TJabberPres>& presence;
        ~Discard()
        {
            // Once the presence has been moved into the database this pointer is null, and last_
            // is left alone.
            if (presence && db.last_ == presence.get())
                db.last_ = nullptr;
        }
    } discard{*this, presence};

    const TJabberID& from = presence->FromJid();
    // Worked out once: every step below looks the contact up.
    const QString key = BareKey(from);
    // Read before the old presence is deleted: replacing a contact's only resource removes the
    // entry for a moment, and a later check would report the contact as newly online.
    const bool hadEntry = entries_.FindObject(key) != nullptr;
    const QString& type = presence->type;

    if (type == "unavailable"_L1) {
        // StoredPres ignores the privacy action, so a hidden contact's resource is removed as
        // well. An "unavailable" for a resource that is not stored fires nothing.
        if (TJabberPres* stored = StoredPres(key, from.Resource())) {
            // Deleted before the event, so listeners that ask the database no longer find the
            // resource. They receive the new presence, not the freed one.
            DeletePres(stored);
            session_.FirePresenceEvent(EventPresenceOffline, tag, presence.get());
        }
        return;
    }

    if (type == "error"_L1) {
        TJabberOwnPresence& own = session_.OwnPresence();
        // An error without a sender is taken as the server's own answer to the invisible presence.
        if (own.Invisible() && presence->error_code == "400"_L1 && tag->GetAttr(u"from"_s).isEmpty()) {
            // The server refused the invisible presence: be visible instead.
            own.SetInvisible(false);
            // The flag has to be cleared first, or SetPresence would again send to the chosen
            // targets only.
            session_.SetPresence(QString(), u"Available"_s, own.Priority());
            return;
        }
        const QString& code = presence->error_code;
        if (code == "500"_L1 || code == "502"_L1 || code == "504"_L1)
            session_.FireEvent(EventSessionGuiPresError, tag);
        session_.FirePresenceEvent(EventPresenceError, tag, presence.get());
        return;
    }

    if (presence->IsSubscription()) {
        session_.FirePresenceEvent(EventPresenceSubscription, tag, presence.get());
        return;
    }

    const TXMLTag* ex = nullptr;
    for (const TXMLTag* child : tag->ChildTagsNamed(u"ex"_s)) {
        if (child->GetAttr(u"xmlns"_s) == XmlnsVCard) {
            ex = child;
            break;
        }
    }
    // An "ex" beside an "x" child counts as part of a normal availability, unless its show is
    // "invisible".
    if (ex && (!tag->HasChild(u"x"_s) || ex->GetAttr(u"show"_s) == "invisible"_L1)) {
        // A nickname notice, not an availability; a contact may name itself only.
        if (MayName(*tag, ex->GetAttr(u"from"_s)))
            ConvertNickname(*ex);
        return;
    }

    if (TJabberPres* stored = StoredPres(key, from.Resource()))
        DeletePres(stored);
    // The address is kept because presence is null after the move, while the object lives on in
    // the database.
    TJabberPres* kept = presence.get();
    AddPres(key, std::move(presence));
    last_ = kept;
    if (!hadEntry) {
        // Copied before the event, as kept may be gone afterwards; the check below compares
        // addresses and does not read through it.
        const QString resource = kept->FromJid().Resource();
        session_.FirePresenceEvent(EventPresenceOnline, tag, kept);
        // A listener may have ended the connection, which freed the presence.
        if (StoredPres(key, resource) != kept)
            return;
    }
    session_.FirePresenceEvent(EventPresenceAvailable, tag, kept);
}

} // namespace rilo
