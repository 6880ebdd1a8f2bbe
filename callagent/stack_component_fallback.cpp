// A build without the packaged SIP stack: the control's InitComm then reports that the
// component cannot be made.

#include "callagent/sip_component.h"

namespace rilo::callagent {

std::unique_ptr<ISipComponent> MakeLinphoneSipComponent(const TTimerSource&)
{
    return nullptr;
}

} // namespace rilo::callagent
