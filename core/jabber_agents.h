#pragma once

#include "core/life_token.h"
#include "core/wide_string_list.h"

#include <QString>

namespace rilo {

class TJabberSession;
class TXMLTag;

inline const QString XmlnsAgents = QStringLiteral("jabber:iq:agents");

// One service a server announces.
class TAgentItem {
public:
    QString name;
    QString jid;
    QString description;
    // The kind of service, compared exactly by FindService.
    QString service;
    bool search = false;
    bool register_ = false;
    bool groupchat = false;
    bool transport = false;
};

// The services of a server, keyed by jid in reply order; the list owns the items.
class TAgents {
public:
    // Seconds a request waits for the reply.
    static constexpr int fetch_timeout = 300;

    explicit TAgents(TJabberSession& session);
    TAgents(const TAgents&) = delete;
    TAgents& operator=(const TAgents&) = delete;

    int Count() const { return items_.Count(); }
    // The jid of the agent at the index, and the agent.
    const QString& Strings(int index) const { return items_.Strings(index); }
    TAgentItem* Objects(int index) const { return items_.Objects(index); }

    // Remembers the server and asks it for its services.
    void Fetch(const QString& server);
    // The reply handler: parses any reply; a time-out leaves the list as it is.
    void FetchCallback(const QString& event, TXMLTag* tag);
    // Appends the reply's agents after those already listed and fires "/session/agents".
    void Parse(TXMLTag& tag);
    // The first item of exactly this kind, or nullptr.
    TAgentItem* FindService(const QString& service) const;
    // Frees every item and empties the list.
    void Clear();

    const QString& Server() const { return server_; }

private:
    TJabberSession& session_;
    QString server_;
    TStringList<TAgentItem> items_;
    // Requests still outstanding when the list is freed see it end and do nothing.
    TLifeToken life_;
};

} // namespace rilo
