/*
 * Sets and reads sound volumes by running pactl, and maps the results to the return codes of the
 * wave and mixer functions. Sets go into a shared table holding the newest value for a device,
 * which one detached worker empties; reads run in the caller's thread after waiting for that
 * device's outstanding sets. A separate pactl process in subscribe mode reports changes as they
 * happen. The wave and mixer functions work through one replaceable instance, and a counter of
 * background reads lets a caller wait until they are done.
 */
#include "media/sound_volume.h"

#include "media/wave_devices.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace rilo {

namespace {

using TResult = TSoundServerVolumes::TResult;

// Limit for one pactl run to finish; it also bounds the wait for a killed watch.
constexpr int kPactlLimitMs = 5000;

// Volumes through pactl: "pactl get-sink-volume NAME" and "pactl set-sink-volume NAME VALUE".
class TPactlVolumes : public TSoundServerVolumes {
public:
    TResult ReadVolume(TSoundDeviceKind kind, const QString& name, std::vector<std::uint32_t>& channels)
    {
        QByteArray output;
        const TResult result = Run({ Verb("get", kind), Device(kind, name) }, output);
        if (result != TResult::Ok)
            return result;
        // "Volume: front-left: 65280 /  99% / -0.26 dB,   front-right: 65280 / ..."
        static const QRegularExpression channel(QStringLiteral(R"(:\s*(\d+)\s*/)"));
        // Only the first line is searched for channels. In it "Volume:" is followed by a name and
        // does not match, while "front-left: 65280 /" yields 65280.
        const QString text = QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0);
        channels.clear();
        for (auto it = channel.globalMatch(text); it.hasNext();)
            channels.push_back(it.next().captured(1).toUInt());
        return channels.empty() ? TResult::Failed : TResult::Ok;
    }

    TResult GetVolume(
        TSoundDeviceKind kind, const QString& name, std::vector<std::uint32_t>& channels) override;
    std::unique_ptr<TVolumeWatch> WatchVolumes(std::function<void(TSoundDeviceKind)> changed) override;

    // Sets run on a worker of their own, and only the newest value of each device: a slider
    // moved fast never holds the GUI thread, nor queues one run per step. Failures are logged.
    TResult SetVolume(TSoundDeviceKind kind, const QString& name, std::uint32_t value) override
    {
        const TKey key { kind, Device(kind, name) };
        std::lock_guard guard(shared_->Lock);
        // Overwrites a value still waiting: of 100, 200 and 300 set during one run, only 300 is
        // sent next.
        shared_->Pending[key] = value;
        // Working changes only under the lock, and the worker clears it in the same step that
        // finds nothing pending, so a new value is picked up either by the running worker or by a
        // fresh one.
        if (!shared_->Working) {
            shared_->Working = true;
            // Ends by itself when nothing is left to set; nobody waits for it.
            std::thread(Work, shared_).detach();
        }
        // Ok means accepted; pactl has not necessarily run yet.
        return TResult::Ok;
    }

private:
    using TKey = std::pair<TSoundDeviceKind, QString>;
    struct TShared {
        std::mutex Lock;
        std::condition_variable Done;
        std::map<TKey, std::uint32_t> Pending;
        // The device whose set runs now.
        std::optional<TKey> Running;
        bool Working = false;
    };

    static void Work(std::shared_ptr<TShared> shared)
    {
        for (;;) {
            TKey key;
            std::uint32_t value = 0;
            {
                std::lock_guard guard(shared->Lock);
                shared->Running.reset();
                shared->Done.notify_all();
                if (shared->Pending.empty()) {
                    shared->Working = false;
                    return;
                }
                const auto first = shared->Pending.begin();
                key = first->first;
                value = first->second;
                shared->Pending.erase(first);
                // Leaving Pending and becoming Running happen under one lock, so WaitForSets finds
                // no gap between them. The pactl run itself is outside the lock and does not hold
                // up SetVolume.
                shared->Running = key;
            }
            QByteArray output;
            const TResult result = Run({ Verb("set", key.first), key.second, QString::number(value) }, output);
            if (result != TResult::Ok)
                qWarning("setting the volume of %s failed", qPrintable(key.second));
        }
    }

    // Waits until no set of the device is left to run (a read follows the sets before it); as
    // long as two runs at most.
    void WaitForSets(const TKey& key)
    {
        std::unique_lock guard(shared_->Lock);
        // Up to 11000 ms: two runs of 5000 and a margin. A timeout is not reported, and the read
        // then goes ahead anyway.
        shared_->Done.wait_for(guard, std::chrono::milliseconds(2 * kPactlLimitMs + 1000),
            [&] { return !shared_->Pending.contains(key) && shared_->Running != key; });
    }

    std::shared_ptr<TShared> shared_ = std::make_shared<TShared>();

    static QString Verb(const char* action, TSoundDeviceKind kind)
    {
        return QStringLiteral("%1-%2-volume")
            .arg(QLatin1String(action), kind == TSoundDeviceKind::Sink ? "sink" : "source");
    }

    static QString Device(TSoundDeviceKind kind, const QString& name)
    {
        if (!name.isEmpty())
            return name;
        return kind == TSoundDeviceKind::Sink ? QStringLiteral("@DEFAULT_SINK@")
                                              : QStringLiteral("@DEFAULT_SOURCE@");
    }

    static TResult Run(const QStringList& args, QByteArray& output)
    {
        QProcess pactl;
        // The messages read below are the untranslated ones.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), args);
        if (!pactl.waitForStarted())
            return TResult::NoServer;
        // A server that hangs must not hang the caller (the GUI thread).
        if (!pactl.waitForFinished(kPactlLimitMs)) {
            pactl.kill();
            // Collects the killed process before the QProcess object goes out of scope.
            pactl.waitForFinished();
            return TResult::Failed;
        }
        output = pactl.readAllStandardOutput();
        if (pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0)
            return TResult::Ok;
        const QByteArray error = pactl.readAllStandardError();
        if (error.contains("Connection failure") || error.contains("Connection refused"))
            return TResult::NoServer;
        if (error.contains("No such entity"))
            return TResult::NoDevice;
        return TResult::Failed;
    }
};

// "pactl subscribe" while it lives: each line "Event 'change' on sink #3" (or source) is a
// volume (or other property) change of a device of that kind.
class TPactlVolumeWatch : public TVolumeWatch {
public:
    explicit TPactlVolumeWatch(std::function<void(TSoundDeviceKind)> changed)
        : changed_(std::move(changed))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        pactl_.setProcessEnvironment(environment);
        pactl_.setReadChannel(QProcess::StandardOutput);
        // Connected before the start so that no output goes unnoticed; the signal needs a running
        // event loop in the thread that owns the process object.
        QObject::connect(&pactl_, &QProcess::readyReadStandardOutput, &pactl_, [this] { ReadEvents(); });
        pactl_.start(QStringLiteral("pactl"), { QStringLiteral("subscribe") });
    }

    ~TPactlVolumeWatch() override
    {
        // Disconnected first, or output arriving during the wait could still call changed_ while
        // the watch is being destroyed.
        pactl_.disconnect();
        pactl_.kill();
        pactl_.waitForFinished(kPactlLimitMs);
    }

private:
    void ReadEvents()
    {
        // A burst of changes (a slider dragged) is reported once for each kind.
        bool sink = false;
        bool source = false;
        // A line that has arrived only in part stays in the process buffer until its rest comes.
        while (pactl_.canReadLine()) {
            const QByteArray line = pactl_.readLine();
            if (!line.startsWith("Event 'change' on "))
                continue;
            // The prefix is 18 characters long. The " #" in the tests below keeps out lines such
            // as "sink-input #7".
            const QByteArray device = line.mid(18);
            sink = sink || device.startsWith("sink #");
            source = source || device.startsWith("source #");
        }
        if (sink)
            changed_(TSoundDeviceKind::Sink);
        if (source)
            changed_(TSoundDeviceKind::Source);
    }

    std::function<void(TSoundDeviceKind)> changed_;
    QProcess pactl_;
};

std::unique_ptr<TVolumeWatch> TPactlVolumes::WatchVolumes(std::function<void(TSoundDeviceKind)> changed)
{
    return std::make_unique<TPactlVolumeWatch>(std::move(changed));
}

TSoundServerVolumes::TResult TPactlVolumes::GetVolume(
    TSoundDeviceKind kind, const QString& name, std::vector<std::uint32_t>& channels)
{
    // Reads are rare (when a window opens): one waits for the device's sets still to run.
    WaitForSets({ kind, Device(kind, name) });
    return ReadVolume(kind, name, channels);
}

// Not owned: whoever installs an instance keeps it alive until it is replaced. Null means the
// pactl implementation.
TSoundServerVolumes* installedVolumes = nullptr;

// The sink of a wave-out device id; nothing when there is no such device.
std::optional<QString> WaveOutSink(int device)
{
    // The empty name later becomes pactl's default device; nullopt is kept for ids out of range.
    if (device == kWaveDefaultDevice)
        return QString();
    const QStringList devices = WaveDevices().WaveOutDevices();
    if (device < 0 || device >= devices.size())
        return std::nullopt;
    return devices[device];
}

// A missing server and a failed run both become kWaveError; only a missing device has an error
// code of its own.
int WaveError(TResult result)
{
    switch (result) {
    case TResult::Ok:
        return kWaveNoError;
    case TResult::NoDevice:
        return kWaveBadDeviceId;
    default:
        return kWaveError;
    }
}

// The sound server's line of a mixer kind.
std::optional<TSoundDeviceKind> MixerLine(int kind)
{
    if (kind == 0)
        return TSoundDeviceKind::Sink;
    if (kind == 1)
        return TSoundDeviceKind::Source;
    return std::nullopt;
}

std::uint32_t Level(int level)
{
    return std::uint32_t(std::clamp(level, 0, 255));
}

// Volumes above 16 bits do occur, as pactl counts 100 percent as 65536; uncapped, the left one
// would spill into the right half of the packed value.
std::uint32_t Channel(std::uint32_t value)
{
    return std::min<std::uint32_t>(value, 0xFFFF);
}

} // namespace

TSoundServerVolumes& SoundServerVolumes()
{
    if (installedVolumes)
        return *installedVolumes;
    static const std::unique_ptr<TSoundServerVolumes> pactl = MakePactlVolumes();
    return *pactl;
}

void SetSoundServerVolumes(TSoundServerVolumes* volumes)
{
    installedVolumes = volumes;
}

std::unique_ptr<TSoundServerVolumes> MakePactlVolumes()
{
    return std::make_unique<TPactlVolumes>();
}

int SetWaveOutVolume(int device, int level)
{
    // Without a sound card the call reports success and does nothing.
    if (!HasSoundCard())
        return kWaveNoError;
    const std::optional<QString> sink = WaveOutSink(device);
    if (!sink)
        return kWaveBadDeviceId;
    // Level 255 becomes 65280 and level 128 becomes 32768; levels out of range are clamped first.
    return WaveError(SoundServerVolumes().SetVolume(TSoundDeviceKind::Sink, *sink, Level(level) << 8));
}

int GetWaveOutVolume(int device, std::uint32_t& volume)
{
    // Success here leaves volume as the caller set it.
    if (!HasSoundCard())
        return kWaveNoError;
    const std::optional<QString> sink = WaveOutSink(device);
    if (!sink)
        return kWaveBadDeviceId;
    std::vector<std::uint32_t> channels;
    const TResult result = SoundServerVolumes().GetVolume(TSoundDeviceKind::Sink, *sink, channels);
    if (result != TResult::Ok)
        return WaveError(result);
    if (channels.empty())
        return kWaveError;
    // A one-channel device gives both channels its value.
    const std::uint32_t left = Channel(channels.front());
    const std::uint32_t right = Channel(channels.size() > 1 ? channels[1] : channels.front());
    // Left 65280 and right 32768 give 0x8000FF00.
    volume = left | right << 16;
    return kWaveNoError;
}

std::int64_t GetMixerVolume(int kind)
{
    const std::optional<TSoundDeviceKind> line = MixerLine(kind);
    if (!line)
        return 0;
    std::vector<std::uint32_t> channels;
    // The loudest channel stands for the line. A failed read gives -1, while a missing server or
    // device reads as 0, like an unknown kind.
    switch (SoundServerVolumes().GetVolume(*line, QString(), channels)) {
    case TResult::Ok:
        return channels.empty() ? -1 : Channel(*std::max_element(channels.begin(), channels.end()));
    case TResult::Failed:
        return -1;
    default:
        return 0;
    }
}

int SetMixerVolume(int kind, int level)
{
    const std::optional<TSoundDeviceKind> line = MixerLine(kind);
    if (!line)
        return 0;
    // The byte is repeated, so 255 becomes 65535, the full 16 bits, and 128 becomes 0x8080; the
    // wave-out path leaves the low byte zero.
    const std::uint32_t value = Level(level) | Level(level) << 8;
    return SoundServerVolumes().SetVolume(*line, QString(), value) == TResult::Failed ? -1 : 0;
}

namespace {

// Counts reads started and not yet finished, so that a waiter can tell when the detached threads
// are through.
struct TVolumeReads {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};

TVolumeReads& VolumeReads()
{
    static TVolumeReads reads;
    return reads;
}

} // namespace

void RunVolumeRead(std::function<void()> work)
{
    TVolumeReads& reads = VolumeReads();
    {
        const std::lock_guard lock(reads.mutex);
        // Counted before the thread exists, so a wait right after this call cannot miss the read.
        // The work itself runs without the lock and must not throw, as an exception leaving the
        // thread would end the program.
        ++reads.running;
    }
    std::thread([&reads, work = std::move(work)] {
        work();
        const std::lock_guard lock(reads.mutex);
        --reads.running;
        reads.done.notify_all();
    }).detach();
}

void WaitForVolumeReads()
{
    TVolumeReads& reads = VolumeReads();
    std::unique_lock lock(reads.mutex);
    // There is no time limit, so a call from inside a read would wait for itself forever.
    reads.done.wait(lock, [&reads] { return reads.running == 0; });
}

} // namespace rilo
