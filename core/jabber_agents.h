#pragma once

#include "core/wide_string_list.h"

#include <QString>

#include <memory>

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
class TAgents : public TStringList<TAgentItem> {
public:
    // Seconds a request waits for the reply.
    static constexpr int fetch_timeout = 300;

    explicit TAgents(TJabberSession& session);
    ~TAgents() override;
    TAgents(const TAgents&) = delete;
    TAgents& operator=(const TAgents&) = delete;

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
    // Requests still outstanding when the list is freed see this expire and do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace rilo
