/*
 * Computes the message numbers during static initialization and serves them by reference.
 */
#include "plugins/registered_messages.h"

#include "platform/window_messages.h"

namespace rilo {

namespace {

// Initializers are positional, so they follow the struct's field order.
const TRegisteredMessages kRegistered {
    RegisterWindowMessage(kVexaPresenceName),
    RegisterWindowMessage(kVexaMessageName),
    RegisterWindowMessage(kTaskbarCreatedName),
};

} // namespace

const TRegisteredMessages& RegisteredMessages()
{
    return kRegistered;
}

} // namespace rilo
