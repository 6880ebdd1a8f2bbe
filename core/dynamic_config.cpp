/*
 * Asks the server for client settings and applies those that come back or are pushed unasked. Both
 * take one path: the session's listener calls ConfigCallback, which drops iqs from foreign senders
 * and passes the others to ParseConfig. Answers are not matched to requests by id, so the listener
 * has to be set for a request to have any effect.
 */
#include "core/dynamic_config.h"

#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "platform/system_text.h"

namespace rilo {

TDynamicConfig::TDynamicConfig(TJabberSession* session)
{
    if (session)
        SetSession(session);
}

void TDynamicConfig::SetSession(TJabberSession* session)
{
    listener_.Reset();
    session_ = session;
    if (!session_)
        return;
    // The namespace is spelled out in the path and must stay equal to XmlnsDynamicConfig, which
    // the request uses; otherwise answers would no longer reach the callback.
    listener_ = session_->Listen(QStringLiteral("/packet/iq/query[@xmlns=\"rilo:x:data\"]"),
        [this](const QString& event, TXMLTag* tag) { ConfigCallback(event, tag); });
}

void TDynamicConfig::RequestConfig()
{
    if (!session_)
        return;
    auto iq = std::make_unique<TXMLTag>(QStringLiteral("iq"));
    iq->SetAttr(QStringLiteral("id"), session_->NewID());
    iq->SetAttr(QStringLiteral("type"), QStringLiteral("get"));
    iq->AddChild(QStringLiteral("query"))->SetAttr(QStringLiteral("xmlns"), XmlnsDynamicConfig);
    session_->SendTag(std::move(iq));
}

void TDynamicConfig::ConfigCallback(const QString&, TXMLTag* tag)
{
    // Anyone on the network can address an iq to us: only the own server or account may
    // change how the client behaves.
    if (tag && TrustedSender(tag->GetAttr(QStringLiteral("from"))))
        ParseConfig(*tag);
}

bool TDynamicConfig::TrustedSender(const QString& from) const
{
    // In XMPP a stanza without a sender comes from the own server or account.
    if (from.isEmpty())
        return true;
    if (!session_)
        return false;
    const QString server = Trim(session_->GetServer());
    if (server.isEmpty())
        return false;
    if (from.compare(server, Qt::CaseInsensitive) == 0)
        return true;
    // The resource is not compared, so every device of the own account passes: "user1@host/home"
    // is accepted for "User1" on "host".
    const TJabberID sender(from);
    const QString user = session_->GetUsername();
    return !user.isEmpty() && sender.User().compare(user, Qt::CaseInsensitive) == 0
        && sender.Domain().compare(server, Qt::CaseInsensitive) == 0;
}

namespace {

// Any other word, and an empty text, counts as false.
bool ReportFlag(const QString& text)
{
    const QString value = Trim(text).toLower();
    return value == QLatin1String("yes") || value == QLatin1String("true") || value == QLatin1String("ok")
        || value == QLatin1String("-1") || value == QLatin1String("1");
}

} // namespace

void TDynamicConfig::ParseConfig(const TXMLTag& tag)
{
    const TXMLTag* query = tag.FirstChild(QStringLiteral("query"));
    if (!query)
        return;
    for (const TXMLTag* item : query->ChildTagsNamed(QStringLiteral("item"))) {
        const QString type = item->GetAttr(QStringLiteral("type"));
        int* target = nullptr;
        if (type == QLatin1String("reportenabled")) {
            ReportEnabled = ReportFlag(item->Text());
            continue;
        } else if (type == QLatin1String("effectivenessforperiod")) {
            target = &EffectivenessForPeriod;
        } else if (type == QLatin1String("rosternummax")) {
            target = &RosterNumMax;
        } else if (type == QLatin1String("presencedelay")) {
            target = &PresenceDelay;
        } else if (type == QLatin1String("autopatchinterval")) {
            target = &AutoPatchInterval;
        } else {
            // Unknown types are skipped, so target is set whenever the conversion below is
            // reached.
            continue;
        }
        int value = 0;
        // Settings are stored one by one, so those before the bad one stay changed: with
        // presencedelay "30", then rosternummax "x", the delay is 30 and the rest of the iq is
        // ignored.
        if (!TryStrToInt(Trim(item->Text()), value))
            return;
        *target = value;
    }
}

} // namespace rilo
