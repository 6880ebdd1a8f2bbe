#pragma once

#include "core/indexed_string_list.h"
#include "core/jabber_id.h"
#include "core/listener_handle.h"
#include "core/xml_tag.h"

#include "core/wide_string_list.h"

#include <QString>

#include <memory>

namespace rilo {

class TJabberSession;

inline const QString XmlnsVCard = QStringLiteral("vcard-temp");

// The presence stanza as an object. The fields are written into the serialised element
// (after the element's own attributes and children, before its raw XML); the object itself
// is left as it is, so one presence can be written several times, e.g. with another "to".
class TJabberPres : public TXMLTag {
public:
    TJabberPres();

    const TJabberID& ToJid() const { return *to_; }
    const TJabberID& FromJid() const { return *from_; }
    // Replace the JID (nullptr: an empty one).
    void SetTo(std::unique_ptr<TJabberID> jid);
    void SetFrom(std::unique_ptr<TJabberID> jid);

    // Reads a received presence element: the fields only, the element's children stay out.
    // With lastTo, a "to" address equal to it shares its parts, and one that differs
    // replaces it: a stream's presences are all addressed to the own account.
    void Parse(const TXMLTag& tag, TJabberID* lastTo = nullptr);
    bool IsSubscription() const;

    void WriteXml(QString& out) const override;

    QString type;
    QString status;
    QString show;
    int priority = -1;
    QString error_code;

private:
    std::unique_ptr<TJabberID> to_;
    std::unique_ptr<TJabberID> from_;
};

// A contact's available resources, keyed by resource name, best (highest priority) first.
using TJabberResourceList = TWideStringList<TJabberPres>;

// The presence database: one entry per contact with available resources, keyed by the
// lower-cased bare JID. Listens on the session for every presence packet while it lives.
class TJabberPPDB {
public:
    explicit TJabberPPDB(TJabberSession& session);
    TJabberPPDB(const TJabberPPDB&) = delete;
    TJabberPPDB& operator=(const TJabberPPDB&) = delete;

    // The number of contacts held, and each one's key and resources.
    int Count() const { return entries_.Count(); }
    const QString& Strings(int index) const { return entries_.Strings(index); }
    TJabberResourceList* Objects(int index) const { return entries_.Objects(index); }

    // The contact's resources; nullptr when it has none or blocked the user.
    TJabberResourceList* FindJidList(const QString& jid) const;
    // The resource's presence, or the best one for an empty resource; nullptr when none or
    // when the contact blocked the user.
    TJabberPres* FindPres(const QString& jid, const QString& resource) const;
    TJabberPres* NextPres(const TJabberPres* presence) const;
    // Whether the contact has an entry, whatever its privacy action.
    bool HasEntry(const QString& jid) const;
    // The same for a JID already parsed (asked for every contact of a group, per event).
    bool HasEntry(const TJabberID& jid) const;
    // The contact's best presence, whatever its privacy action; nullptr when none.
    TJabberPres* BestPres(const QString& jid) const;

    // Stores the presence under its from JID (the database owns it from then on).
    void AddPres(std::unique_ptr<TJabberPres> presence);
    // Removes and frees a stored presence.
    void DeletePres(const TJabberPres* presence);
    void Clear();

    // The handler of every presence packet.
    void Callback(const QString& event, TXMLTag* tag);

    // The presence built from the latest packet while it lives, else nullptr.
    TJabberPres* LastPresence() const { return last_; }

    // True for the nickname update this database is firing right now: the roster takes its
    // internal "setnick" iq from here only, never from the network.
    bool IsOwnNickPush(const TXMLTag* tag) const { return tag && tag == firingNick_; }

private:
    // The stored presence of the contact's resource, hidden contacts included; key is the
    // lower-cased bare JID.
    TJabberPres* StoredPres(const QString& key, const QString& resource) const;
    void AddPres(const QString& key, std::unique_ptr<TJabberPres> presence);
    // Whether the packet's sender may speak for the JID named in its nickname extension.
    bool MayName(const TXMLTag& packet, const QString& jid) const;
    void ConvertNickname(const TXMLTag& ex);

    TJabberSession& session_;
    TIndexedStringList<TJabberResourceList> entries_;
    TJabberPres* last_ = nullptr;
    const TXMLTag* firingNick_ = nullptr;
    // The address of the latest presence, whose parts the next ones to it share.
    TJabberID lastTo_;
    // Last: the listener goes first when the database is freed.
    TListenerHandle listener_;
};

} // namespace rilo
