/*
 * Builds the subsystem parts on one shared session context and answers the start-up's requests for
 * client objects. Requests are passed to the part that makes the object, except for the GUI
 * factory, which is made here and given its session before it is returned.
 */
#include "app/program_objects.h"

#include "core/session_context.h"
#include "shell/notices/gui_factory.h"

using namespace Qt::StringLiterals;

namespace rilo {

// Members are initialized in the header's order, so log is moved from only after log_ has copied
// it.
TProgramObjects::TProgramObjects(TSessionContext& context, TProgramNotifications& notifications, TClientLog log)
    : context_(context)
    , notifications_(notifications)
    , log_(log)
    , video_(context)
    , transfers_(context)
    , audio_(context)
    , subscriptions_(context)
    , chats_(context)
    , messages_(context)
    , factoryWindows_(std::move(log), context, notifications.Desktop(), subscriptions_, chats_)
{
    context_.Contacts = &subscriptions_;
}

TProgramObjects::~TProgramObjects()
{
    // Clears the pointer only while it is still this object's, so a later registration survives.
    if (context_.Contacts == &subscriptions_)
        context_.Contacts = nullptr;
}

std::unique_ptr<TClientObject> TProgramObjects::CreateNotifyController(TJabberSession& session)
{
    return notifications_.CreateNotifyController(session);
}

std::unique_ptr<TClientObject> TProgramObjects::CreateUDPController(int port)
{
    return audio_.CreateUDPController(port, log_);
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
