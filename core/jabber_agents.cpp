/*
 * Asks a server for its agents and keeps the answer as a list that can be searched by kind of
 * service. Fetch sends the request, FetchCallback receives the outcome, and Parse fills the list
 * and then tells the session's listeners. Fetching again adds to what is listed, so call Clear
 * first for a fresh list.
 */
#include "core/jabber_agents.h"

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"

namespace rilo {

TAgents::TAgents(TJabberSession& session)
    : session_(session)
{
}

void TAgents::Fetch(const QString& server)
{
    server_ = server;
    TJabberIQ* iq = TJabberIQ::Create(
        session_, fetch_timeout,
        [this, life = life_.Watch()](const QString& event, TXMLTag* tag) {
            // Tested before the call because the lambda holds a bare pointer to this list.
            if (life)
                FetchCallback(event, tag);
        },
        session_.NewID());
    iq->Namespace = XmlnsAgents;
    iq->Type = QStringLiteral("get");
    iq->To = server;
    iq->Send();
}

void TAgents::FetchCallback(const QString& event, TXMLTag* tag)
{
    if (event == QLatin1String("xml") && tag)
        Parse(*tag);
}

void TAgents::Parse(TXMLTag& tag)
{
    for (const TXMLTag* agent : tag.SelectAll(QStringLiteral("/iq/query/agent"))) {
        auto item = std::make_unique<TAgentItem>();
        item->name = agent->ChildText(QStringLiteral("name"));
        item->jid = agent->GetAttr(QStringLiteral("jid"));
        item->description = agent->ChildText(QStringLiteral("description"));
        item->service = agent->ChildText(QStringLiteral("service"));
        item->search = agent->HasChild(QStringLiteral("search"));
        item->register_ = agent->HasChild(QStringLiteral("register"));
        item->groupchat = agent->HasChild(QStringLiteral("groupchat"));
        item->transport = agent->HasChild(QStringLiteral("transport"));
        // Copied out first, because item gives up its object in the same call that needs the key.
        const QString jid = item->jid;
        items_.Add(jid, std::move(item));
    }
    // Fired after the loop, so listeners find the whole reply listed; a reply without agents fires
    // it too.
    session_.FireEvent(EventSessionAgents, &tag);
}

TAgentItem* TAgents::FindService(const QString& service) const
{
    for (int i = 0; i < Count(); ++i) {
        TAgentItem* item = items_.Objects(i);
        if (item && item->service == service)
            return item;
    }
    return nullptr;
}

void TAgents::Clear()
{
    items_.Clear();
}

} // namespace rilo
