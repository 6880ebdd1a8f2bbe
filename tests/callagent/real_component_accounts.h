#pragma once

#include "sip_registrar.h"

namespace rilo::callagent {

// The registrar's accounts of the real component's tests: the user (a password that needs
// escaping in XML) and the far end that answers.
inline const peers::SipAccount kUser { "1001", "pa\"ss<&'w>rd" };
inline const peers::SipAccount kFarEndAccount { "farend", "far-end-pw" };

} // namespace rilo::callagent
