#include "shell/program/plugins_part.h"

#include "plugins/registered_messages.h"

using namespace Qt::StringLiterals;

namespace rilo {

TPluginsPart::TPluginsPart(TJabberSession& session, const TClientLog& log)
    : snapshot_(session)
{
    // The numbers come from the names alone: two that met would mix the broadcasts up.
    const TRegisteredMessages& messages = RegisteredMessages();
    if (messages.VexaPresence == messages.VexaMessage || messages.VexaPresence == messages.TaskbarCreated
        || messages.VexaMessage == messages.TaskbarCreated)
        log(u"registered window messages collide"_s);
}

} // namespace rilo
