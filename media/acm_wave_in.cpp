#include "media/acm_wave_in.h"

#include <memory>

namespace rilo {

namespace {

// The process-wide capture device.
struct TCaptureHandle {
    std::unique_ptr<TWaveInDevice> device;
    TACMWaveIn* owner = nullptr;
    // Bytes short of a whole buffer.
    QByteArray pending;
    // Counts the opens, so that data of a device closed since is not taken for the new one's.
    std::uint64_t generation = 0;
};

TCaptureHandle& Capture()
{
    static TCaptureHandle handle;
    return handle;
}

void Captured(std::uint64_t generation, const QByteArray& bytes)
{
    TCaptureHandle& capture = Capture();
    if (generation != capture.generation || !capture.device)
        return;
    capture.pending += bytes;
    while (capture.pending.size() >= TACMWaveIn::kBufferBytes) {
        const QByteArray buffer = capture.pending.left(TACMWaveIn::kBufferBytes);
        capture.pending.remove(0, TACMWaveIn::kBufferBytes);
        if (capture.owner && capture.owner->OnData)
            capture.owner->OnData(buffer);
        // The handler may have closed the device (or closed and opened it again).
        if (generation != capture.generation || !capture.device)
            return;
    }
}

} // namespace

TACMWaveIn::~TACMWaveIn()
{
    if (Capture().owner == this)
        Capture().owner = nullptr;
}

void TACMWaveIn::SetBufferSize(int size)
{
    if (size > 0)
        bufferSize_ = size;
}

bool TACMWaveIn::Open(const TWaveFormat* format, int deviceId)
{
    TCaptureHandle& capture = Capture();
    if (capture.device)
        return true;
    if (!format)
        return false;
    std::unique_ptr<TWaveInDevice> device = WaveDevices().CreateWaveIn();
    const int opened = device->Open(*format, deviceId);
    if (opened != kWaveNoError) {
        WaveMessageBox().ShowMessage(QStringLiteral("Problem creating record handle %1").arg(opened));
        return false;
    }
    const std::uint64_t generation = ++capture.generation;
    capture.device = std::move(device);
    capture.owner = this;
    capture.pending.clear();
    if (capture.device->Start([generation](const QByteArray& bytes) { Captured(generation, bytes); })
        != kWaveNoError) {
        Close();
        WaveMessageBox().ShowMessage(QStringLiteral("Start error"));
        return false;
    }
    return true;
}

void TACMWaveIn::Close()
{
    TCaptureHandle& capture = Capture();
    if (!capture.device)
        return;
    // Data still on its way from the device is dropped.
    ++capture.generation;
    std::unique_ptr<TWaveInDevice> device = std::move(capture.device);
    capture.owner = nullptr;
    capture.pending.clear();
    device->Close();
    DeleteAfterEvents(std::move(device));
}

bool TACMWaveIn::IsOpen()
{
    return Capture().device != nullptr;
}

std::int64_t TACMWaveIn::GetPosition() const
{
    return Capture().device ? Capture().device->Position() : 0;
}

} // namespace rilo
