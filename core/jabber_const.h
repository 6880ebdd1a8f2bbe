#pragma once

#include "core/xpath_lite.h"

namespace rilo {

// Paths of message extensions, compiled once for the life of the program.
extern const TXPLite& PathMsgXData;
extern const TXPLite& PathMsgMucUser;
extern const TXPLite& PathMsgConference;
extern const TXPLite& PathMsgInvite;
extern const TXPLite& PathMsgXRoster;
extern const TXPLite& PathMsgEvent;
extern const TXPLite& PathMsgComposing;
extern const TXPLite& PathMsgDelay;
extern const TXPLite& PathMsgOob;
extern const TXPLite& PathMsgDelivered;
extern const TXPLite& PathMsgDisplayed;
extern const TXPLite& PathMsgXRoster2;

} // namespace rilo
