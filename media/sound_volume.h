#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rilo {

// The sound server's devices whose volumes the client reads and sets.
enum class TSoundDeviceKind { Sink, Source };

// Reports the sound server's volume changes for as long as it lives.
class TVolumeWatch {
public:
    virtual ~TVolumeWatch() = default;
};

// The sound server's device volumes (0 silent, 65,535 full; the server may hold more). The
// program uses the server's own command-line client; tests install fakes.
class TSoundServerVolumes {
public:
    enum class TResult { Ok, NoServer, NoDevice, Failed };

    virtual ~TSoundServerVolumes() = default;
    // The volume of each channel of the named device (empty: the default one).
    virtual TResult GetVolume(
        TSoundDeviceKind kind, const QString& name, std::vector<std::uint32_t>& channels)
        = 0;
    // Sets every channel of the named device (empty: the default one) to the value.
    virtual TResult SetVolume(TSoundDeviceKind kind, const QString& name, std::uint32_t value) = 0;
    // Calls changed on the calling (GUI) thread, with the kind of device, whenever the server
    // reports that a device's volume changed, for as long as the watch lives (changed must not
    // end it); nullptr when the server reports nothing.
    virtual std::unique_ptr<TVolumeWatch> WatchVolumes(std::function<void(TSoundDeviceKind)> changed)
    {
        (void)changed;
        return nullptr;
    }
};

// The process-wide volumes; nullptr puts back the built-in one.
TSoundServerVolumes& SoundServerVolumes();
void SetSoundServerVolumes(TSoundServerVolumes* volumes);
std::unique_ptr<TSoundServerVolumes> MakePactlVolumes();

// Sets the wave-out device's volume (device id, -1 the default device) to level << 8 in both
// channels. 0 on success, or an error number; 0 without touching anything when there is no
// sound card.
int SetWaveOutVolume(int device, int level);
// The device's volume, left channel in the low word and right in the high word. 0 on success,
// or an error number; 0 without a sound card (volume untouched).
int GetWaveOutVolume(int device, std::uint32_t& volume);

// Volume kinds: 0 speakers, 1 microphone, 2 wave output, 3 synthesizer. The sound server has
// lines for the speakers (its default sink) and the microphone (its default source) only.
// The value 0-65,535; 0 without a server or the line, -1 when it cannot be read.
std::int64_t GetMixerVolume(int kind);
// Sets the line to level | level << 8. 0 on success, without a server or without the line;
// -1 when it cannot be set.
int SetMixerVolume(int kind, int level);

// Runs a read of the volumes on a thread of its own, since the sound server's client may hang:
// the GUI thread never waits for it (the work hands what it read back itself).
void RunVolumeRead(std::function<void()> work);
// Until no read started with RunVolumeRead runs any more (tests, before their volumes go).
void WaitForVolumeReads();

} // namespace rilo
