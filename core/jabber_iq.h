#pragma once

#include "core/event_bus.h"
#include "core/timer.h"
#include "core/xml_tag.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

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
class TJabberIQRegistry {
public:
    TJabberIQRegistry() = default;
    ~TJabberIQRegistry();
    TJabberIQRegistry(const TJabberIQRegistry&) = delete;
    TJabberIQRegistry& operator=(const TJabberIQRegistry&) = delete;

    TJabberIQ* Add(std::unique_ptr<TJabberIQ> iq);
    // Frees the request; false when the registry does not hold it.
    bool Remove(const TJabberIQ* iq);
    bool Contains(const TJabberIQ* iq) const { return items_.count(iq) != 0; }
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::map<const TJabberIQ*, std::unique_ptr<TJabberIQ>> items_;
    bool clearing_ = false;
};

// One outstanding IQ request: an "iq" element with a "query" child that the caller fills.
// Once sent it listens for the reply with its id and counts seconds; the callback is called
// once, with "xml" and the reply or with "timeout" and no element, and the request then frees
// itself.
class TJabberIQ : public TXMLTag {
public:
    // A new request owned by the session's request registry. The tick stays off until sent.
    static TJabberIQ* Create(TJabberSession& session, int timeout, TSignalEvent callback, const QString& id);
    ~TJabberIQ() override;

    // Sets the attributes, listens for the reply (when there is a callback) and writes the
    // element through the session's stream.
    void Send();
    // The handler of the 1-second tick.
    virtual void Timeout();
    // The packet listener's callback.
    void iqCallback(const QString& event, TXMLTag* tag);
    // Frees a request that will never complete by itself (not sent, or sent without callback).
    void Free();

    const QString& Id() const { return id_; }
    int ListenerId() const { return listenerId_; }
    int Elapsed() const { return elapsed_; }
    int TimeoutSeconds() const { return timeout_; }
    bool Ticking() const;
    TXMLTag* Query() const { return query_; }

    QString Namespace;
    QString Type;
    QString To;

private:
    TJabberIQ(TJabberSession& session, int timeout, TSignalEvent callback, const QString& id);

    // Whether the element may be the answer to this request: a result or error from the
    // address it was sent to.
    bool IsReply(const TXMLTag& tag) const;
    void StopListening();

    QString id_;
    TJabberSession& session_;
    TSignalEvent callback_;
    int listenerId_ = -1;
    std::unique_ptr<TTimer> timer_;
    int elapsed_ = 0;
    int timeout_ = 0;
    TXMLTag* query_ = nullptr;
    QString sentTo_;
};

} // namespace rilo
