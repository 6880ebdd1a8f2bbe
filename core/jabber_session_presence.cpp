// The session's own presence, presence targets, block list and privacy questions.

#include "core/jabber_session.h"

#include "core/event_names.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

bool ContainsNoCase(const QStringList& list, const QString& text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

} // namespace

// Keeps the three values even while offline; the stanza, the events and the replay of held events
// happen only with a stream. The usual path sends one stanza to the server. An invisible user
// whose first presence is already out reaches just the presence targets instead.
void TJabberSession::SetPresence(const QString& show, const QString& status, int priority)
{
    Show = show;
    Status = status;
    Priority = priority;
    if (!Active())
        return;

    auto presence = std::make_unique<TJabberPres>();
    presence->show = show;
    presence->status = status;
    // A priority of -1 goes out as 0, while the Priority member keeps the -1 it was given.
    presence->priority = priority == -1 ? 0 : priority;
    // Listeners get the stanza itself before it is sent, so what they change in it goes out too.
    // The extra XML is appended after them, so they don't see it here.
    Dispatch(EventSessionBeforePresence, presence.get());
    for (const QString& xml : ExtraPresenceXml)
        presence->AppendXml(xml);

    // The first presence of an invisible user must still go to the server, marked "invisible"
    // below. Once that has cleared the pending flag, later changes take this targeted branch.
    if (Invisible && !firstPresencePending_) {
        // Invisible: only the chosen contacts see the change.
        SendTargetedPresence(std::move(presence));
    } else {
        if (Invisible)
            presence->type = u"invisible"_s;
        SendTag(std::move(presence));
        firstPresencePending_ = false;
    }

    if (show == "away"_L1 || show == "xa"_L1)
        prefs_->SaveServerPrefs();
    Dispatch(EventSessionPresence, nullptr);
    // Going from "away" to an empty show replays the held events, while going from "away" to "dnd"
    // leaves the session paused.
    if (paused_ && Show != "away"_L1 && Show != "xa"_L1 && Show != "dnd"_L1)
        Play();
}

// One stanza is readdressed for each target and written as text. SendTag would take ownership of
// it after the first target.
void TJabberSession::SendTargetedPresence(std::unique_ptr<TJabberPres> presence)
{
    if (!presence)
        return;
    // The loop runs over a copy, so a target added or removed meanwhile cannot disturb it.
    const QStringList targets = PresenceTargets;
    for (const QString& target : targets) {
        presence->SetTo(std::make_unique<TJabberID>(target));
        SendText(presence->ToXml());
    }
}

void TJabberSession::AddPresenceTarget(const QString& jid)
{
    if (!PresenceTargets.contains(jid))
        PresenceTargets.append(jid);
}

void TJabberSession::RemovePresenceTarget(const QString& jid)
{
    PresenceTargets.removeAll(jid);
}

void TJabberSession::Block(const TJabberID& jid)
{
    const QString bare = jid.BareJid();
    // A contact already listed in another letter case is not added twice. The event below is
    // dispatched in either case, and also without a profile.
    if (profile_ && !ContainsNoCase(profile_->Blockers, bare)) {
        QStringList blockers = profile_->Blockers;
        blockers.append(bare);
        profile_->Blockers = blockers;
    }
    TXMLTag tag(u"block"_s);
    tag.SetAttr(u"jid"_s, bare);
    Dispatch(EventSessionBlock, &tag);
}

void TJabberSession::UnBlock(const TJabberID& jid)
{
    const QString bare = jid.BareJid();
    if (profile_ && ContainsNoCase(profile_->Blockers, bare)) {
        QStringList blockers = profile_->Blockers;
        // Removes every spelling of the JID that differs just in letter case, not merely the
        // first.
        blockers.removeIf([&bare](const QString& entry) { return entry.compare(bare, Qt::CaseInsensitive) == 0; });
        profile_->Blockers = blockers;
    }
    TXMLTag tag(u"unblock"_s);
    tag.SetAttr(u"jid"_s, bare);
    Dispatch(EventSessionUnblock, &tag);
}

QString TJabberSession::GetPrivacyAction(const QString& jid) const
{
    return GetPrivacyActionJid(TJabberID(jid));
}

// The answer is empty both for a contact outside the roster and while there is no roster, and the
// callers read that as not blocked.
QString TJabberSession::GetPrivacyActionJid(const TJabberID& jid) const
{
    const TJabberRosterItem* item = roster_ ? roster_->Find(jid.BareJid()) : nullptr;
    return item ? item->GetAction() : QString();
}

bool TJabberSession::IsDenied(const QString& jid) const
{
    return IsDeniedJid(TJabberID(jid));
}

bool TJabberSession::IsDeniedJid(const TJabberID& jid) const
{
    const QString action = GetPrivacyActionJid(jid);
    return action == "deny"_L1 || action == "stop"_L1;
}

bool TJabberSession::CheckBlock(const QString& jid, bool& byUser) const
{
    return CheckBlockJid(TJabberID(jid), byUser);
}

bool TJabberSession::CheckBlockJid(const TJabberID& jid, bool& byUser) const
{
    const QString action = GetPrivacyActionJid(jid);
    // "deny" and "stop" set byUser and return true; "block" returns true with byUser false; any
    // other action gives false for both.
    byUser = action == "deny"_L1 || action == "stop"_L1;
    return byUser || action == "block"_L1;
}

bool TJabberSession::IsUnshared(const QString& jid) const
{
    return IsUnsharedJid(TJabberID(jid));
}

// The explicit list wins. After it, the contact's absence from the roster counts only if
// UnShare_nonroster is on, and an item under either the bare or the full JID is enough to keep
// sharing.
bool TJabberSession::IsUnsharedJid(const TJabberID& jid) const
{
    QStringList unshares;
    prefs_->GetStringList(u"UnShares"_s, unshares);
    if (ContainsNoCase(unshares, jid.BareJid()))
        return true;
    if (!prefs_->GetBool(u"UnShare_nonroster"_s))
        return false;
    return !roster_->Find(jid.BareJid()) && !roster_->Find(jid.FullJid());
}

void TJabberSession::LogoffTransports()
{
    if (!Active())
        return;
    QStringList names;
    prefs_->GetStringList(u"notautologins"_s, names);
    for (const QString& name : names) {
        auto presence = std::make_unique<TJabberPres>();
        presence->type = u"unavailable"_s;
        // The preference holds bare names: "gate" on server "example.org" is addressed as
        // "gate.example.org".
        presence->SetTo(std::make_unique<TJabberID>(name + u'.' + GetServer()));
        SendTag(std::move(presence));
    }
}

bool TJabberSession::IsServerOrSelf(const QString& from) const
{
    const QString sender = from.trimmed().toLower();
    // A "from" holding only spaces is trimmed to empty and so counts as the server.
    return sender.isEmpty() || sender == GetServer().trimmed().toLower() || sender == GetBareJid().toLower();
}

} // namespace rilo
