#pragma once

#include "core/indexed_string_list.h"
#include "core/jabber_id.h"
#include "core/jabber_pres.h"
#include "core/life_token.h"
#include "core/listener_handle.h"
#include "core/wide_string_list.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace rilo {

class TJabberSession;
class TXMLTag;
class TXMLVCard;

inline const QString XmlnsRoster = QStringLiteral("jabber:iq:roster");
inline const QString XmlnsPrivacy = QStringLiteral("jabber:iq:privacy");

// Time-out of the roster's requests, in seconds.
constexpr int roster_request_timeout = 300;

// One contact of the roster.
class TJabberRosterItem {
public:
    explicit TJabberRosterItem(TJabberSession* session = nullptr);

    // Reads an item element; the groups are replaced.
    void Parse(const TXMLTag& tag);
    // Renames the element "item" and writes the item into it.
    void FillTag(TXMLTag& tag) const;
    QString GetXml() const;
    // Sends the item to the server as a roster update.
    void Update();
    void Remove();
    bool IsOnline() const;
    QString GetDisplayName() const;
    const QString& GetAction() const { return action; }
    void SetAction(const QString& value) { action = value; }
    // Asks the server for the privacy action; the item changes when the server answers.
    void RequestAction(const QString& value);
    void Allow();
    void Deny();
    void RenameGroup(const QString& oldName, const QString& newName);
    // The user blocked the contact.
    bool IsDenied() const;
    // The contact blocked the user.
    bool IsBlocked() const;

    QString name;
    QString action;
    std::unique_ptr<TJabberID> jid;
    QString subscription;
    QString ask;
    QStringList groups;
    QString mobile;
    QString gender;
    QString sign;
    QString alias;
    bool vcard_loaded = false;

private:
    // Sends the privacy action for the contact, addressed to the contact.
    void SendPrivacy(const QString& value) const;

    TJabberSession* session_ = nullptr;
};

// A conference bookmark.
class TJabberBookmark {
public:
    TJabberBookmark();
    explicit TJabberBookmark(const TXMLTag& tag);

    std::unique_ptr<TJabberID> jid;
    QString kind;
    QString name;
    QString nick;
    bool autojoin = false;
};

// A group's members: full JID texts with the member's current presence or nullptr. The
// presences belong to the presence database, which drops them from here before freeing them.
class TGroupMembers {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const QString& Strings(int index) const { return items_.at(static_cast<size_t>(index)).first; }
    TJabberPres* Objects(int index) const { return items_.at(static_cast<size_t>(index)).second; }
    void SetObject(int index, TJabberPres* presence) { items_.at(static_cast<size_t>(index)).second = presence; }
    // Exact comparison, through an index of the texts; -1 when absent.
    int IndexOf(const QString& text) const;
    int Add(const QString& text, TJabberPres* presence = nullptr);
    void Delete(int index);
    // Every reference to the presence (nullptr: to any presence) becomes nullptr.
    void Forget(const TJabberPres* presence);

private:
    void Reindex();

    std::vector<std::pair<QString, TJabberPres*>> items_;
    // Each text's first place in items_: groups hold thousands of members.
    QHash<QString, int> index_;
};

// Sends the addition of a contact to the server and, when asked, the subscription request
// once the server has accepted it. The request frees itself on the reply or the time-out.
class TRosterAddItem {
public:
    TRosterAddItem(TJabberSession& session, const QString& jid, const QString& nick, const QString& group,
                   bool subscribe, const QString& mobile);
    void Send();

private:
    TJabberSession& session_;
    QString jid_;
    QString nick_;
    QString group_;
    bool subscribe_;
    QString mobile_;
};

// The contact list: lower-cased JID texts with their items (owned), in roster order. Listens
// on the session for roster pushes, privacy results and presences while it lives.
class TJabberRoster {
public:
    explicit TJabberRoster(TJabberSession& session);
    TJabberRoster(const TJabberRoster&) = delete;
    TJabberRoster& operator=(const TJabberRoster&) = delete;

    TJabberSession& Session() const { return session_; }

    void Fetch();
    int Count() const { return items_.Count(); }
    // The item at the index; nullptr out of range.
    TJabberRosterItem* GetItem(int index) const;
    // The key (lower-cased JID) at the index.
    const QString& Strings(int index) const { return items_.Strings(index); }
    // The item of the JID's bare form (any case; a full JID means its contact).
    TJabberRosterItem* Find(const QString& jid) const;

    void AddItem(const QString& jid, const QString& nick, const QString& group, bool subscribe,
                 const QString& mobile);
    void RemoveJid(const QString& jid);
    void MarkRemoved(const QString& jid);

    // A new list of items (not owned by the list).
    std::vector<TJabberRosterItem*> GetGroupItems(const QString& group, bool onlineOnly) const;
    // GetGroupItems(group, false) of every group at once, in one walk of the items.
    QHash<QString, std::vector<TJabberRosterItem*>> GetItemsByGroup() const;
    int GetGroupSize(const QString& group) const;
    int CountGroupItems(const QString& group, bool onlineOnly) const;
    TGroupMembers* GetGroupMembers(const QString& group) const;
    void AddGroup(const QString& name);
    // Takes the name off the list of group names (its contacts are not touched).
    void RemoveGroup(const QString& name);
    void AddItemGroups(const TJabberRosterItem& item);
    bool RenameGroup(const QString& oldName, const QString& newName);

    void AddPendingSubscription(const QString& user);
    void RemovePendingSubscription(const QString& user);
    int FindPendingSubscription(const QString& user) const;

    bool IsSubscribedTo(const TJabberID& jid) const;
    void Clear();

    bool Fetched() const { return fetched_; }
    bool Received() const { return received_; }
    const QStringList& GroupNames() const { return groupNames_; }
    const QStringList& RemovedJids() const { return removed_; }
    const QStringList& PendingSubscriptions() const { return pending_; }

    // Listeners.
    void PushCallback(const QString& event, TXMLTag* tag);
    void PrivacyCallback(const QString& event, TXMLTag* tag);
    void PresenceCallback(const QString& event, TXMLTag* tag, TJabberPres* presence);
    void FetchCallback(const QString& event, TXMLTag* tag);
    void VCardCallback(const QString& event, TXMLTag* tag);

    void FetchOwnVCard();
    void FetchContactVCards();
    void ApplyContactVCard(const TJabberID& from, const TXMLVCard& card);
    void ApplyNickPush(TXMLTag& tag);

    // Called by the presence database before it frees a presence (nullptr: all of them).
    void ForgetPresence(const TJabberPres* presence);

private:
    void SendFetch();
    void SendVCardRequest(const QString& to);
    void HandleRosterResult(TXMLTag& tag);
    void RemoveFromMembers(const TJabberRosterItem& item);
    TJabberRosterItem* FindOrAdd(const QString& jid);

    TJabberSession& session_;
    TIndexedStringList<TJabberRosterItem> items_;
    // Group name to member list.
    TWideStringList<TGroupMembers> groupMembers_;
    QStringList removed_;
    QStringList pending_;
    QStringList groupNames_;
    bool fetched_ = false;
    bool received_ = false;
    // Expires when the items are cleared (or the roster goes), so that a handler can tell that
    // a listener ended the connection while it fired an event.
    TLifeToken itemsLife_;
    // The roster's own life: what waits for the modal own-profile editor checks it.
    TLifeToken life_;
    // Last: the listeners go first when the roster is freed.
    std::vector<TListenerHandle> listeners_;
};

} // namespace rilo
