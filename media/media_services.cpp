/*
 * Passes the session's media queries on to stop callbacks, the UDP controller or the relay
 * windows. TClientMedia builds the controller before the services that refer to it, and publishes
 * those services in the context until it is destroyed. The context and the windows are held by
 * reference and must outlive it.
 */
#include "media/media_services.h"

#include "core/xml_tag.h"

namespace rilo {

TClientMediaServices::TClientMediaServices(
    TSessionContext& context, TVexaUDPController& udp, TRelayWindows& windows)
    : context_(context)
    , udp_(udp)
    , windows_(windows)
{
}

void TClientMediaServices::HandleOobRequest(TXMLTag& iq)
{
    const TXMLTag* query = iq.FirstChild(QStringLiteral("query"));
    // A query about a task is no stop notice, whatever its address says.
    if (!query || query->HasChild(QStringLiteral("task")))
        return;
    const QString url = query->ChildText(QStringLiteral("url"));
    // Only the start of the address is compared, so text after "audiostop" does not matter.
    if (url.startsWith(QStringLiteral("audiostop")) && OnAudioStop)
        OnAudioStop(iq.GetAttr(QStringLiteral("from")));
    else if (url.startsWith(QStringLiteral("videostop")) && OnVideoStop)
        OnVideoStop(iq.GetAttr(QStringLiteral("from")));
}

void TClientMediaServices::HandleUdpNegotiation(TXMLTag& iq)
{
    udp_.HandleUdpNegotiation(iq);
}

void TClientMediaServices::HandleVoiceStreamRequest(TXMLTag& iq)
{
    // The qualifier selects the free function; the member of the same name would hide it.
    if (context_.ActiveSession)
        rilo::HandleVoiceStreamRequest(*context_.ActiveSession, windows_, iq);
}

TClientMedia::TClientMedia(
    TSessionContext& context, quint16 port, TRelayWindows& windows, TUdpControllerOptions options)
    : context_(context)
    , controller_(context, port, std::move(options))
    , services_(context, controller_, windows)
{
    // Installed last, once the controller and services are built, replacing any services set
    // before.
    context_.Media = &services_;
}

TClientMedia::~TClientMedia()
{
    // Another installation since is left in place.
    if (context_.Media == &services_)
        context_.Media = nullptr;
}

} // namespace rilo
