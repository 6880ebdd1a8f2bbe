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

TAgents::~TAgents()
{
    Clear();
}

void TAgents::Fetch(const QString& server)
{
    server_ = server;
    std::weak_ptr<bool> alive = alive_;
    TJabberIQ* iq = TJabberIQ::Create(session_, fetch_timeout,
        [this, alive](const QString& event, TXMLTag* tag) {
            if (!alive.expired())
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
        const QString jid = item->jid;
        Add(jid, std::move(item));
    }
    session_.FireEvent(EventSessionAgents, &tag);
}

TAgentItem* TAgents::FindService(const QString& service) const
{
    for (int i = 0; i < Count(); ++i) {
        TAgentItem* item = Objects(i);
        if (item && item->service == service)
            return item;
    }
    return nullptr;
}

void TAgents::Clear()
{
    TStringList<TAgentItem>::Clear();
}

} // namespace rilo
