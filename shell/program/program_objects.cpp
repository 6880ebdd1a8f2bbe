/*
 * Creates the client's session objects on request: notifications, peer media, GUI factory and
 * subscription controller. Subscriptions and chats are members shared by everything made here, and
 * the factory's windows refer to both, so this object must outlive the factories it hands out.
 */
#include "shell/program/program_objects.h"

#include "core/session_context.h"
#include "shell/gui_factory.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Gives the media class the TClientObject base through which the caller owns it.
struct TMediaObject : TClientObject, TClientMedia {
    using TClientMedia::TClientMedia;
};

} // namespace

TProgramObjects::TProgramObjects(TSessionContext& context, TProgramNotifications& notifications, TClientLog log)
    : context_(context)
    , notifications_(notifications)
    , log_(log)
    , subscriptions_(context)
    , chats_(context)
    , factoryWindows_(std::move(log), subscriptions_, chats_)
{
    context_.Contacts = &subscriptions_;
}

TProgramObjects::~TProgramObjects()
{
    // Cleared only if it still points here, so another object's registration survives.
    if (context_.Contacts == &subscriptions_)
        context_.Contacts = nullptr;
}

std::unique_ptr<TClientObject> TProgramObjects::CreateNotifyController(TJabberSession& session)
{
    return notifications_.CreateNotifyController(session);
}

std::unique_ptr<TClientObject> TProgramObjects::CreateUDPController(int port)
{
    auto media = std::make_unique<TMediaObject>(context_, static_cast<quint16>(port), relayWindows_);
    // Logs the port the controller reports, and only once it is bound; the object is returned
    // either way.
    if (media->Controller().Bound())
        log_(u"peer media on UDP port %1"_s.arg(media->Controller().Port()));
    return media;
}

std::unique_ptr<TClientObject> TProgramObjects::CreateGUIFactory(TJabberSession& session)
{
    auto factory = std::make_unique<TGUIFactory>(factoryWindows_);
    factory->SetSession(session);
    return factory;
}

std::unique_ptr<TClientObject> TProgramObjects::CreateSubController(TJabberSession& session)
{
    return subscriptions_.CreateSubController(session);
}

} // namespace rilo
