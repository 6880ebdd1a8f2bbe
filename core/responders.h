#pragma once

// The automatic answers to information queries from other entities (version, time, idle time,
// browse, service discovery), the routing of the media negotiation queries to their handlers,
// and the error 501 for every other query that nothing took.

#include "core/listener_handle.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rilo {

class TJabberSession;
class TXMLTag;

// A broken invariant of the program (the responders created twice).
class EAssertionFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The time zone as the time reply reads it, in minutes, with UTC = local time + bias.
struct TResponderTimeZone {
    int Bias = 0;
    // Added to Bias while daylight time is in force (usually -60).
    int DaylightBias = 0;
    bool DaylightInForce = false;
    // The zone's standard-time name, also while daylight time is in force.
    QString StandardName;
};

// Where the time reply takes the clock and the zone from; an empty member means the system's.
struct TResponderClock {
    // The local wall-clock reading.
    std::function<QDateTime()> LocalNow;
    // The zone in force at that local reading.
    std::function<TResponderTimeZone(const QDateTime& local)> Zone;
    // How the machine writes dates and times.
    std::function<QLocale()> Locale;
};

// The system's clock and zone (the offset at the moment from Qt's system time zone).
QDateTime SystemLocalNow();
TResponderTimeZone SystemTimeZone(const QDateTime& local);

// The display name of the roster item of the JID's bare form, else the bare JID.
QString RosterNickOrJid(const TJabberSession& session, const QString& jid);

// Base of the responders that answer one "get" namespace.
class TJabberResponder {
public:
    TJabberResponder(TJabberSession& session, const QString& xmlns);
    virtual ~TJabberResponder();
    TJabberResponder(const TJabberResponder&) = delete;
    TJabberResponder& operator=(const TJabberResponder&) = delete;

    int ListenerId() const { return listener_.Id(); }
    TJabberSession& Session() const { return session_; }

protected:
    virtual void iqCallback(const QString& event, TXMLTag* tag) = 0;

    // Drops a query from a blocked sender (false) and otherwise tells the user who asked.
    bool Accept(const TXMLTag& iq, const QString& kindWord) const;
    // Sends the "result" reply to the query, holding the child.
    void SendResult(const TXMLTag& iq, std::unique_ptr<TXMLTag> child) const;
    // Sends the reply iq when the session has a stream.
    void Send(std::unique_ptr<TXMLTag> reply) const;

private:
    TJabberSession& session_;
    TListenerHandle listener_;
};

class TVersionResponder : public TJabberResponder {
public:
    explicit TVersionResponder(TJabberSession& session);

protected:
    void iqCallback(const QString& event, TXMLTag* tag) override;
};

class TTimeResponder : public TJabberResponder {
public:
    explicit TTimeResponder(TJabberSession& session, TResponderClock clock = {});

    // The reply's "query" child for that local reading and zone.
    static std::unique_ptr<TXMLTag> BuildTimeQuery(
        const QDateTime& local, const TResponderTimeZone& zone, const QLocale& locale = QLocale::system());

protected:
    void iqCallback(const QString& event, TXMLTag* tag) override;

private:
    TResponderClock clock_;
};

// Idle time, told only to contacts to whom the user grants a presence subscription.
class TLastResponder : public TJabberResponder {
public:
    explicit TLastResponder(TJabberSession& session);

protected:
    void iqCallback(const QString& event, TXMLTag* tag) override;
};

// The positions of a list of extra texts, handed out and taken back as decimal ids.
class TExtraList {
public:
    // Appends the text; its position (the count before) as decimal text.
    QString Register(const QString& text);
    // Deletes the entry at the position when the id is a number inside the list; later
    // entries move up.
    void Remove(const QString& id);
    const QStringList& Items() const { return items_; }

private:
    QStringList items_;
};

class TBrowseResponder : public TJabberResponder {
public:
    explicit TBrowseResponder(TJabberSession& session);

    TExtraList& Extras() { return extras_; }

protected:
    void iqCallback(const QString& event, TXMLTag* tag) override;

private:
    TExtraList extras_;
};

class TDiscoInfoResponder : public TJabberResponder {
public:
    explicit TDiscoInfoResponder(TJabberSession& session);

    TExtraList& Extras() { return extras_; }

protected:
    void iqCallback(const QString& event, TXMLTag* tag) override;

private:
    TExtraList extras_;
};

class TDiscoItem {
public:
    QString Name;
    QString Jid;
};

class TDiscoItemsResponder : public TJabberResponder {
public:
    explicit TDiscoItemsResponder(TJabberSession& session);

    // The id is the number of entries before the addition, as decimal text; ids may repeat.
    QString AddItem(const QString& name, const QString& jid);
    // Frees the first entry stored under the id; an unknown id is ignored.
    void RemoveItem(const QString& id);
    // The entries with their ids, in list order.
    const std::vector<std::pair<QString, std::unique_ptr<TDiscoItem>>>& Items() const { return items_; }

protected:
    void iqCallback(const QString& event, TXMLTag* tag) override;

private:
    std::vector<std::pair<QString, std::unique_ptr<TDiscoItem>>> items_;
};

// Hands the elements of a path to a handler; packets from blocked senders are dropped first.
class TFactoryResponder {
public:
    using THandler = std::function<void(TXMLTag& iq)>;

    TFactoryResponder(TJabberSession& session, THandler handler, const QString& path);
    TFactoryResponder(const TFactoryResponder&) = delete;
    TFactoryResponder& operator=(const TFactoryResponder&) = delete;

    void respCallback(const QString& event, TXMLTag* tag);
    int ListenerId() const { return listener_.Id(); }

private:
    TJabberSession& session_;
    THandler handler_;
    TListenerHandle listener_;
};

// Answers a "get" or "set" iq that no listener took with the error 501.
class TUnhandledResponder {
public:
    explicit TUnhandledResponder(TJabberSession& session);
    TUnhandledResponder(const TUnhandledResponder&) = delete;
    TUnhandledResponder& operator=(const TUnhandledResponder&) = delete;

    void callback(const QString& event, TXMLTag* tag);
    int ListenerId() const { return listener_.Id(); }

private:
    TJabberSession& session_;
    TListenerHandle listener_;
};

// The one instance of each responder, created in the order the program relies on and freed
// in the reverse order. They unregister from the session when freed, so they go before it.
class TResponders {
public:
    explicit TResponders(TJabberSession& session, TResponderClock clock = {});
    ~TResponders();
    TResponders(const TResponders&) = delete;
    TResponders& operator=(const TResponders&) = delete;

    TVersionResponder& Version() const { return *version_; }
    TTimeResponder& Time() const { return *time_; }
    TLastResponder& Last() const { return *last_; }
    TBrowseResponder& Browse() const { return *browse_; }
    TDiscoItemsResponder& DiscoItems() const { return *discoItems_; }
    TDiscoInfoResponder& DiscoInfo() const { return *discoInfo_; }
    TUnhandledResponder& Unhandled() const { return *unhandled_; }
    // Out-of-band, UDP negotiation, voice stream and in-band bytestreams, in that order.
    const std::vector<std::unique_ptr<TFactoryResponder>>& Factories() const { return factories_; }

private:
    std::unique_ptr<TVersionResponder> version_;
    std::unique_ptr<TTimeResponder> time_;
    std::unique_ptr<TLastResponder> last_;
    std::vector<std::unique_ptr<TFactoryResponder>> factories_;
    std::unique_ptr<TUnhandledResponder> unhandled_;
    std::unique_ptr<TBrowseResponder> browse_;
    std::unique_ptr<TDiscoItemsResponder> discoItems_;
    std::unique_ptr<TDiscoInfoResponder> discoInfo_;
};

// Creates the responders into the slot the program keeps for them (one per session); throws
// EAssertionFailed when the slot already holds them.
TResponders& CreateResponders(
    TJabberSession& session, std::unique_ptr<TResponders>& slot, TResponderClock clock = {});
// Frees the responders in the slot (each removes its listener); an empty slot is left alone.
void DestroyResponders(std::unique_ptr<TResponders>& slot);

// The plug-in interface's registrations on the responders.
QString registerBrowseNS(TResponders& responders, const QString& xmlns);
void removeBrowseNS(TResponders& responders, const QString& id);
QString registerDiscoFeature(TResponders& responders, const QString& feature);
void removeDiscoFeature(TResponders& responders, const QString& id);
QString registerDiscoItem(TResponders& responders, const QString& jid, const QString& name);
void removeDiscoItem(TResponders& responders, const QString& id);

} // namespace rilo
