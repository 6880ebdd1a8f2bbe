#pragma once

#include "core/jabber_id.h"
#include "core/xml_tag.h"

#include "core/wide_string_list.h"

#include <QHash>
#include <QString>

#include <memory>

namespace rilo {

class TJabberSession;

// A string list with a hash index of its strings, for lists of thousands of contacts. Change
// it through this class only: the base's own changers would leave the index stale.
template <typename T>
class TIndexedStringList : public TWideStringList<T> {
    using Base = TWideStringList<T>;

public:
    int Add(const QString& text, std::unique_ptr<T> object = nullptr)
    {
        T* raw = object.get();
        const int index = Base::Add(text, std::move(object));
        if (index_.contains(text))
            duplicates_ = true;
        else
            index_.insert(text, raw);
        return index;
    }
    void Insert(int index, const QString& text, std::unique_ptr<T> object = nullptr)
    {
        Base::Insert(index, text, std::move(object));
        Reindex();
    }
    void Delete(int index)
    {
        const QString text = Base::Strings(index);
        Base::Delete(index);
        index_.remove(text);
        if (duplicates_) {
            const int next = Base::IndexOf(text);
            if (next >= 0)
                index_.insert(text, Base::Objects(next));
        }
    }
    void Clear()
    {
        Base::Clear();
        index_.clear();
        duplicates_ = false;
    }
    void SetString(int index, const QString& text)
    {
        Base::SetString(index, text);
        Reindex();
    }
    void SetObject(int index, std::unique_ptr<T> object)
    {
        Base::SetObject(index, std::move(object));
        Reindex();
    }
    std::unique_ptr<T> TakeObject(int index)
    {
        std::unique_ptr<T> object = Base::TakeObject(index);
        Reindex();
        return object;
    }

    // Exact comparison; -1 when absent.
    int IndexOf(const QString& text) const
    {
        const auto found = index_.constFind(text);
        if (found == index_.constEnd())
            return -1;
        for (int i = 0; i < Base::Count(); ++i) {
            if (Base::Objects(i) == found.value() && Base::Strings(i) == text)
                return i;
        }
        return Base::IndexOf(text);
    }
    // The object of the first entry with that text; nullptr when none.
    T* FindObject(const QString& text) const { return index_.value(text, nullptr); }

private:
    void Reindex()
    {
        index_.clear();
        duplicates_ = false;
        for (int i = 0; i < Base::Count(); ++i) {
            if (index_.contains(Base::Strings(i)))
                duplicates_ = true;
            else
                index_.insert(Base::Strings(i), Base::Objects(i));
        }
    }

    QHash<QString, T*> index_;
    bool duplicates_ = false;
};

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
    void Parse(const TXMLTag& tag);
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
// lower-cased bare JID.
class TJabberPPDB : public TIndexedStringList<TJabberResourceList> {
public:
    TJabberPPDB();
    ~TJabberPPDB() override;
    TJabberPPDB(const TJabberPPDB&) = delete;
    TJabberPPDB& operator=(const TJabberPPDB&) = delete;

    void SetSession(TJabberSession* session);

    // The contact's resources; nullptr when it has none or blocked the user.
    TJabberResourceList* FindJidList(const QString& jid) const;
    // The resource's presence, or the best one for an empty resource; nullptr when none or
    // when the contact blocked the user.
    TJabberPres* FindPres(const QString& jid, const QString& resource) const;
    TJabberPres* NextPres(const TJabberPres* presence) const;
    // Whether the contact has an entry, whatever its privacy action.
    bool HasEntry(const QString& jid) const;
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
    // The stored presence of the contact's resource, hidden contacts included.
    TJabberPres* StoredPres(const QString& bareJid, const QString& resource) const;
    // Whether the packet's sender may speak for the JID named in its nickname extension.
    bool MayName(const TXMLTag& packet, const QString& jid) const;
    void ConvertNickname(const TXMLTag& ex);

    TJabberSession* session_ = nullptr;
    int listenerId_ = -1;
    TJabberPres* last_ = nullptr;
    const TXMLTag* firingNick_ = nullptr;
};

} // namespace rilo
