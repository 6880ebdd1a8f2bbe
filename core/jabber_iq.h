#pragma once

#include "core/event_bus.h"
#include "core/life_token.h"
#include "core/timer.h"
#include "core/xml_tag.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace rilo {

class TJabberSession;

// The legacy numeric code of a stanza error condition (the standard mapping of the
// urn:ietf:params:xml:ns:xmpp-stanzas conditions); empty for an unknown condition.
QString LegacyErrorCode(const QString& condition);

// The code of an "error" element: its "code" attribute, or else the legacy code of its
// condition child; empty when it has neither.
QString ErrorCodeOf(const TXMLTag& error);

// Gives the "error" child of a stanza the "code" attribute its condition implies, when the
// server sent none, so that handling keyed on the code works with current servers.
void FillLegacyErrorCode(TXMLTag& stanza);

class TJabberIQ;

// Owns the outstanding IQ requests of a session. A request that completes frees itself
// through the registry; whatever is left is freed with the registry.
//
// One shared 1-second tick drives the time-outs of every waiting request: it runs while any
// request waits and advances them all by one second, in the order they were sent. A request
// sent between two ticks therefore gets its first tick up to one second early; it still
// completes on the time-out-th tick after it was sent.
class TJabberIQRegistry {
public:
    TJabberIQRegistry() = default;
    ~TJabberIQRegistry();
    TJabberIQRegistry(const TJabberIQRegistry&) = delete;
    TJabberIQRegistry& operator=(const TJabberIQRegistry&) = delete;

    TJabberIQ* Add(std::unique_ptr<TJabberIQ> iq);
    // Frees the request; false when the registry does not hold it.
    bool Remove(const TJabberIQ* iq);
    // Hands the request over to the caller (nullptr when not held): a request being completed
    // lives on the stack while its callback runs.
    std::unique_ptr<TJabberIQ> Release(const TJabberIQ* iq);
    bool Contains(const TJabberIQ* iq) const { return items_.count(iq) != 0; }
    int Count() const { return static_cast<int>(items_.size()); }

    // Frees every waiting request (sent with a callback) without calling it back: the session
    // has ended, so no reply can come, and a time-out reported later would act on a session
    // that has moved on. Holders of a waiting request watch it (TJabberIQ::Watch) instead of
    // keeping a bare pointer. Requests not yet sent, or sent without a callback, stay with
    // whoever frees them.
    void CancelAll();

    // The shared tick; the timer is made from the source when first needed.
    void StartTicking(TJabberIQ& iq, const TTimerSource& timers);
    void StopTicking(TJabberIQ& iq);
    int TickingCount() const { return tickingCount_; }

private:
    void Tick();

    std::unordered_map<const TJabberIQ*, std::unique_ptr<TJabberIQ>> items_;
    // Waiting requests in the order they were sent: a list through the requests themselves,
    // with the place of a tick's walk, which a request leaving the list moves on.
    TJabberIQ* first_ = nullptr;
    TJabberIQ* last_ = nullptr;
    TJabberIQ* tickAt_ = nullptr;
    int tickingCount_ = 0;
    std::uint64_t nextSend_ = 1;
    std::unique_ptr<TTimer> timer_;
    TLifeToken life_;
    bool clearing_ = false;
};

// One outstanding IQ request: an "iq" element with a "query" child that the caller fills.
// Once sent it listens for the reply with its id and counts seconds on the registry's tick;
// the callback is called once, with "xml" and the reply or with "timeout" and no element, and
// the request then frees itself. Sending drops the element's attributes and its query: a
// waiting request keeps only what its reply handling needs.
class TJabberIQ : public TXMLTag {
public:
    // A new request owned by the session's request registry. The tick stays off until sent.
    static TJabberIQ* Create(TJabberSession& session, int timeout, TSignalEvent callback, const QString& id);
    ~TJabberIQ() override;

    // Sets the attributes, listens for the reply (when there is a callback) and writes the
    // element through the session's stream.
    void Send();
    // One second of the tick: completes the request with "timeout" once its time is up.
    virtual void Timeout();
    // The reply listener's callback; false when the element is not this request's reply.
    bool iqCallback(const QString& event, TXMLTag* tag);
    // Frees a request that will never complete by itself (not sent, or sent without callback).
    void Free();

    const QString& Id() const { return id_; }
    int ListenerId() const { return listenerId_; }
    int Elapsed() const { return elapsed_; }
    int TimeoutSeconds() const { return timeout_; }
    bool Ticking() const { return sendOrder_ != 0; }
    // The query to fill; a sent request makes a fresh empty one only when asked for it.
    TXMLTag* Query();
    // Tells a holder whether the request still waits (it may complete or be cancelled).
    TLifeToken::TWatch Watch() const;

    QString Namespace;
    QString Type;
    QString To;

private:
    friend class TJabberIQRegistry;

    TJabberIQ(TJabberSession& session, int timeout, TSignalEvent callback, const QString& id);

    // Whether the element may be the answer to this request: a result or error from the
    // address it was sent to.
    bool IsReply(const TXMLTag& tag) const;
    void StopListening();
    // Stops waiting, takes the request off the registry and calls back with the event.
    void Complete(const QString& event, TXMLTag* tag);

    QString id_;
    TJabberSession& session_;
    TJabberIQRegistry* registry_ = nullptr;
    TSignalEvent callback_;
    int listenerId_ = -1;
    std::uint64_t sendOrder_ = 0; // the place on the registry's tick; 0 when not ticking
    TJabberIQ* previousTicking_ = nullptr;
    TJabberIQ* nextTicking_ = nullptr;
    int elapsed_ = 0;
    int timeout_ = 0;
    TXMLTag* query_ = nullptr;
    QString sentTo_;
    // Made when first watched: most requests have no holder.
    mutable std::unique_ptr<TLifeToken> life_;
};

} // namespace rilo
