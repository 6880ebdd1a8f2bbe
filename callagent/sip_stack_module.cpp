// The exports of "Rilo/Dlls/SipStack.so": the SIP component over the packaged SIP stack. The
// control loads this library only when it first needs its component, so that registering the
// control at every start does not load the stack and everything it links.

#include "callagent/sip_component.h"

#define SIPSTACK_EXPORT extern "C" __attribute__((visibility("default")))

// A new component on Qt timers, owned by the caller; null when the stack cannot be set up.
SIPSTACK_EXPORT rilo::callagent::ISipComponent* RiloCreateSipComponent() noexcept
{
    try {
        return rilo::callagent::MakeLinphoneSipComponent(rilo::TTimerSource()).release();
    } catch (...) {
        return nullptr;
    }
}
