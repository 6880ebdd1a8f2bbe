#pragma once

// Fakes of the sound devices, their message box and the sound server's volumes, installed
// process-wide for the life of a FakeSound object; the devices the set-up wizard lists.

#include "media/av_wizard.h"
#include "media/sound_volume.h"
#include "media/wave_devices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rilo::test {

class FakeWaveDevices : public TWaveDevices {
public:
    struct Opening {
        TWaveFormat format;
        int deviceId = 0;
    };

    // What the next devices answer.
    int inOpenError = kWaveNoError;
    int inStartError = kWaveNoError;
    int outOpenError = kWaveNoError;
    int writeError = kWaveNoError;
    std::int64_t position = 0;
    QStringList outputs { QStringLiteral("sink0") };

    // What the devices were asked.
    QList<Opening> inOpens;
    QList<Opening> outOpens;
    int inCloses = 0;
    int outCloses = 0;
    QList<QByteArray> written;

    // Sound from the last started capture device; it keeps delivering after a close, as a
    // device whose data is already on its way would.
    void Capture(const QByteArray& bytes) { capture_(bytes); }
    std::function<void(const QByteArray&)> CaptureOf() const { return capture_; }
    // The last opened playback device finishes its oldest buffer.
    void Finish() { done_(); }
    std::function<void()> FinishOf() const { return done_; }
    // Buffers written and not finished or dropped by a close.
    int Unfinished() const { return unfinished_; }

    std::unique_ptr<TWaveInDevice> CreateWaveIn() override { return std::make_unique<In>(*this); }
    std::unique_ptr<TWaveOutDevice> CreateWaveOut() override { return std::make_unique<Out>(*this); }
    QStringList WaveOutDevices() override { return outputs; }

private:
    struct In : TWaveInDevice {
        explicit In(FakeWaveDevices& fake)
            : fake(fake)
        {
        }
        int Open(const TWaveFormat& format, int deviceId) override
        {
            fake.inOpens.push_back({ format, deviceId });
            return fake.inOpenError;
        }
        int Start(std::function<void(const QByteArray&)> onData) override
        {
            if (fake.inStartError == kWaveNoError)
                fake.capture_ = std::move(onData);
            return fake.inStartError;
        }
        void Close() override { ++fake.inCloses; }
        std::int64_t Position() const override { return fake.position; }
        FakeWaveDevices& fake;
    };

    struct Out : TWaveOutDevice {
        explicit Out(FakeWaveDevices& fake)
            : fake(fake)
        {
        }
        int Open(const TWaveFormat& format, int deviceId, std::function<void()> onBufferDone) override
        {
            fake.outOpens.push_back({ format, deviceId });
            if (fake.outOpenError == kWaveNoError)
                fake.done_ = [owner = &fake, onBufferDone] {
                    --owner->unfinished_;
                    onBufferDone();
                };
            return fake.outOpenError;
        }
        int Write(const QByteArray& data) override
        {
            fake.written.push_back(data);
            if (fake.writeError == kWaveNoError)
                ++fake.unfinished_;
            return fake.writeError;
        }
        int Close() override
        {
            ++fake.outCloses;
            return std::exchange(fake.unfinished_, 0);
        }
        std::int64_t Position() const override { return fake.position; }
        FakeWaveDevices& fake;
    };

    std::function<void(const QByteArray&)> capture_ = [](const QByteArray&) {};
    std::function<void()> done_ = [] {};
    int unfinished_ = 0;
};

class FakeWaveMessageBox : public TWaveMessageBox {
public:
    QStringList messages;
    void ShowMessage(const QString& text) override { messages << text; }
    void ShowInformation(const QString& caption, const QString& text) override
    {
        messages << caption + u'|' + text;
    }
};

// Volumes of named devices ("" the default one) of each kind; an answer given in result.
class FakeSoundServerVolumes : public TSoundServerVolumes {
public:
    using Key = std::pair<TSoundDeviceKind, QString>;

    TResult result = TResult::Ok;
    std::map<Key, std::vector<std::uint32_t>> volumes;
    // "sink NAME VALUE" / "source NAME VALUE" per set call, and "get ..." per read.
    QStringList calls;

    // Reads off the GUI thread (the windows' volume reads).
    std::atomic<int> readsOffGuiThread = 0;

    TResult GetVolume(
        TSoundDeviceKind kind, const QString& name, std::vector<std::uint32_t>& channels) override
    {
        const std::lock_guard lock(mutex_);
        if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
            ++readsOffGuiThread;
        calls << QStringLiteral("get %1 %2").arg(KindName(kind), name);
        if (result == TResult::Ok)
            channels = volumes[{ kind, name }];
        return result;
    }
    TResult SetVolume(TSoundDeviceKind kind, const QString& name, std::uint32_t value) override
    {
        const std::lock_guard lock(mutex_);
        calls << QStringLiteral("set %1 %2 %3").arg(KindName(kind), name).arg(value);
        if (result == TResult::Ok)
            volumes[{ kind, name }] = { value, value };
        return result;
    }
    // The server's volume notices: Change reports one to the watch while it lives.
    std::unique_ptr<TVolumeWatch> WatchVolumes(std::function<void(TSoundDeviceKind)> changed) override
    {
        auto watch = std::make_unique<Watch>(*this);
        watched = std::move(changed);
        return watch;
    }
    void Change(TSoundDeviceKind kind, const QString& name, std::uint32_t value)
    {
        {
            const std::lock_guard lock(mutex_);
            volumes[{ kind, name }] = { value };
        }
        if (watched)
            watched(kind);
    }
    bool Watched() const { return static_cast<bool>(watched); }

private:
    struct Watch : TVolumeWatch {
        explicit Watch(FakeSoundServerVolumes& owner)
            : owner(owner)
        {
        }
        ~Watch() override { owner.watched = nullptr; }
        FakeSoundServerVolumes& owner;
    };
    std::function<void(TSoundDeviceKind)> watched;
    std::mutex mutex_;

    static QString KindName(TSoundDeviceKind kind)
    {
        return kind == TSoundDeviceKind::Sink ? QStringLiteral("sink") : QStringLiteral("source");
    }
};

// Installs the three fakes for its life.
struct FakeSound {
    FakeWaveDevices devices;
    FakeWaveMessageBox messageBox;
    FakeSoundServerVolumes volumes;

    FakeSound()
    {
        SetWaveDevices(&devices);
        SetWaveMessageBox(&messageBox);
        SetSoundServerVolumes(&volumes);
    }
    ~FakeSound()
    {
        // A window's volume read may still be under way.
        WaitForVolumeReads();
        SetWaveDevices(nullptr);
        SetWaveMessageBox(nullptr);
        SetSoundServerVolumes(nullptr);
    }
    FakeSound(const FakeSound&) = delete;
    FakeSound& operator=(const FakeSound&) = delete;
};

// The devices the audio/video set-up wizard lists.
class FakeWizardDevices : public TAVWizardDevices {
public:
    QStringList Cameras() override { return cameras; }
    QStringList WaveIns() override { return waveIns; }
    QStringList WaveOuts() override { return waveOuts; }
    QStringList WaveInIds() override { return waveInIds; }
    QStringList WaveOutIds() override { return waveOutIds; }
    QStringList cameras;
    QStringList waveIns { QStringLiteral("mic0"), QStringLiteral("mic1") };
    QStringList waveOuts { QStringLiteral("spk0") };
    QStringList waveInIds { QStringLiteral("in.mic0"), QStringLiteral("in.mic1") };
    QStringList waveOutIds { QStringLiteral("out.spk0") };
};

} // namespace rilo::test
