#include "app/volume_levels.h"

#include "core/hand_over.h"
#include "media/sound_volume.h"

#include <algorithm>
#include <cstdint>

namespace rilo {

namespace {

int Level(std::int64_t volume)
{
    return static_cast<int>((std::max<std::int64_t>(0, volume) >> 8) & 0xFF);
}

} // namespace

void ReadVolumeLevels(std::function<void(int speakers, int microphone)> done)
{
    // Nobody waits for the thread; a window gone meanwhile is done's to notice.
    RunVolumeRead([handOver = THandOver(), done = std::move(done)] {
        const int speakers = Level(GetMixerVolume(0));
        const int microphone = Level(GetMixerVolume(1));
        handOver.Post([done, speakers, microphone] { done(speakers, microphone); });
    });
}

} // namespace rilo
