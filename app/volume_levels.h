#pragma once

// The speakers' and the microphone's levels of the windows' volume sliders.

#include <functional>

namespace rilo {

// Reads both levels (0-255: the high byte of the louder channel) on a thread of its own, as
// the sound server's client may hang; done gets them on the GUI thread.
void ReadVolumeLevels(std::function<void(int speakers, int microphone)> done);

} // namespace rilo
