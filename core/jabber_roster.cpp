/*
 * Keeps the contact list of one session in step with the server. The roster object listens for
 * roster pushes, privacy answers and presences, sends the first fetch itself, and turns what
 * arrives into items, sorted group names and member lists per group. Changes made by the user go
 * out as iq packets; a push or privacy answer from the server then updates the items, although
 * some edits also change the item at once. Session events are fired in the middle of this work,
 * and a listener may clear the roster, so a life token is watched around those calls. Once a
 * roster result is handled, the vCards of the account and its contacts are requested, and their
 * answers fill in nicknames, gender, sign and mobile numbers.
 */
#include "core/jabber_roster.h"

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "core/xml_utils.h"
#include "core/xml_vcard.h"

#include "platform/system_text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The children of the vCard request, in the order the service expects.
const char* const kVCardFields[] = {"fn", "nickname", "email", "role", "bday", "gender", "desc",
                                    "sign", "street", "region", "country", "portraitid"};

// The empty fields of the vCard request as XML text, made once: every contact is asked with it.
const QString& VCardFieldsXml()
{
    // The lambda runs on the first call and the text is shared afterwards. The result is a row of
    // empty elements, beginning with <fn/><nickname/><email/>.
    static const QString xml = [] {
        QString text;
        for (const char* field : kVCardFields)
            text += u'<' + QLatin1String(field) + "/>"_L1;
        return text;
    }();
    return xml;
}

// A language string with its built-in text for when no string table answers.
QString RosterText(const TJabberSession& session, const char* section, const char* key, const char* builtIn)
{
    // An empty answer counts as missing, so a string table cannot set one of these texts to
    // nothing. The built-in text is read as UTF-8.
    const QString text = session.Context().PrefEnvironment.LangStr(section, key);
    return text.isEmpty() ? QString::fromUtf8(builtIn) : text;
}

// The name of the group that holds the contacts without a group.
QString OtherContactsGroup(const TJabberSession& session)
{
    // The name depends on the language strings, so code that tests for this group must compare
    // with this result and not with a fixed text.
    return RosterText(session, "RiloMain", "007_msg", "其他联系人");
}

// Gives the first position whose text matches without regard to case, or -1. Callers loop on it or
// test for a negative value.
int IndexOfNoCase(const QStringList& list, const QString& text)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// An iq "set" in the roster namespace with one empty item, ready to be filled.
std::unique_ptr<TXMLTag> NewRosterSet(TJabberSession& session, TXMLTag*& item)
{
    // The item handed back through the reference lies inside the returned iq, so it has to be
    // filled before the iq is moved into SendTag.
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"set"_s);
    iq->SetAttr(u"id"_s, session.NewID());
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, XmlnsRoster);
    item = query->AddChild(u"item"_s);
    return iq;
}

} // namespace

// ---- TJabberRosterItem ----

TJabberRosterItem::TJabberRosterItem(TJabberSession* session)
    : jid(std::make_unique<TJabberID>())
    , subscription(u"none"_s)
    , session_(session)
{
}

// Replaces what the element describes, with one exception: an action is taken over only when the
// element has one, because roster elements may lack it and the last privacy answer must survive.
// The sign, gender and vcard_loaded fields are not touched.
void TJabberRosterItem::Parse(const TXMLTag& tag)
{
    jid = std::make_unique<TJabberID>(tag.GetAttr(u"jid"_s));
    subscription = tag.GetAttr(u"subscription"_s);
    // "none" is stored as the empty text, so later tests for a contact without a subscription look
    // for an empty value.
    if (subscription == "none"_L1)
        subscription.clear();
    ask = tag.GetAttr(u"ask"_s);
    name = tag.GetAttr(u"name"_s);
    mobile = tag.GetAttr(u"mobile"_s);
    const QString newAction = tag.GetAttr(u"action"_s);
    if (!newAction.isEmpty())
        action = newAction;
    alias = tag.GetAttr(u"alias"_s);
    groups.clear();
    for (const TXMLTag* group : tag.ChildTagsNamed(u"group"_s)) {
        // A group whose name is only white space is dropped, which puts a contact with no other
        // group among the ungrouped ones. Other names are kept untrimmed, since groups are
        // compared by exact text.
        const QString text = group->Text();
        if (!Trim(text).isEmpty())
            groups.append(text);
    }
}

// Writes the fields a roster set carries. The name is written even when empty, so that a cleared
// name reaches the server, while empty mobile, alias and action are left out.
void TJabberRosterItem::FillTag(TXMLTag& tag) const
{
    tag.SetName(u"item"_s);
    tag.SetAttr(u"jid"_s, jid->FullJid());
    tag.SetAttr(u"name"_s, name);
    if (!mobile.isEmpty())
        tag.SetAttr(u"mobile"_s, mobile);
    if (!alias.isEmpty())
        tag.SetAttr(u"alias"_s, alias);
    if (!action.isEmpty())
        tag.SetAttr(u"action"_s, action);
    // The subscription state belongs to the server; "remove" is the one value a client sends, and
    // it asks for the contact to be deleted.
    if (subscription == "remove"_L1)
        tag.SetAttr(u"subscription"_s, subscription);
    for (const QString& group : groups)
        tag.AddChildWithText(u"group"_s, group);
}

QString TJabberRosterItem::GetXml() const
{
    TXMLTag tag(u"item"_s);
    FillTag(tag);
    return tag.ToXml();
}

// Sends the whole item, not just the changed field, so the groups and name held here become those
// of the server. An item without a session sends nothing.
void TJabberRosterItem::Update()
{
    if (!session_)
        return;
    TXMLTag* item = nullptr;
    auto iq = NewRosterSet(*session_, item);
    FillTag(*item);
    session_->SendTag(std::move(iq));
}

// The item is only marked and the request sent. It stays in the roster, hidden from the group
// lists by its subscription, until the server's push deletes it.
void TJabberRosterItem::Remove()
{
    subscription = u"remove"_s;
    Update();
}

bool TJabberRosterItem::IsOnline() const
{
    return session_ && session_->PPDB().HasEntry(*jid);
}

QString TJabberRosterItem::GetDisplayName() const
{
    // A name of white space alone counts as no name and the JID is shown. Any other name is
    // returned as stored, without trimming.
    return Trim(name).isEmpty() ? jid->Jid() : name;
}

void TJabberRosterItem::SendPrivacy(const QString& value) const
{
    if (!session_)
        return;
    // The bare JID is both the addressee and the value of the rule, so the rule covers the contact
    // on whatever resource it uses.
    const QString bare = jid->BareJid();
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"set"_s);
    iq->SetAttr(u"id"_s, session_->NewID());
    iq->SetAttr(u"to"_s, bare);
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, XmlnsPrivacy);
    TXMLTag* item = query->AddChild(u"item"_s);
    item->SetAttr(u"type"_s, u"jid"_s);
    item->SetAttr(u"action"_s, value);
    item->SetAttr(u"value"_s, bare);
    session_->SendTag(std::move(iq));
}

// Nothing is sent when the action already holds. The local action is not changed here:
// PrivacyCallback sets it when the server answers, so a second call before the answer sends again.
void TJabberRosterItem::RequestAction(const QString& value)
{
    if (value != action)
        SendPrivacy(value);
}

void TJabberRosterItem::Allow()
{
    RequestAction(u"allow"_s);
}

void TJabberRosterItem::Deny()
{
    RequestAction(u"deny"_s);
}

// The new name goes to the end of the list: with the groups A and B, renaming A to C gives B, C.
// One occurrence is replaced, and an item outside the old group sends nothing.
void TJabberRosterItem::RenameGroup(const QString& oldName, const QString& newName)
{
    const int index = groups.indexOf(oldName);
    if (index < 0)
        return;
    groups.removeAt(index);
    groups.append(newName);
    Update();
}

// "stop" is both a deny and a block, so it answers true here and in IsBlocked.
bool TJabberRosterItem::IsDenied() const
{
    return action == "deny"_L1 || action == "stop"_L1;
}

bool TJabberRosterItem::IsBlocked() const
{
    return action == "block"_L1 || action == "stop"_L1;
}

// ---- TJabberBookmark ----

TJabberBookmark::TJabberBookmark()
    : jid(std::make_unique<TJabberID>())
    , kind(u"conference"_s)
{
}

// The kind is the element's own name, so a conference element and another kind of bookmark are
// told apart without an attribute.
TJabberBookmark::TJabberBookmark(const TXMLTag& tag)
    : jid(std::make_unique<TJabberID>(tag.GetAttr(u"jid"_s)))
    , kind(tag.GetName())
    , name(tag.GetAttr(u"name"_s))
    , nick(tag.ChildText(u"nick"_s))
    , autojoin(ParseBool(tag.GetAttr(u"autojoin"_s)))
{
}

// ---- TGroupMembers ----

int TGroupMembers::IndexOf(const QString& text) const
{
    return index_.value(text, -1);
}

// Appends even when the text is already there, and returns the new place. IndexOf goes on giving
// the first place, so callers that want one entry per member ask IndexOf first.
int TGroupMembers::Add(const QString& text, TJabberPres* presence)
{
    items_.emplace_back(text, presence);
    const int at = Count() - 1;
    // A repeated text keeps its first place.
    if (!index_.contains(text))
        index_.insert(text, at);
    return at;
}

void TGroupMembers::Delete(int index)
{
    // An index out of range is ignored, so the -1 of a failed IndexOf can be passed straight in,
    // as RemoveFromMembers does.
    if (index < 0 || index >= Count())
        return;
    items_.erase(items_.begin() + index);
    // Erasing moves the later entries down by one, which makes the stored positions stale.
    Reindex();
}

void TGroupMembers::Reindex()
{
    index_.clear();
    // Walks backwards so that the lowest position is written last and wins: for the texts a, b, a
    // the index ends as a at 0 and b at 1, the same rule that Add keeps.
    for (int i = Count() - 1; i >= 0; --i)
        index_.insert(items_[static_cast<size_t>(i)].first, i);
}

// Clears the pointers to that presence but keeps the members in place. A null argument clears the
// pointer of each member.
void TGroupMembers::Forget(const TJabberPres* presence)
{
    for (auto& item : items_) {
        if (!presence || item.second == presence)
            item.second = nullptr;
    }
}

// ---- TRosterAddItem ----

TRosterAddItem::TRosterAddItem(TJabberSession& session, const QString& jid, const QString& nick,
                               const QString& group, bool subscribe, const QString& mobile)
    : session_(session)
    , jid_(jid)
    , nick_(nick)
    , group_(group)
    , subscribe_(subscribe)
    , mobile_(mobile)
{
}

void TRosterAddItem::Send()
{
    // The callback gets copies and the session's address instead of this object, because AddItem
    // sends from a temporary that is gone before a later answer arrives.
    TJabberSession* session = &session_;
    const QString jid = jid_;
    const bool subscribe = subscribe_;
    TJabberIQ* iq = TJabberIQ::Create(
        session_, roster_request_timeout,
        [session, jid, subscribe](const QString& event, TXMLTag* tag) {
            // The subscription request follows only when the roster change was answered with "set"
            // or "result"; a timeout or an error leaves the contact without one.
            if (event != EventXml || !tag || !subscribe)
                return;
            const QString type = tag->GetAttr(u"type"_s);
            if (type != "set"_L1 && type != "result"_L1)
                return;
            if (TContactServices* contacts = session->Context().Contacts)
                contacts->SendSubscribe(jid, *session);
        },
        session_.NewID());
    iq->Namespace = XmlnsRoster;
    iq->Type = u"set"_s;
    TXMLTag* item = iq->Query()->AddChild(u"item"_s);
    item->SetAttr(u"jid"_s, jid_);
    item->SetAttr(u"name"_s, nick_);
    if (!mobile_.isEmpty())
        item->SetAttr(u"mobile"_s, mobile_);
    // Without a group element the contact lands in the group for ungrouped contacts.
    if (!group_.isEmpty())
        item->AddChildWithText(u"group"_s, group_);
    iq->Send();
}

// ---- TJabberRoster ----

TJabberRoster::TJabberRoster(TJabberSession& session)
    : session_(session)
{
    // The callbacks hold this object's address, so the listeners are kept as members and must not
    // outlive the roster.
    listeners_.push_back(session_.Listen(u"/packet/iq/query[@xmlns=\"jabber:iq:roster\"]"_s,
        [this](const QString& event, TXMLTag* tag) { PushCallback(event, tag); }));
    listeners_.push_back(session_.Listen(u"/packet/iq/query[@xmlns=\"jabber:iq:privacy\"]"_s,
        [this](const QString& event, TXMLTag* tag) { PrivacyCallback(event, tag); }));
    listeners_.push_back(
        session_.ListenPresence([this](const QString& event, TXMLTag* tag, TJabberPres* presence) {
            PresenceCallback(event, tag, presence);
        }));
}

TJabberRosterItem* TJabberRoster::GetItem(int index) const
{
    return index >= 0 && index < Count() ? items_.Objects(index) : nullptr;
}

// Keys are stored in lower case, so the lookup ignores case. For User@Host/Res the key user@host
// is tried first, then user@host/res.
TJabberRosterItem* TJabberRoster::Find(const QString& jid) const
{
    const QString key = jid.toLower();
    const int slash = key.indexOf(u'/');
    if (slash < 0)
        return items_.FindObject(key);
    // A full JID means its contact; an item stored under the full JID is still found.
    if (TJabberRosterItem* item = items_.FindObject(key.left(slash)))
        return item;
    return items_.FindObject(key);
}

// Unlike Find, this does not cut off a resource, so a full JID gets an item of its own. A new item
// is blank until the caller parses an element into it.
TJabberRosterItem* TJabberRoster::FindOrAdd(const QString& jid)
{
    const QString key = jid.toLower();
    if (TJabberRosterItem* item = items_.FindObject(key))
        return item;
    return items_.Objects(items_.Add(key, std::make_unique<TJabberRosterItem>(&session_)));
}

// ---- fetching ----

void TJabberRoster::Fetch()
{
    if (!fetched_)
        SendFetch();
}

void TJabberRoster::SendFetch()
{
    TJabberIQ* iq = TJabberIQ::Create(
        session_, roster_request_timeout,
        [this](const QString& event, TXMLTag* tag) { FetchCallback(event, tag); }, session_.NewID());
    iq->Namespace = XmlnsRoster;
    iq->Type = u"get"_s;
    iq->Send();
}

// Handles the three outcomes of a fetch: no answer, an error, or the roster. An answer that comes
// after the roster was already taken is ignored.
void TJabberRoster::FetchCallback(const QString& event, TXMLTag* tag)
{
    if (fetched_)
        return;
    if (event != EventXml || !tag) {
        // With a stream still present the request is sent again; without one the attempt ends
        // here. The fetched event fires in both cases, while received_ stays false.
        if (session_.Stream()) {
            fetched_ = false;
            SendFetch();
        }
        session_.FireEvent(EventSessionRosterFetched, nullptr);
        return;
    }
    if (tag->GetAttr(u"type"_s) == "error"_L1) {
        const TXMLTag* error = tag->FirstChild(u"error"_s);
        // A 404 is treated as not ready yet and asked again. Any other error counts as an empty
        // roster: listeners get the start and end events with no items between them.
        if (error && ErrorCodeOf(*error) == "404"_L1) {
            fetched_ = false;
            SendFetch();
            return;
        }
        fetched_ = true;
        session_.FireRosterEvent(EventRosterStart, nullptr, nullptr);
        session_.FireRosterEvent(EventRosterEnd, nullptr, nullptr);
        return;
    }
    HandleRosterResult(*tag);
}

void TJabberRoster::HandleRosterResult(TXMLTag& tag)
{
    // Set before the first event, so that a listener calling Fetch does not send another request.
    fetched_ = true;
    // Clear expires this token. After each event it is tested, because a listener that cleared the
    // roster has destroyed the items and the rest of this result no longer applies.
    const TLifeToken::TWatch items = itemsLife_.Watch();
    session_.FireRosterEvent(EventRosterStart, &tag, nullptr);
    if (!items)
        return;
    for (TXMLTag* element : tag.SelectAll(u"/iq/query/item"_s)) {
        const QString jid = element->GetAttr(u"jid"_s);
        const QString subscription = element->GetAttr(u"subscription"_s);
        // A contact that only receives the user's presence is not taken into the list, but it is
        // left on the server.
        if (jid.isEmpty() || subscription == "from"_L1)
            continue;
        // A contact the user never got: dropped, unless the request is still pending.
        if (subscription == "none"_L1 && element->GetAttr(u"ask"_s) != "subscribe"_L1) {
            RemoveJid(jid);
            continue;
        }
        TJabberRosterItem* item = FindOrAdd(jid);
        item->Parse(*element);
        AddItemGroups(*item);
        session_.FireRosterEvent(EventRosterItem, element, item);
        if (!items)
            return;
    }

    // The user's own item.
    TXMLTag own(u"item"_s);
    // The server's list does not include the account itself, so an element is made up for it and
    // parsed like the others. The subscription "both" lets it pass the listing test when another
    // of its resources is online.
    own.SetAttr(u"jid"_s, session_.GetBareJid());
    own.SetAttr(u"subscription"_s, u"both"_s);
    own.SetAttr(u"name"_s, session_.GetUsername());
    TJabberRosterItem* self = FindOrAdd(session_.GetBareJid());
    self->Parse(own);
    session_.FireRosterEvent(EventRosterItem, &own, self);
    if (!items)
        return;

    session_.FireRosterEvent(EventRosterEnd, nullptr, nullptr);
    if (!items)
        return;

    // Presence goes out after the items exist, so that presences coming back find their contacts.
    // The priority already in use is kept.
    session_.SetPresence(QString(), RosterText(session_, "Roster", "364", "联机"), session_.OwnPresence().Priority());
    if (!items)
        return;

    FetchOwnVCard();
    FetchContactVCards();

    // Reached only when no listener cleared the roster on the way, so received_ means a complete
    // result, where fetched_ is also set by an error answer.
    received_ = true;
    session_.FireEvent(EventSessionRosterFetched, nullptr);
}

// ---- pushes ----

void TJabberRoster::PushCallback(const QString&, TXMLTag* tag)
{
    if (!tag)
        return;
    const QString type = tag->GetAttr(u"type"_s);
    if (type == "setnick"_L1) {
        // Built by the presence database only; the same from the network is forged.
        if (session_.PPDB().IsOwnNickPush(tag))
            ApplyNickPush(*tag);
        return;
    }
    if (type != "set"_L1)
        return;
    // Only the own server may change the roster.
    if (!session_.IsServerOrSelf(tag->GetAttr(u"from"_s)))
        return;
    const TXMLTag* query = tag->FirstChild(u"query"_s);
    if (!query)
        return;
    for (TXMLTag* element : query->ChildTagsNamed(u"item"_s)) {
        const QString key = element->GetAttr(u"jid"_s).toLower();
        if (key.isEmpty())
            continue;
        TJabberRosterItem* item = items_.FindObject(key);
        if (item) {
            // Has to come before Parse, which replaces the groups: the old groups are needed to
            // find the member lists the contact leaves.
            RemoveFromMembers(*item);
        } else {
            item = items_.Objects(items_.Add(key, std::make_unique<TJabberRosterItem>(&session_)));
        }
        item->Parse(*element);
        AddItemGroups(*item);
        // The watch is taken afresh for each item, and the event fires before a removed item is
        // deleted, so listeners still get a valid pointer.
        const TLifeToken::TWatch items = itemsLife_.Watch();
        session_.FireRosterEvent(EventRosterItem, tag, item);
        if (!items)
            return;

        // A subscription that is granted and no longer being asked for settles the pending entry.
        // Pending entries are kept by user part, not by whole JID.
        if (element->GetAttr(u"ask"_s).isEmpty()
            && (item->subscription == "to"_L1 || item->subscription == "both"_L1)) {
            RemovePendingSubscription(item->jid->User());
        }
        if (item->subscription == "remove"_L1 || item->subscription == "unsubscribe"_L1) {
            // A listener may have changed the list: look the item up again.
            const int at = items_.IndexOf(key);
            if (at >= 0 && items_.Objects(at) == item)
                items_.Delete(at);
        }
    }
}

void TJabberRoster::ApplyNickPush(TXMLTag& tag)
{
    tag.SetAttr(u"type"_s, u"set"_s);
    const TXMLTag* element = tag.SelectFirstByPath(u"/iq/query/item"_s);
    if (!element)
        return;
    const QString jid = element->GetAttr(u"jid"_s);
    if (jid.isEmpty())
        return;
    TJabberRosterItem* item = Find(jid);
    // A nickname for someone outside the roster is dropped; no item is created for it.
    if (!item)
        return;
    item->name = element->GetAttr(u"name"_s);
    // The sign is kept only locally, since FillTag does not write it; the Update below carries the
    // new name to the server.
    item->sign = element->ChildText(u"idiograph"_s);
    item->Update();
}

// ---- presence tracking and groups ----

void TJabberRoster::PresenceCallback(const QString& event, TXMLTag*, TJabberPres* presence)
{
    if (!presence)
        return;
    const bool online = event == EventPresenceOnline;
    const bool offline = event == EventPresenceOffline;
    // A newer presence of a tracked member replaces the one the database has dropped.
    const bool available = event == EventPresenceAvailable;
    if (!online && !offline && !available)
        return;
    // The bare JID finds the usual item; the second search, by full JID, serves contacts stored
    // with a resource.
    TJabberRosterItem* item = Find(presence->FromJid().BareJid());
    if (!item)
        item = Find(presence->FromJid().FullJid());
    if (!item)
        return;
    // Members are filed under the item's own JID, not the one in the presence, which may carry a
    // resource the item does not have. AddItemGroups uses the same key.
    const QString member = item->jid->FullJid();
    for (const QString& group : item->groups) {
        const int index = groupMembers_.IndexOf(group);
        TGroupMembers* members = index >= 0 ? groupMembers_.Objects(index) : nullptr;
        // Only coming online creates a missing group list or member. The other two events just
        // change the pointer of a member already there, and going offline sets it to null without
        // removing the member.
        if (online) {
            if (!members)
                members = groupMembers_.Objects(groupMembers_.Add(group, std::make_unique<TGroupMembers>()));
            int at = members->IndexOf(member);
            if (at < 0)
                at = members->Add(member);
            members->SetObject(at, presence);
            continue;
        }
        if (!members)
            continue;
        const int at = members->IndexOf(member);
        if (at >= 0)
            members->SetObject(at, offline ? nullptr : presence);
    }
}

// To be called when a presence is about to go away, because the member lists hold plain pointers
// to presences. Null forgets them all.
void TJabberRoster::ForgetPresence(const TJabberPres* presence)
{
    for (int i = 0; i < groupMembers_.Count(); ++i)
        groupMembers_.Objects(i)->Forget(presence);
}

namespace {

// Whether GetGroupItems lists the item in any group.
bool ListedInGroups(const TJabberRosterItem& item, const QString& ownFull, const QString& ownBare,
    const QStringList& removed, bool onlineOnly)
{
    const TJabberID& jid = *item.jid;
    // This very connection is not shown as a contact. The account's bare item is shown only while
    // online, and so stands for its other resources.
    if (!ownFull.isEmpty() && jid.FullJid().compare(ownFull, Qt::CaseInsensitive) == 0)
        return false;
    const bool online = item.IsOnline();
    if (!online && !ownBare.isEmpty() && jid.BareJid().compare(ownBare, Qt::CaseInsensitive) == 0)
        return false;
    // Both leave the roster once their push has been handled.
    if (jid.User().isEmpty() || item.subscription == "remove"_L1 || item.subscription == "unsubscribe"_L1)
        return false;
    // Contacts marked by MarkRemoved are hidden here although their items still exist; AddItem
    // takes the mark away again.
    if (IndexOfNoCase(removed, jid.BareJid()) >= 0)
        return false;
    // Without a subscription towards the contact it is hidden, unless a request is still waiting
    // for its answer. An empty subscription with ask "subscribe" is therefore listed.
    if (item.ask != "subscribe"_L1 && (item.subscription == "from"_L1 || item.subscription.isEmpty()))
        return false;
    return !onlineOnly || online;
}

} // namespace

// Returns the items in roster order. The pointers belong to the roster and are valid only until
// the item is deleted or the roster cleared.
std::vector<TJabberRosterItem*> TJabberRoster::GetGroupItems(const QString& group, bool onlineOnly) const
{
    std::vector<TJabberRosterItem*> result;
    const QString others = OtherContactsGroup(session_);
    const QString ownFull = session_.GetFullJid();
    const QString ownBare = session_.GetBareJid();
    const bool isOthers = group == others;
    for (int i = 0; i < Count(); ++i) {
        TJabberRosterItem* item = items_.Objects(i);
        // Membership first: it is a few string compares, where the listing test looks the
        // contact up in the presences; a large roster is walked once per event.
        const qsizetype namings = isOthers ? (item->groups.isEmpty() || item->groups.contains(others) ? 1 : 0)
                                           : item->groups.count(group);
        if (namings == 0 || !ListedInGroups(*item, ownFull, ownBare, removed_, onlineOnly))
            continue;
        // Once per naming for a named group, once in all for the others.
        result.insert(result.end(), static_cast<size_t>(namings), item);
    }
    return result;
}

// Gives all groups in one walk, where calling GetGroupItems for each group would walk the roster
// once per group. Offline contacts are included, and a group with no listed contact has no entry.
QHash<QString, std::vector<TJabberRosterItem*>> TJabberRoster::GetItemsByGroup() const
{
    QHash<QString, std::vector<TJabberRosterItem*>> result;
    const QString others = OtherContactsGroup(session_);
    const QString ownFull = session_.GetFullJid();
    const QString ownBare = session_.GetBareJid();
    for (int i = 0; i < Count(); ++i) {
        TJabberRosterItem* item = items_.Objects(i);
        if (!ListedInGroups(*item, ownFull, ownBare, removed_, false))
            continue;
        // As GetGroupItems: once per naming for a named group, once in all for the others.
        if (item->groups.isEmpty() || item->groups.contains(others))
            result[others].push_back(item);
        for (const QString& name : item->groups) {
            if (name != others)
                result[name].push_back(item);
        }
    }
    return result;
}

int TJabberRoster::GetGroupSize(const QString& group) const
{
    return static_cast<int>(GetGroupItems(group, false).size());
}

// The two counts follow different rules: blocked contacts are left out of the online count but
// included in the full one.
int TJabberRoster::CountGroupItems(const QString& group, bool onlineOnly) const
{
    const std::vector<TJabberRosterItem*> items = GetGroupItems(group, onlineOnly);
    if (!onlineOnly)
        return static_cast<int>(items.size());
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [](const TJabberRosterItem* item) { return !item->IsBlocked(); }));
}

TGroupMembers* TJabberRoster::GetGroupMembers(const QString& group) const
{
    const int index = groupMembers_.IndexOf(group);
    return index >= 0 ? groupMembers_.Objects(index) : nullptr;
}

void TJabberRoster::AddGroup(const QString& name)
{
    if (groupNames_.contains(name))
        return;
    // Kept sorted.
    const auto at = std::lower_bound(groupNames_.begin(), groupNames_.end(), name);
    // The binary search relies on the names already being in order, so names must enter this list
    // only through here. The order and the duplicate test are both case sensitive.
    groupNames_.insert(at, name);
}

// Takes away the name alone; the contacts and the member lists stay as they are.
void TJabberRoster::RemoveGroup(const QString& name)
{
    groupNames_.removeAll(name);
}

// Files the item under each of its groups, making missing names and lists. It must follow Parse,
// which supplies the groups and the JID used as the member key.
void TJabberRoster::AddItemGroups(const TJabberRosterItem& item)
{
    const QString member = item.jid->FullJid();
    for (const QString& group : item.groups) {
        AddGroup(group);
        int index = groupMembers_.IndexOf(group);
        if (index < 0)
            index = groupMembers_.Add(group, std::make_unique<TGroupMembers>());
        TGroupMembers* members = groupMembers_.Objects(index);
        // A contact already online keeps its presence when a push re-files it.
        if (members->IndexOf(member) < 0)
            members->Add(member, session_.PPDB().BestPres(item.jid->BareJid()));
    }
}

void TJabberRoster::RemoveFromMembers(const TJabberRosterItem& item)
{
    const QString member = item.jid->FullJid();
    for (const QString& group : item.groups) {
        if (TGroupMembers* members = GetGroupMembers(group))
            members->Delete(members->IndexOf(member));
    }
}

bool TJabberRoster::RenameGroup(const QString& oldName, const QString& newName)
{
    // Refuses to merge two groups: an existing new name changes nothing and returns false.
    if (groupNames_.contains(newName))
        return false;
    const int index = groupNames_.indexOf(oldName);
    if (index >= 0) {
        groupNames_.removeAt(index);
        AddGroup(newName);
    }
    // Each contact in the group sends its own roster set, so a group of 20 contacts sends 20
    // packets.
    for (int i = 0; i < Count(); ++i)
        items_.Objects(i)->RenameGroup(oldName, newName);
    return true;
}

// ---- adding and removing ----

void TJabberRoster::AddItem(const QString& jid, const QString& nick, const QString& group, bool subscribe,
                            const QString& mobile)
{
    // Loops because the comparison ignores case while a list may hold several spellings. Without
    // this a contact added again would stay hidden from the groups.
    for (int at = IndexOfNoCase(removed_, jid); at >= 0; at = IndexOfNoCase(removed_, jid))
        removed_.removeAt(at);
    QString name = nick;
    if (name.isEmpty()) {
        const TJabberRosterItem* existing = Find(jid);
        // With no nickname given, a known contact keeps the name it shows now, and a new one gets
        // the user part: ann for ann@host.
        name = existing ? existing->GetDisplayName() : TJabberID(jid).User();
    }
    TRosterAddItem(session_, jid, name, group, subscribe, mobile).Send();
}

// Sends the removal by JID alone, so it works for contacts that have no item here, such as those
// skipped while reading the roster.
void TJabberRoster::RemoveJid(const QString& jid)
{
    TXMLTag* item = nullptr;
    auto iq = NewRosterSet(session_, item);
    item->SetAttr(u"jid"_s, jid);
    item->SetAttr(u"subscription"_s, u"remove"_s);
    session_.SendTag(std::move(iq));
}

void TJabberRoster::MarkRemoved(const QString& jid)
{
    if (IndexOfNoCase(removed_, jid) < 0)
        removed_.append(jid);
}

// ---- pending subscriptions ----

void TJabberRoster::AddPendingSubscription(const QString& user)
{
    if (FindPendingSubscription(user) >= 0)
        return;
    // The list is ordered without regard to case, matching the duplicate test above, so Ann and
    // ann count as one entry.
    const auto at = std::lower_bound(pending_.begin(), pending_.end(), user, [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    pending_.insert(at, user);
}

void TJabberRoster::RemovePendingSubscription(const QString& user)
{
    const int index = FindPendingSubscription(user);
    if (index >= 0)
        pending_.removeAt(index);
}

int TJabberRoster::FindPendingSubscription(const QString& user) const
{
    return IndexOfNoCase(pending_, user);
}

bool TJabberRoster::IsSubscribedTo(const TJabberID& jid) const
{
    const TJabberRosterItem* item = Find(jid.BareJid());
    // A subscription still being asked for does not count, even when the state already reads "to"
    // or "both".
    return item && (item->subscription == "to"_L1 || item->subscription == "both"_L1) && item->ask.isEmpty();
}

void TJabberRoster::Clear()
{
    // Expired before the items go, so that code up the call stack which is still handling an event
    // sees that its item pointers are dead. The pending subscriptions are not cleared.
    itemsLife_.Expire();
    items_.Clear();
    groupNames_.clear();
    groupMembers_.Clear();
    removed_.clear();
    fetched_ = false;
    received_ = false;
}

// ---- privacy ----

void TJabberRoster::PrivacyCallback(const QString&, TXMLTag* tag)
{
    if (!tag || tag->GetAttr(u"type"_s) != "result"_L1)
        return;
    const TXMLTag* query = tag->FirstChild(u"query"_s);
    const TXMLTag* element = query ? query->FirstChild(u"item"_s) : nullptr;
    if (!element)
        return;
    const QString from = tag->GetAttr(u"from"_s);
    // The action is the server's word: a contact could lift a deny on itself.
    if (!session_.IsServerOrSelf(from))
        return;
    // An answer that names no contact is taken to be about its sender, without the resource: from
    // ann@host/home it applies to ann@host.
    QString jid = element->GetAttr(u"jid"_s).toLower().trimmed();
    if (jid.isEmpty())
        jid = TJabberID(from.trimmed()).BareJid().toLower();
    TJabberRosterItem* item = Find(jid);
    if (!item)
        return;
    item->action = element->GetAttr(u"action"_s).toLower();
    // The action is stored in any case, but listeners hear of it only for contacts the user has a
    // subscription to.
    if (item->subscription != "from"_L1 && item->subscription != "none"_L1 && !item->subscription.isEmpty())
        session_.FireRosterEvent(EventRosterPrivacy, nullptr, item);
}

// ---- vCards ----

void TJabberRoster::SendVCardRequest(const QString& to)
{
    TJabberIQ* iq = TJabberIQ::Create(
        session_, roster_request_timeout,
        [this](const QString& event, TXMLTag* tag) { VCardCallback(event, tag); }, session_.NewID());
    iq->Namespace = XmlnsVCard;
    iq->Type = u"get"_s;
    iq->To = to;
    TXMLTag* query = iq->Query();
    // The query element is renamed to vCard, and the prepared empty fields go inside it to tell
    // the service what to return.
    query->SetName(u"vCard"_s);
    query->AppendXml(VCardFieldsXml());
    iq->Send();
}

void TJabberRoster::FetchOwnVCard()
{
    SendVCardRequest(session_.GetFullJid());
}

void TJabberRoster::FetchContactVCards()
{
    const QString user = session_.GetUsername();
    // Collected first: a request may be answered at once and change the roster.
    QStringList targets;
    for (int i = 0; i < Count(); ++i) {
        const TJabberID& jid = *items_.Objects(i)->jid;
        // The account's own item is skipped, since FetchOwnVCard has already asked for it. The
        // match is on the user part alone.
        if (jid.User().compare(user, Qt::CaseInsensitive) != 0)
            targets.append(jid.BareJid());
    }
    for (const QString& to : targets)
        SendVCardRequest(to);
}

void TJabberRoster::VCardCallback(const QString& event, TXMLTag* tag)
{
    // Timeouts are not retried, and an answer handled after the stream has gone is dropped.
    if (event != EventXml || !tag || !session_.Stream())
        return;
    TXMLVCard card;
    card.Parse(*tag);
    const TJabberID from(tag->GetAttr(u"from"_s));
    const bool isError = tag->GetAttr(u"type"_s) == "error"_L1;
    if (from.User().compare(session_.GetUsername(), Qt::CaseInsensitive) == 0) {
        if (!card.Nickname.isEmpty()) {
            session_.FireDataEvent(EventDataSelfNick, tag, QString());
        } else {
            // The editor is modal: the self-nick follows once it is gone.
            TJabberSession* session = &session_;
            // The token tells whether the roster still exists when the editor closes; the callback
            // touches the session only if it does.
            const TLifeToken::TWatch alive = life_.Watch();
            auto selfNick = [session, alive] {
                if (alive)
                    session->FireDataEvent(EventDataSelfNick, nullptr, QString());
            };
            // With no contact services there is no editor to wait for, so the event is fired at
            // once, with a null tag.
            if (TContactServices* contacts = session_.Context().Contacts)
                contacts->ShowOwnVCardModal(std::move(selfNick));
            else
                selfNick();
        }
    }
    // An error reply carries no card: nothing of the contact changes.
    if (!isError)
        ApplyContactVCard(from, card);
}

void TJabberRoster::ApplyContactVCard(const TJabberID& from, const TXMLVCard& card)
{
    TJabberRosterItem* item = Find(from.BareJid());
    if (!item)
        return;
    item->vcard_loaded = true;
    bool changed = false;
    // An empty nickname renames a contact too (it is then shown by its user part); the own
    // account's item keeps its name while the user is asked for a nickname.
    const bool own = item->jid && item->jid->BareJid().compare(session_.GetBareJid(), Qt::CaseInsensitive) == 0;
    // With the name "Ann" on the item, a card saying "Annie" renames it and an empty one clears
    // it, but an empty card for the own account changes nothing.
    if (card.Nickname != item->name && (!card.Nickname.isEmpty() || !own)) {
        item->name = card.Nickname;
        changed = true;
    }
    item->gender = card.Gender;
    item->sign = card.Sign;
    // A card without a number leaves the number the roster gave.
    if (!card.HomeCell.Number.isEmpty())
        item->mobile = card.HomeCell.Number;
    // Only a new name is sent and announced. Gender, sign and mobile change silently, though a
    // mobile number set above goes along when the name is sent.
    if (!changed)
        return;
    item->Update();
    session_.FireRosterEvent(EventRosterItem, nullptr, item);
}

} // namespace rilo
