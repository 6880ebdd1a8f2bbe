#include "media/multimedia/qt_multimedia.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <deque>

namespace rilo {

namespace {

QAudioFormat ToQtFormat(const TWaveFormat& format)
{
    QAudioFormat qt;
    if (format.FormatTag != 1 || format.Channels == 0 || format.SamplesPerSec == 0)
        return qt;
    if (format.BitsPerSample == 16)
        qt.setSampleFormat(QAudioFormat::Int16);
    else if (format.BitsPerSample == 8)
        qt.setSampleFormat(QAudioFormat::UInt8);
    else
        return qt;
    qt.setChannelCount(format.Channels);
    qt.setSampleRate(int(format.SamplesPerSec));
    return qt;
}

// The device of an id (-1 the default one); a null device when there is none.
QAudioDevice DeviceOf(const QList<QAudioDevice>& devices, const QAudioDevice& defaultDevice, int deviceId)
{
    if (deviceId == kWaveDefaultDevice)
        return defaultDevice;
    return deviceId >= 0 && deviceId < devices.size() ? devices[deviceId] : QAudioDevice();
}

// Checks the device and the format; an error number or kWaveNoError.
int Check(const QAudioDevice& device, const QAudioFormat& format)
{
    if (device.isNull())
        return kWaveBadDeviceId;
    if (!format.isValid() || !device.isFormatSupported(format))
        return kWaveBadFormat;
    return kWaveNoError;
}

std::int64_t Samples(std::int64_t usecs, const QAudioFormat& format)
{
    return usecs * format.sampleRate() / 1000000;
}

// Three 10 ms buffers of the format, as the capture rotates them.
qsizetype CaptureBufferBytes(const QAudioFormat& format)
{
    return 3 * format.bytesForDuration(10000);
}

class TQtWaveIn : public TWaveInDevice {
public:
    int Open(const TWaveFormat& format, int deviceId) override
    {
        const QAudioDevice device
            = DeviceOf(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), deviceId);
        format_ = ToQtFormat(format);
        if (const int error = Check(device, format_); error != kWaveNoError)
            return error;
        source_ = std::make_unique<QAudioSource>(device, format_);
        source_->setBufferSize(CaptureBufferBytes(format_));
        return kWaveNoError;
    }

    int Start(std::function<void(const QByteArray&)> onData) override
    {
        QIODevice* io = source_ ? source_->start() : nullptr;
        if (!io || source_->error() != QAudio::NoError)
            return kWaveError;
        QObject::connect(io, &QIODevice::readyRead, io, [io, onData = std::move(onData)] {
            const QByteArray bytes = io->readAll();
            if (!bytes.isEmpty())
                onData(bytes);
        });
        return kWaveNoError;
    }

    void Close() override
    {
        if (source_)
            source_->stop();
        source_.reset();
    }

    std::int64_t Position() const override
    {
        return source_ ? Samples(source_->processedUSecs(), format_) : 0;
    }

private:
    QAudioFormat format_;
    std::unique_ptr<QAudioSource> source_;
};

class TQtWaveOut : public TWaveOutDevice {
public:
    static constexpr qint64 kSinkBufferUs = 100000;

    int Open(const TWaveFormat& format, int deviceId, std::function<void()> onBufferDone) override
    {
        const QAudioDevice device
            = DeviceOf(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(), deviceId);
        format_ = ToQtFormat(format);
        if (const int error = Check(device, format_); error != kWaveNoError)
            return error;
        sink_ = std::make_unique<QAudioSink>(device, format_);
        // A short buffer: the server waits for it to fill before it plays (and again after
        // running dry), while a wave-out device plays whatever it was given at once.
        sink_->setBufferSize(format_.bytesForDuration(kSinkBufferUs));
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            sink_.reset();
            return kWaveError;
        }
        onBufferDone_ = std::move(onBufferDone);
        // The sink is asked every 10 ms for room and for what it has played.
        poll_ = std::make_unique<QTimer>();
        poll_->setInterval(10);
        QObject::connect(poll_.get(), &QTimer::timeout, poll_.get(), [this] { Pump(); });
        return kWaveNoError;
    }

    int Write(const QByteArray& data) override
    {
        if (!sink_)
            return kWaveError;
        queued_ += data.size();
        buffers_.push_back({ data, queued_ });
        Pump();
        return kWaveNoError;
    }

    int Close() override
    {
        const int unfinished = int(buffers_.size());
        if (poll_)
            poll_->stop();
        if (sink_)
            sink_->stop();
        sink_.reset();
        io_ = nullptr;
        buffers_.clear();
        return unfinished;
    }

    std::int64_t Position() const override { return sink_ ? Samples(sink_->processedUSecs(), format_) : 0; }

private:
    struct TBuffer {
        QByteArray data;
        qint64 end; // bytes queued up to the end of this buffer
    };

    // Hands the sink what it has room for and reports the buffers it has played.
    void Pump()
    {
        while (written_ < queued_ && sink_->bytesFree() > 0) {
            // The first buffer not handed over in full, and how much of it was.
            auto next = buffers_.begin();
            while (next->end <= written_)
                ++next;
            const qint64 start = next->end - next->data.size();
            const qint64 taken = io_->write(next->data.constData() + (written_ - start),
                std::min<qint64>(next->end - written_, sink_->bytesFree()));
            if (taken <= 0)
                break;
            written_ += taken;
        }
        // A sink that ran dry has played everything it was given.
        const qint64 played = sink_->state() == QAudio::IdleState
            ? written_
            : std::min<qint64>(written_, format_.bytesForDuration(sink_->processedUSecs()));
        while (!buffers_.empty() && buffers_.front().end <= played) {
            buffers_.pop_front();
            onBufferDone_();
            if (!sink_)
                return; // closed by the handler
        }
        if (buffers_.empty())
            poll_->stop();
        else if (!poll_->isActive())
            poll_->start();
    }

    QAudioFormat format_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;
    std::function<void()> onBufferDone_;
    std::unique_ptr<QTimer> poll_;
    std::deque<TBuffer> buffers_;
    qint64 queued_ = 0;
    qint64 written_ = 0;
};

class TQtWaveDevices : public TWaveDevices {
public:
    std::unique_ptr<TWaveInDevice> CreateWaveIn() override { return std::make_unique<TQtWaveIn>(); }
    std::unique_ptr<TWaveOutDevice> CreateWaveOut() override { return std::make_unique<TQtWaveOut>(); }
    QStringList WaveOutDevices() override
    {
        QStringList names;
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            names << QString::fromUtf8(device.id());
        return names;
    }
};

} // namespace

std::unique_ptr<TWaveDevices> MakeQtWaveDevices()
{
    return std::make_unique<TQtWaveDevices>();
}

} // namespace rilo
