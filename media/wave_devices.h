#pragma once

#include "core/pref_controller_defaults.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace rilo {

// A wave format record as the callers give it. Every caller passes the default: PCM, one
// channel, 8,000 samples per second, 16 bits.
struct TWaveFormat {
    std::uint16_t FormatTag = 1; // PCM
    std::uint16_t Channels = 1;
    std::uint32_t SamplesPerSec = 8000;
    std::uint32_t AvgBytesPerSec = 16000;
    std::uint16_t BlockAlign = 2;
    std::uint16_t BitsPerSample = 16;
};

// The device error numbers the components report.
inline constexpr int kWaveNoError = 0;
inline constexpr int kWaveError = 1;
inline constexpr int kWaveBadDeviceId = 2;
inline constexpr int kWaveBadFormat = 32;

// Device id -1 stands for the sound server's default device.
inline constexpr int kWaveDefaultDevice = -1;

// One capture device. Notifications arrive on the GUI thread.
class TWaveInDevice {
public:
    virtual ~TWaveInDevice() = default;
    // Opens the device; an error number, or kWaveNoError.
    virtual int Open(const TWaveFormat& format, int deviceId) = 0;
    // Starts capturing: the captured bytes go to onData, in pieces of any size.
    virtual int Start(std::function<void(const QByteArray&)> onData) = 0;
    // Stops and closes; nothing arrives afterwards.
    virtual void Close() = 0;
    // Samples captured since the start.
    virtual std::int64_t Position() const = 0;
};

// One playback device. Notifications arrive on the GUI thread.
class TWaveOutDevice {
public:
    virtual ~TWaveOutDevice() = default;
    // Opens the device; onBufferDone runs once for every written buffer the device has finished
    // playing, in the order they were written. An error number, or kWaveNoError.
    virtual int Open(const TWaveFormat& format, int deviceId, std::function<void()> onBufferDone) = 0;
    // Queues one buffer behind those written before.
    virtual int Write(const QByteArray& data) = 0;
    // Stops and closes; returns how many written buffers had not finished (no onBufferDone
    // runs for them).
    virtual int Close() = 0;
    // Samples played since the start.
    virtual std::int64_t Position() const = 0;
};

// The sound devices of the machine. The program uses Qt Multimedia's; tests install fakes.
class TWaveDevices {
public:
    virtual ~TWaveDevices() = default;
    virtual std::unique_ptr<TWaveInDevice> CreateWaveIn() = 0;
    virtual std::unique_ptr<TWaveOutDevice> CreateWaveOut() = 0;
    // The sound server's names of the wave-out devices, by device id.
    virtual QStringList WaveOutDevices() = 0;
};

// The plain message boxes of the sound devices. The program installs the widget one; without
// it the texts go to the log.
class TWaveMessageBox {
public:
    virtual ~TWaveMessageBox() = default;
    // A plain message box with the text.
    virtual void ShowMessage(const QString& text) = 0;
    // An information message box.
    virtual void ShowInformation(const QString& caption, const QString& text) = 0;
};

// The process-wide devices (by default the sound server's, media/multimedia.h) and message box;
// nullptr puts back the built-in ones.
TWaveDevices& WaveDevices();
void SetWaveDevices(TWaveDevices* devices);
TWaveMessageBox& WaveMessageBox();
void SetWaveMessageBox(TWaveMessageBox* messageBox);

// Frees a closed device once the events under way are handled: a device closed from inside
// one of its own notifications must outlive that notification.
void DeleteAfterEvents(std::shared_ptr<void> device);

// True when the machine has at least one wave-out device.
bool HasSoundCard();
// Tells the user that the voice features need a sound card (strings P2P/155 and
// AudioInfoUnit/005_msg).
void ShowNoSoundCardMessage(const TPrefEnvironment& environment);

} // namespace rilo
