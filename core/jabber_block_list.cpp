/*
 * Keeps the user's block list and answers whether a contact is blocked or shared with. Block and
 * UnBlock edit the active profile and announce the change, while the privacy queries read the
 * action on the roster item. A fresh Block therefore shows in IsDenied only once that roster
 * action changes. Sharing is decided separately, from the preferences and the roster.
 */
#include "core/jabber_block_list.h"

#include "core/event_bus.h"
#include "core/event_names.h"
#include "core/jabber_id.h"
#include "core/jabber_profile.h"
#include "core/jabber_roster.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

bool ContainsNoCase(const QStringList& list, const QString& text)
{
    // Whole entries are compared: "Ann@host" matches "ann@host" but not "ann@host2".
    return list.contains(text, Qt::CaseInsensitive);
}

bool DeniedAction(const QString& action)
{
    return action == "deny"_L1 || action == "stop"_L1;
}

} // namespace

TJabberBlockList::TJabberBlockList(
    const TJabberRoster& roster, TPrefController& prefs, TSignalDispatcher& events)
    : roster_(roster)
    , prefs_(prefs)
    , events_(events)
{
}

void TJabberBlockList::Change(const TJabberID& jid, bool block)
{
    const QString bare = jid.BareJid();
    // True only when the list differs from the wanted state, so blocking twice adds one entry. The
    // event below is fired regardless, even without a profile.
    if (profile_ && ContainsNoCase(profile_->Blockers, bare) != block) {
        QStringList blockers = profile_->Blockers;
        if (block)
            blockers.append(bare);
        else
            blockers.removeIf(
                [&bare](const QString& entry) { return entry.compare(bare, Qt::CaseInsensitive) == 0; });
        profile_->Blockers = blockers;
    }
    TXMLTag tag(block ? u"block"_s : u"unblock"_s);
    // The element lives on the stack and ends with this method, so a listener that needs it longer
    // must copy it.
    tag.SetAttr(u"jid"_s, bare);
    events_.DispatchEvent(block ? EventSessionBlock : EventSessionUnblock, &tag);
}

void TJabberBlockList::Block(const TJabberID& jid)
{
    Change(jid, true);
}

void TJabberBlockList::UnBlock(const TJabberID& jid)
{
    Change(jid, false);
}

QString TJabberBlockList::GetPrivacyAction(const QString& jid) const
{
    return GetPrivacyActionJid(TJabberID(jid));
}

QString TJabberBlockList::GetPrivacyActionJid(const TJabberID& jid) const
{
    const TJabberRosterItem* item = roster_.Find(jid.BareJid());
    // A contact outside the roster yields an empty action, which the checks below read as not
    // blocked.
    return item ? item->GetAction() : QString();
}

bool TJabberBlockList::IsDenied(const QString& jid) const
{
    return IsDeniedJid(TJabberID(jid));
}

bool TJabberBlockList::IsDeniedJid(const TJabberID& jid) const
{
    return DeniedAction(GetPrivacyActionJid(jid));
}

bool TJabberBlockList::CheckBlock(const QString& jid, bool& byUser) const
{
    return CheckBlockJid(TJabberID(jid), byUser);
}

bool TJabberBlockList::CheckBlockJid(const TJabberID& jid, bool& byUser) const
{
    const QString action = GetPrivacyActionJid(jid);
    // Written on every call, also when the result is false. Action "deny" gives true with byUser
    // true, "block" gives true with byUser false, and an empty action gives false for both.
    byUser = DeniedAction(action);
    return byUser || action == "block"_L1;
}

bool TJabberBlockList::IsUnshared(const QString& jid) const
{
    return IsUnsharedJid(TJabberID(jid));
}

bool TJabberBlockList::IsUnsharedJid(const TJabberID& jid) const
{
    QStringList unshares;
    prefs_.GetStringList(u"UnShares"_s, unshares);
    // An explicit entry wins, even for a contact in the roster.
    if (ContainsNoCase(unshares, jid.BareJid()))
        return true;
    if (!prefs_.GetBool(u"UnShare_nonroster"_s))
        return false;
    // Both forms are tried, so an item stored under the full JID also counts as being in the
    // roster.
    return !roster_.Find(jid.BareJid()) && !roster_.Find(jid.FullJid());
}

} // namespace rilo
