#pragma once

#include "media/wave_devices.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace rilo {

// Sound capture in 160-byte buffers (10 ms at 8 kHz). There is one capture device for the whole
// process, shared by every component: opening while it is open does nothing (its first owner
// keeps the notifications) and closing closes it for everybody. Everything runs on the GUI
// thread.
class TACMWaveIn {
public:
    TACMWaveIn() = default;
    // A component that goes while it owns the open device stops receiving; the device stays
    // open until some component closes it.
    ~TACMWaveIn();
    TACMWaveIn(const TACMWaveIn&) = delete;
    TACMWaveIn& operator=(const TACMWaveIn&) = delete;

    // Kept for the callers; capture always fills 160-byte buffers.
    int BufferSize() const { return bufferSize_; }
    // Only values above 0 are taken.
    void SetBufferSize(int size);

    // Raised once for every filled 160-byte buffer.
    std::function<void(const QByteArray& data)> OnData;

    // Opens and starts the device (device id 0, the "WavInDriver" preference, or -1 for the
    // default). Does nothing when the device is open or no format is given. A failure is shown
    // in a message box and leaves the device closed. True when the device is open afterwards.
    bool Open(const TWaveFormat* format, int deviceId);
    void Close();
    // True while the process-wide device is open.
    static bool IsOpen();
    // Samples captured so far; 0 while closed.
    std::int64_t GetPosition() const;

    // The capture buffer length.
    static constexpr int kBufferBytes = 160;

private:
    int bufferSize_ = kBufferBytes;
};

} // namespace rilo
