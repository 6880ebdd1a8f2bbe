/*
 * Routes all playback through one static handle, so the state belongs to the process and not to
 * the object a method is called on. Open fills the handle, Play and GetPosition use whatever
 * device is in it, and Close empties it. A generation number taken at opening ties each
 * finished-buffer notification to its device, and Close returns unfinished buffers to the owner
 * through the event loop.
 */
#include "media/acm_wave_out.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

namespace rilo {

namespace {

// The process-wide playback device.
struct TPlaybackHandle {
    std::unique_ptr<TWaveOutDevice> device;
    TACMWaveOut* owner = nullptr;
    // Counts the opens, so that a closed device's notifications are not taken for the new one's.
    std::uint64_t generation = 0;
};

TPlaybackHandle& Playback()
{
    static TPlaybackHandle handle;
    return handle;
}

} // namespace

TACMWaveOut::~TACMWaveOut()
{
    if (Playback().owner == this)
        Playback().owner = nullptr;
}

void TACMWaveOut::Done()
{
    if (OnDone)
        OnDone();
}

bool TACMWaveOut::Open(const TWaveFormat* format, int deviceId)
{
    TPlaybackHandle& playback = Playback();
    if (playback.device)
        return true;
    if (!format)
        return false;
    std::unique_ptr<TWaveOutDevice> device = WaveDevices().CreateWaveOut();
    // Stored in the handle only after opening succeeds, so a failed attempt leaves the count as it
    // was.
    const std::uint64_t generation = playback.generation + 1;
    const int opened = device->Open(*format, deviceId, [generation] {
        TPlaybackHandle& playback = Playback();
        if (generation == playback.generation && playback.device && playback.owner)
            playback.owner->Done();
    });
    if (opened != kWaveNoError) {
        WaveMessageBox().ShowMessage(QStringLiteral("Problem creating playing handle %1").arg(opened));
        return false;
    }
    playback.generation = generation;
    playback.device = std::move(device);
    playback.owner = this;
    return true;
}

void TACMWaveOut::Play(const QByteArray& data)
{
    TPlaybackHandle& playback = Playback();
    if (!playback.device)
        return;
    if (playback.device->Write(data) != kWaveNoError)
        WaveMessageBox().ShowMessage(QStringLiteral("WaveOutWrite error"));
}

void TACMWaveOut::Close()
{
    TPlaybackHandle& playback = Playback();
    if (!playback.device)
        return;
    // Raised before the device closes: a notification arriving during the close fails the
    // generation test and is not reported on top of the unfinished ones.
    ++playback.generation;
    std::unique_ptr<TWaveOutDevice> device = std::move(playback.device);
    TACMWaveOut* owner = std::exchange(playback.owner, nullptr);
    const int unfinished = device->Close();
    DeleteAfterEvents(std::move(device));
    if (!owner || unfinished <= 0 || !QCoreApplication::instance())
        return;
    // The unfinished buffers come back after the close, as the device would return them.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, watch = owner->life_.Watch(), unfinished] {
            // The owner is touched only while its watch is alive, and a handler may destroy it
            // midway. With three unfinished buffers Done runs at most three times.
            for (int i = 0; i < unfinished && watch.Alive(); ++i)
                owner->Done();
        },
        Qt::QueuedConnection);
}

bool TACMWaveOut::IsOpen()
{
    return Playback().device != nullptr;
}

std::int64_t TACMWaveOut::GetPosition() const
{
    return Playback().device ? Playback().device->Position() : 0;
}

} // namespace rilo
