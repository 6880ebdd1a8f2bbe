#pragma once

#include <QString>

namespace rilo {

class TJabberID;
class TJabberProfile;
class TJabberRoster;
class TPrefController;
class TSignalDispatcher;

// Who the user blocked and who blocked the user: the active profile's block list, the privacy
// actions the server keeps on the roster items, and the contacts the user shares nothing
// with. Owned by the session, which forwards the operations under their usual names
// (TJabberSession::Block, TJabberSession::IsDenied, ...).
class TJabberBlockList {
public:
    TJabberBlockList(const TJabberRoster& roster, TPrefController& prefs, TSignalDispatcher& events);
    TJabberBlockList(const TJabberBlockList&) = delete;
    TJabberBlockList& operator=(const TJabberBlockList&) = delete;

    // The profile whose block list Block and UnBlock change (nullptr: none).
    void SetProfile(TJabberProfile* profile) { profile_ = profile; }

    // Add the bare JID to the block list (or take it off) and fire "/session/block" (or
    // "/session/unblock") with an element whose "jid" is the bare JID.
    void Block(const TJabberID& jid);
    void UnBlock(const TJabberID& jid);
    // The privacy action of the JID's roster item; empty when it has none.
    QString GetPrivacyAction(const QString& jid) const;
    QString GetPrivacyActionJid(const TJabberID& jid) const;
    // The user blocked the contact.
    bool IsDenied(const QString& jid) const;
    bool IsDeniedJid(const TJabberID& jid) const;
    // A block in either direction; byUser tells whether the user blocked the contact.
    bool CheckBlock(const QString& jid, bool& byUser) const;
    bool CheckBlockJid(const TJabberID& jid, bool& byUser) const;
    // The user shares nothing with the contact ("UnShares", or "UnShare_nonroster" and the
    // contact is not in the roster).
    bool IsUnshared(const QString& jid) const;
    bool IsUnsharedJid(const TJabberID& jid) const;

private:
    // Changes the profile's list and fires the event.
    void Change(const TJabberID& jid, bool block);

    const TJabberRoster& roster_;
    TPrefController& prefs_;
    TSignalDispatcher& events_;
    TJabberProfile* profile_ = nullptr;
};

} // namespace rilo
