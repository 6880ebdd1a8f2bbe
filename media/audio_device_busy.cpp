/*
 * Keeps the sound devices' flag as a move-only token: an atomic compare-and-exchange lets one
 * caller win, and that token clears the flag when released or destroyed.
 */
#include "media/audio_device_busy.h"

#include <utility>

namespace rilo {

TAudioDeviceBusy::THold::THold(THold&& other) noexcept
    : busy_(std::exchange(other.busy_, nullptr))
{
}

TAudioDeviceBusy::THold& TAudioDeviceBusy::THold::operator=(THold&& other) noexcept
{
    if (this != &other) {
        // A flag this token already holds is cleared first, or it would stay set for good.
        Release();
        busy_ = std::exchange(other.busy_, nullptr);
    }
    return *this;
}

TAudioDeviceBusy::THold::~THold()
{
    Release();
}

void TAudioDeviceBusy::THold::Release()
{
    // The pointer is nulled as the flag clears, so a second Release() does nothing.
    if (busy_)
        std::exchange(busy_, nullptr)->set_.store(false);
}

TAudioDeviceBusy::THold TAudioDeviceBusy::TryHold()
{
    bool expected = false;
    if (!set_.compare_exchange_strong(expected, true))
        return THold();
    return THold(this);
}

TAudioDeviceBusy& AudioDeviceBusy()
{
    static TAudioDeviceBusy busy;
    return busy;
}

} // namespace rilo
