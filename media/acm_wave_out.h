#pragma once

#include "media/wave_devices.h"

#include "core/life_token.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace rilo {

// Sound playback of queued buffers. There is one playback device for the whole process, shared
// by every component: opening while it is open does nothing (its first owner keeps the
// notifications) and closing closes it for everybody. Everything runs on the GUI thread.
class TACMWaveOut {
public:
    TACMWaveOut() = default;
    // A component that goes while it owns the open device stops receiving; the device stays
    // open until some component closes it.
    ~TACMWaveOut();
    TACMWaveOut(const TACMWaveOut&) = delete;
    TACMWaveOut& operator=(const TACMWaveOut&) = delete;

    // Raised once for every buffer the device has finished playing; buffers still queued at
    // closing come back through it too, right after the close.
    std::function<void()> OnDone;

    // Opens the device (device id 0, the "WavOutDriver" preference, or -1 for the default).
    // Does nothing when the device is open or no format is given. A failure is shown in a
    // message box and leaves the device closed. True when the device is open afterwards.
    bool Open(const TWaveFormat* format, int deviceId);
    // Queues a copy of the bytes; nothing without an open device. Callers count the buffers
    // queued (OnDone tells when one is finished).
    void Play(const QByteArray& data);
    void Close();
    // True while the process-wide device is open.
    static bool IsOpen();
    // Samples played so far; 0 while closed.
    std::int64_t GetPosition() const;

private:
    void Done();

    TLifeToken life_;
};

} // namespace rilo
