/*
 * Serves plug-in calls on the roster and on presences from the live session, reached through a
 * link that these objects share. The roster and database objects look records up and hand out
 * small objects that hold just a key; such an object searches again in its With method for each
 * call, then runs a body on the record found. Setters write into the session's own records, so two
 * objects with the same key see each other's changes. A setter that changes the key must also
 * update the copy the object holds, or its next call finds nothing.
 */
#include "plugins/vexa_roster.h"

#include "core/jabber_id.h"
#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"

#include <stdexcept>

namespace rilo {

namespace {

// Throws when the link is null or its session pointer has been cleared. The roster and database
// methods reach it inside the body they hand to Guarded, so keep new uses of Session() inside such
// a body as well.
TJabberSession& LinkedSession(const TAutomationLinkPtr& link)
{
    if (!link || !link->Session)
        throw std::runtime_error("no session");
    return *link->Session;
}

// Both parameters deduce T, so the value must have exactly the type the pointer points to. That is
// why callers write int32_t(i.groups.size()) or choose between VexaTrue and VexaFalse rather than
// passing a size or a bool.
template <class T> void SetOut(T* out, T value)
{
    if (!out)
        throw std::invalid_argument("no out parameter");
    *out = std::move(value);
}

// Called first in the lookups, before the session is touched: the caller's pointer is then null
// whenever nothing is found, and also when the session is gone and Session() throws.
template <class I> void ClearOut(I** out)
{
    if (!out)
        throw std::invalid_argument("no out parameter");
    *out = nullptr;
}

// Leaves the out pointer alone when there is no presence, so callers run ClearOut before it and a
// miss reads as null. The new object gets the sender's bare JID and resource, never the record's
// address; nothing here keeps the object, which belongs to whoever receives the pointer.
TResult PresenceOut(const TAutomationLinkPtr& link, const TJabberPres* presence, IVEXAPresence** out)
{
    if (presence)
        *out = new TVexaPresence(link, presence->FromJid().BareJid(), presence->FromJid().Resource());
    return kOk;
}

// The roster item whose JID's bare form is the text (any case).
TJabberRosterItem* FindItem(const TJabberSession& session, const QString& bareJid)
{
    const TJabberRoster& roster = session.Roster();
    for (int i = 0; i < roster.Count(); ++i) {
        TJabberRosterItem* item = roster.GetItem(i);
        // An entry without a JID is skipped, so the bodies run by TVexaRosterItem::With may use
        // i.jid without a check. The stored JID is cut to its bare form but the text is not:
        // "ann@host" finds an item stored as "Ann@host/desk", while "ann@host/desk" finds none.
        if (item && item->jid && item->jid->BareJid().compare(bareJid, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

} // namespace

// ---- roster ----

TVexaRoster::TVexaRoster(TAutomationLinkPtr link)
    : TAutomationObject("IVEXARoster", RosterEntries())
    , link_(std::move(link))
{
}

TJabberSession& TVexaRoster::Session() const
{
    return LinkedSession(link_);
}

TResult TVexaRoster::Fetch()
{
    return Guarded("Fetch", [&] { Session().Roster().Fetch(); });
}

TResult TVexaRoster::SaveBookmarks()
{
    return kOk;
}

TResult TVexaRoster::AddItem(
    const VexaText& JabberID, const VexaText& nickname, const VexaText& Group, VexaBool Subscribe)
{
    return Guarded("AddItem", [&] {
        // Any nonzero Subscribe counts as true, not just the value VexaTrue.
        Session().Roster().AddItem(
            FromVexa(JabberID), FromVexa(nickname), FromVexa(Group), Subscribe != 0, QString());
    });
}

TResult TVexaRoster::AddBookmark(const VexaText&, const VexaText&, const VexaText&, const VexaText&, VexaBool)
{
    return kOk;
}

TResult TVexaRoster::RemoveBookmark(const VexaText&)
{
    return kOk;
}

// The object returned is keyed by the bare JID of the item found, not by the text the caller
// passed. When the roster has no such item, the out pointer stays null and nothing is thrown.
TResult TVexaRoster::Find(const VexaText& JabberID, IVEXARosterItem** Item)
{
    return Guarded("Find", [&] {
        ClearOut(Item);
        if (const TJabberRosterItem* found = Session().Roster().Find(FromVexa(JabberID)))
            *Item = new TVexaRosterItem(link_, found->jid->BareJid());
    });
}

TResult TVexaRoster::Item(int32_t Index, IVEXARosterItem** Item)
{
    return Guarded("Item", [&] {
        ClearOut(Item);
        const TJabberRoster& roster = Session().Roster();
        // The valid range is 0 to Count - 1, and anything else leaves the null from ClearOut. With
        // three items, 0 to 2 are looked up, while -1 and 3 give null without reaching GetItem.
        if (Index >= 0 && Index < roster.Count())
            if (const TJabberRosterItem* found = roster.GetItem(Index))
                *Item = new TVexaRosterItem(link_, found->jid->BareJid());
    });
}

TResult TVexaRoster::Count(int32_t* ItemCount)
{
    return Guarded("Count", [&] { SetOut(ItemCount, Session().Roster().Count()); });
}

// ---- presence database ----

TVexaPPDB::TVexaPPDB(TAutomationLinkPtr link)
    : TAutomationObject("IVEXAPPDB", PPDBEntries())
    , link_(std::move(link))
{
}

TJabberSession& TVexaPPDB::Session() const
{
    return LinkedSession(link_);
}

// A presence that is not in the database is no failure: PresenceOut gets null and the out pointer
// keeps the null set just before.
TResult TVexaPPDB::Find(const VexaText& JabberID, const VexaText& resource, IVEXAPresence** Presence)
{
    return Guarded("Find", [&] {
        ClearOut(Presence);
        PresenceOut(link_, Session().PPDB().FindPres(FromVexa(JabberID), FromVexa(resource)), Presence);
    });
}

// Walks the database without a cursor: the caller names the presence it has, that record is found
// afresh, and the one after it is returned. Null therefore means either that the named presence
// was the last or that it has gone in the meantime, so a loop over presences ends in both cases.
TResult TVexaPPDB::Next(const VexaText& JabberID, const VexaText& resource, IVEXAPresence** Value)
{
    return Guarded("Next", [&] {
        ClearOut(Value);
        const TJabberPPDB& ppdb = Session().PPDB();
        if (const TJabberPres* found = ppdb.FindPres(FromVexa(JabberID), FromVexa(resource)))
            PresenceOut(link_, ppdb.NextPres(found), Value);
    });
}

TResult TVexaPPDB::get_Count(int32_t* Value)
{
    return Guarded("Count", [&] { SetOut(Value, Session().PPDB().Count()); });
}

TResult TVexaPPDB::get_LastPresence(IVEXAPresence** Value)
{
    return Guarded("LastPresence", [&] {
        ClearOut(Value);
        PresenceOut(link_, Session().PPDB().LastPresence(), Value);
    });
}

// ---- presence ----

TVexaPresence::TVexaPresence(TAutomationLinkPtr link, const QString& bareJid, const QString& resource)
    : TAutomationObject("IVEXAPresence", PresenceEntries())
    , link_(std::move(link))
    , bareJid_(bareJid)
    , resource_(resource)
{
}

// Searches the contact's presences, beginning with the best one, until the resource matches
// exactly, case included. For a key with resource "Home" and presences "Work" then "Home", the
// first is passed over and the second is used. The reference given to the body is good for that
// call alone; a body must not keep it.
TResult TVexaPresence::With(const char* member, const std::function<void(TJabberPres&)>& body)
{
    TJabberPres* presence = nullptr;
    // A cleared link is handled like a presence that has left: the pointer stays null and the
    // answer is kObjectGone, without running the body or writing the caller's out parameter.
    if (link_ && link_->Session) {
        const TJabberPPDB& ppdb = link_->Session->PPDB();
        // The database's own record, also when the contact blocked the user.
        for (TJabberPres* p = ppdb.BestPres(bareJid_); p && !presence; p = ppdb.NextPres(p))
            if (p->FromJid().Resource() == resource_)
                presence = p;
    }
    if (!presence)
        return kObjectGone;
    return Guarded(member, [&] { body(*presence); });
}

TResult TVexaPresence::get_PresType(VexaText* Value)
{
    return With("PresType", [&](TJabberPres& p) { SetOut(Value, ToVexa(p.type)); });
}

TResult TVexaPresence::put_PresType(const VexaText& Value)
{
    // Writes into the database's own record, as the other setters here do, so every later reader
    // of that record gets the new value.
    return With("PresType", [&](TJabberPres& p) { p.type = FromVexa(Value); });
}

TResult TVexaPresence::get_Status(VexaText* Value)
{
    return With("Status", [&](TJabberPres& p) { SetOut(Value, ToVexa(p.status)); });
}

TResult TVexaPresence::put_Status(const VexaText& Value)
{
    return With("Status", [&](TJabberPres& p) { p.status = FromVexa(Value); });
}

TResult TVexaPresence::get_Show(VexaText* Value)
{
    return With("Show", [&](TJabberPres& p) { SetOut(Value, ToVexa(p.show)); });
}

TResult TVexaPresence::put_Show(const VexaText& Value)
{
    return With("Show", [&](TJabberPres& p) { p.show = FromVexa(Value); });
}

TResult TVexaPresence::get_Priority(int32_t* Value)
{
    return With("Priority", [&](TJabberPres& p) { SetOut(Value, int32_t(p.priority)); });
}

TResult TVexaPresence::put_Priority(int32_t Value)
{
    return With("Priority", [&](TJabberPres& p) { p.priority = Value; });
}

TResult TVexaPresence::get_ErrorString(VexaText* Value)
{
    return With("ErrorString", [&](TJabberPres& p) { SetOut(Value, ToVexa(p.error_code)); });
}

TResult TVexaPresence::put_ErrorString(const VexaText& Value)
{
    return With("ErrorString", [&](TJabberPres& p) { p.error_code = FromVexa(Value); });
}

TResult TVexaPresence::xml(VexaText* Value)
{
    return With("xml", [&](TJabberPres& p) {
        QString text;
        p.WriteXml(text);
        SetOut(Value, ToVexa(text));
    });
}

TResult TVexaPresence::isSubscription(VexaBool* Subscription)
{
    return With("isSubscription",
        [&](TJabberPres& p) { SetOut(Subscription, p.IsSubscription() ? VexaTrue : VexaFalse); });
}

TResult TVexaPresence::get_toJid(VexaText* Value)
{
    return With("toJid", [&](TJabberPres& p) { SetOut(Value, ToVexa(p.ToJid().FullJid())); });
}

TResult TVexaPresence::put_toJid(const VexaText& Value)
{
    // The receiver is not part of the key, so unlike put_fromJid this leaves bareJid_ and
    // resource_ as they are.
    return With("toJid", [&](TJabberPres& p) { p.SetTo(std::make_unique<TJabberID>(FromVexa(Value))); });
}

TResult TVexaPresence::get_fromJid(VexaText* Value)
{
    return With("fromJid", [&](TJabberPres& p) { SetOut(Value, ToVexa(p.FromJid().FullJid())); });
}

TResult TVexaPresence::put_fromJid(const VexaText& Value)
{
    // The database finds the presence by its sender: the object follows it.
    return With("fromJid", [&](TJabberPres& p) {
        p.SetFrom(std::make_unique<TJabberID>(FromVexa(Value)));
        // Both halves are read back from the stored JID rather than cut from the text, so they
        // compare equal to what With reads from the record on the next call.
        bareJid_ = p.FromJid().BareJid();
        resource_ = p.FromJid().Resource();
    });
}

// ---- roster item ----

TVexaRosterItem::TVexaRosterItem(TAutomationLinkPtr link, const QString& bareJid)
    : TAutomationObject("IVEXARosterItem", RosterItemEntries())
    , link_(std::move(link))
    , bareJid_(bareJid)
{
}

// Finds the item by its bare JID for each call and runs the body on the roster's own record. An
// object made without a JID answers kObjectGone without searching, as does one whose item has left
// the roster.
TResult TVexaRosterItem::With(const char* member, const std::function<void(TJabberRosterItem&)>& body)
{
    TJabberRosterItem* item = nullptr;
    if (link_ && link_->Session && !bareJid_.isEmpty())
        item = FindItem(*link_->Session, bareJid_);
    if (!item)
        return kObjectGone;
    return Guarded(member, [&] { body(*item); });
}

TResult TVexaRosterItem::get_JabberID(VexaText* Value)
{
    // Gives the full JID as the roster stores it, although the object itself is keyed by the bare
    // form.
    return With("JabberID", [&](TJabberRosterItem& i) { SetOut(Value, ToVexa(i.jid->FullJid())); });
}

TResult TVexaRosterItem::put_JabberID(const VexaText& Value)
{
    return With("JabberID", [&](TJabberRosterItem& i) {
        i.jid = std::make_unique<TJabberID>(FromVexa(Value));
        // The key follows the new JID. Without this line the next call would search for the old
        // one and answer kObjectGone, although the item is still in the roster.
        bareJid_ = i.jid->BareJid();
    });
}

TResult TVexaRosterItem::get_Subscription(VexaText* Value)
{
    return With("Subscription", [&](TJabberRosterItem& i) { SetOut(Value, ToVexa(i.subscription)); });
}

TResult TVexaRosterItem::put_Subscription(const VexaText& Value)
{
    return With("Subscription", [&](TJabberRosterItem& i) { i.subscription = FromVexa(Value); });
}

TResult TVexaRosterItem::get_Ask(VexaText* Value)
{
    return With("Ask", [&](TJabberRosterItem& i) { SetOut(Value, ToVexa(i.ask)); });
}

TResult TVexaRosterItem::get_GroupCount(int32_t* Value)
{
    return With("GroupCount", [&](TJabberRosterItem& i) { SetOut(Value, int32_t(i.groups.size())); });
}

TResult TVexaRosterItem::Group(int32_t Index, VexaText* Value)
{
    return With("Group", [&](TJabberRosterItem& i) {
        // An index outside the list gives an empty text instead of a failure. With two groups, 0
        // and 1 return names, while -1 and 2 return the empty text.
        SetOut(Value, Index >= 0 && Index < i.groups.size() ? ToVexa(i.groups.at(Index)) : VexaText());
    });
}

TResult TVexaRosterItem::xml(VexaText* Value)
{
    return With("xml", [&](TJabberRosterItem& i) { SetOut(Value, ToVexa(i.GetXml())); });
}

TResult TVexaRosterItem::Remove()
{
    return With("Remove", [](TJabberRosterItem& i) { i.Remove(); });
}

TResult TVexaRosterItem::Update()
{
    return With("Update", [](TJabberRosterItem& i) { i.Update(); });
}

TResult TVexaRosterItem::get_nickname(VexaText* Value)
{
    // Reads through GetDisplayName, whereas put_nickname sets the plain name field. A caller that
    // wants back exactly what was set reads RawNickname.
    return With("nickname", [&](TJabberRosterItem& i) { SetOut(Value, ToVexa(i.GetDisplayName())); });
}

TResult TVexaRosterItem::put_nickname(const VexaText& Value)
{
    return With("nickname", [&](TJabberRosterItem& i) { i.name = FromVexa(Value); });
}

TResult TVexaRosterItem::get_RawNickname(VexaText* Value)
{
    return With("RawNickname", [&](TJabberRosterItem& i) { SetOut(Value, ToVexa(i.name)); });
}

// ---- late-bound entries ----

const std::vector<TDispatchEntry>& RosterEntries()
{
    using I = IVEXARoster;
    // Built once, when the first roster object is constructed, and shared by reference afterwards;
    // the constructor passes it to the base class. A method added to the interface needs a line
    // here too before it appears among the late-bound entries.
    static const std::vector<TDispatchEntry> entries { Method("Fetch", &I::Fetch),
        Method("SaveBookmarks", &I::SaveBookmarks), Method("AddItem", &I::AddItem),
        Method("AddBookmark", &I::AddBookmark), Method("RemoveBookmark", &I::RemoveBookmark),
        Method("Find", &I::Find), Method("Item", &I::Item), Method("Count", &I::Count) };
    return entries;
}

const std::vector<TDispatchEntry>& PPDBEntries()
{
    using I = IVEXAPPDB;
    // Count is a property here but a method in the roster's table, so the two are entered with Get
    // and Method respectively.
    static const std::vector<TDispatchEntry> entries { Method("Find", &I::Find), Method("Next", &I::Next),
        Get("Count", &I::get_Count), Get("LastPresence", &I::get_LastPresence) };
    return entries;
}

const std::vector<TDispatchEntry>& RosterItemEntries()
{
    using I = IVEXARosterItem;
    // A property that can be written has two entries under one name, a Get and a Put. Ask,
    // GroupCount and RawNickname have just the Get, which makes them read-only for late-bound
    // callers.
    static const std::vector<TDispatchEntry> entries { Get("JabberID", &I::get_JabberID),
        Put("JabberID", &I::put_JabberID), Get("Subscription", &I::get_Subscription),
        Put("Subscription", &I::put_Subscription), Get("Ask", &I::get_Ask),
        Get("GroupCount", &I::get_GroupCount), Method("Group", &I::Group), Method("xml", &I::xml),
        Method("Remove", &I::Remove), Method("Update", &I::Update), Get("nickname", &I::get_nickname),
        Put("nickname", &I::put_nickname), Get("RawNickname", &I::get_RawNickname) };
    return entries;
}

const std::vector<TDispatchEntry>& PresenceEntries()
{
    using I = IVEXAPresence;
    // The names repeat those passed to With in the methods above; keep both alike when renaming a
    // member.
    static const std::vector<TDispatchEntry> entries { Get("PresType", &I::get_PresType),
        Put("PresType", &I::put_PresType), Get("Status", &I::get_Status), Put("Status", &I::put_Status),
        Get("Show", &I::get_Show), Put("Show", &I::put_Show), Get("Priority", &I::get_Priority),
        Put("Priority", &I::put_Priority), Get("ErrorString", &I::get_ErrorString),
        Put("ErrorString", &I::put_ErrorString), Method("xml", &I::xml),
        Method("isSubscription", &I::isSubscription), Get("toJid", &I::get_toJid),
        Put("toJid", &I::put_toJid), Get("fromJid", &I::get_fromJid), Put("fromJid", &I::put_fromJid) };
    return entries;
}

} // namespace rilo
