/*
 * Plays a file of G.729A frames on a wave output device. SetActive creates a run and queues its
 * Start, which reads the file, opens the device and calls Pump to decode and write frames up to a
 * limit. Each buffer the device finishes leads through BufferDone back to Pump, until the last has
 * drained and Finish reports the result through Complete. Handlers may stop the player in the
 * middle of a report, so runs and devices are freed later, and life tokens keep late callbacks
 * from reaching freed objects.
 */
#include "telephony/leave_word_player.h"

#include "media/g729a.h"
#include "media/wave_devices.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>

namespace rilo {

// Gives, per channel, the sample farthest from silence with its sign kept: 100, -300, 200 yields
// -300. The first of equals wins, mono fills both results, and empty data gives zeros.
std::pair<std::int16_t, std::int16_t> BufferPeaks(const QByteArray& data, int channels, int bitsPerSample)
{
    const int bytes = bitsPerSample == 16 ? 2 : 1;
    const qsizetype samples = data.size() / bytes;
    int peak[2] = { 0, 0 };
    // Starting below zero lets even a silent first sample count, so 8-bit silence reports 128
    // rather than 0.
    int best[2] = { -1, -1 };
    for (qsizetype i = 0; i < samples; ++i) {
        int value;
        int magnitude;
        if (bytes == 2) {
            value = qFromLittleEndian<qint16>(data.constData() + 2 * i);
            // The magnitude of -32768 is 32768, so it is capped to rank equal with 32767.
            magnitude = std::min(std::abs(value), 32767);
        } else {
            value = static_cast<quint8>(data[i]);
            magnitude = std::abs(value - 128);
        }
        const int channel = channels > 1 ? static_cast<int>(i % 2) : 0;
        if (magnitude > best[channel]) {
            best[channel] = magnitude;
            peak[channel] = value;
        }
    }
    if (channels <= 1)
        peak[1] = peak[0];
    return { static_cast<std::int16_t>(peak[0]), static_cast<std::int16_t>(peak[1]) };
}

TFrameSpan FindFrames(const QByteArray& file)
{
    // Without a RIFF/WAVE header the whole file is taken as bare frames.
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return { 0, file.size() };
    // A recording: the frames are the data chunk's.
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const qsizetype length = qFromLittleEndian<quint32>(file.constData() + at + 4);
        // A data length larger than the rest of the file, as in a recording cut short, is reduced
        // to what is there.
        if (file.mid(at, 4) == "data")
            return { at + 8, std::min(length, file.size() - at - 8) };
        // Chunks are padded to even lengths: from 12, a chunk of 17 bytes leads to 12 + 8 + 17 + 1
        // = 38.
        at += 8 + length + (length & 1);
    }
    return { file.size(), 0 };
}

// One play of a file: decodes frames into the device while fewer than the limit wait there,
// one more whenever the device finishes one. Everything runs on the GUI thread, driven by the
// device's notifications; an aborted run calls nothing back.
class TLeaveWordPlayerRun {
public:
    TLeaveWordPlayerRun(TLeaveWordPlayer& owner, const QString& file, int deviceId, int limit)
        : owner_(owner)
        , file_(file)
        , deviceId_(deviceId)
        , limit_(limit)
    {
    }
    ~TLeaveWordPlayerRun() { CloseDevice(); }

    TLifeToken::TWatch Watch() const { return life_.Watch(); }

    void Start()
    {
        if (aborted_)
            return;
        QFile file(file_);
        if (!file.open(QIODevice::ReadOnly))
            return Finish(pr_OpenFileError);
        const QByteArray bytes = file.readAll();
        const TFrameSpan span = FindFrames(bytes);
        frames_ = bytes.mid(span.Offset, span.Length);
        std::unique_ptr<TWaveOutDevice> device = WaveDevices().CreateWaveOut();
        // The watch is tested before the run is touched, since a notification can arrive after the
        // run is gone.
        const int opened = device->Open(TWaveFormat(), deviceId_, [watch = Watch(), this] {
            if (watch.Alive())
                BufferDone();
        });
        if (opened != kWaveNoError)
            return Finish(pr_DeviceErro);
        // Stored only after a successful open; until then Pump sees no device and does nothing.
        device_ = std::move(device);
        // G.729 decoding builds on earlier frames, so each play must begin with a reset decoder.
        va_g729a_init_decoder();
        // The division drops an incomplete frame at the end.
        frameCount_ = static_cast<int>(frames_.size() / qsizetype(kG729FrameBytes));
        current_ = std::clamp(current_, 0, frameCount_);
        if (owner_.OnBeginPlayer)
            owner_.OnBeginPlayer(0, frameCount_);
        Pump();
    }

    // Affects the next frame decoded; buffers already written still play.
    void Seek(int frame) { current_ = frame < 0 ? 0 : std::min(frame, frameCount_); }

    void Pause(bool paused)
    {
        // Pausing only stops the feeding: the device plays out what it holds, and a drained run
        // does not finish until resumed.
        paused_ = paused;
        Pump();
    }

    // The owner stops the run: nothing more is reported and the device closes now.
    void Abort()
    {
        // Set before closing, so that a notification raised by the close finds Pump inactive.
        aborted_ = true;
        CloseDevice();
    }

private:
    void BufferDone()
    {
        // When the device finishes a buffer inside Write, this comes before the matching
        // increment, and the count can briefly be -1.
        --queued_;
        Pump();
    }

    void Pump()
    {
        if (aborted_ || !device_)
            return;
        // The device may finish a buffer inside a write: that is taken up by the loop below.
        if (pumping_) {
            // Makes the outer call go round once more instead of decoding recursively.
            again_ = true;
            return;
        }
        pumping_ = true;
        do {
            again_ = false;
            while (!paused_ && !deviceError_ && queued_ < limit_ && current_ < frameCount_) {
                QByteArray pcm(int(kG729PcmBytes), Qt::Uninitialized);
                va_g729a_decoder(
                    frames_.constData() + qsizetype(current_) * qsizetype(kG729FrameBytes), pcm.data(), 0);
                ++current_;
                // An error ends the feeding, but the result waits until the buffers already queued
                // have drained.
                if (device_->Write(pcm) != kWaveNoError) {
                    deviceError_ = true;
                    break;
                }
                ++queued_;
                const auto [left, right] = BufferPeaks(pcm, 1, 16);
                if (owner_.OnPeakLAndPeakR)
                    owner_.OnPeakLAndPeakR(left, right);
                // The peak handler may have stopped the run or destroyed the owner, so aborted_
                // must be tested before owner_ is used.
                if (!aborted_ && owner_.OnPlayProcessChange)
                    owner_.OnPlayProcessChange(current_, frameCount_);
                if (aborted_)
                    return;
            }
        } while (again_);
        pumping_ = false;
        // A file without a full frame gets here at once and counts as played.
        if (queued_ <= 0 && (deviceError_ || (!paused_ && current_ >= frameCount_)))
            Finish(deviceError_ ? pr_DeviceErro : pr_PlaySuss);
    }

    void CloseDevice()
    {
        if (!device_)
            return;
        device_->Close();
        // This may run inside the device's own notification, so its deletion is put off. The move
        // empties device_, which makes a second call do nothing.
        DeleteAfterEvents(std::shared_ptr<TWaveOutDevice>(std::move(device_)));
    }

    void Finish(TPlayResult result)
    {
        aborted_ = true;
        CloseDevice();
        // Must stay last: Complete gives up this run, and its handler may destroy the owner.
        owner_.Complete(result);
    }

    TLeaveWordPlayer& owner_;
    const QString file_;
    const int deviceId_;
    const int limit_;
    QByteArray frames_;
    std::unique_ptr<TWaveOutDevice> device_;
    int frameCount_ = 0;
    int current_ = 0;
    int queued_ = 0;
    bool paused_ = false;
    bool deviceError_ = false;
    bool aborted_ = false;
    bool pumping_ = false;
    bool again_ = false;
    TLifeToken life_;
};

TLeaveWordPlayer::TLeaveWordPlayer() = default;

TLeaveWordPlayer::~TLeaveWordPlayer()
{
    Stop();
}

void TLeaveWordPlayer::SetDeviceId(int id)
{
    // A run copies the id when it is created, so a change applies from the next play.
    deviceId_ = std::max(id, -1);
}

void TLeaveWordPlayer::Stop()
{
    if (!run_)
        return;
    run_->Abort();
    // A run may be stopped from inside its own report: it goes once that report is over.
    DeleteAfterEvents(std::shared_ptr<TLeaveWordPlayerRun>(std::move(run_)));
}

void TLeaveWordPlayer::SetActive(bool active)
{
    if (!active) {
        if (!run_)
            return;
        Stop();
        Complete(pr_CoerceEnd);
        return;
    }
    const TLifeToken::TWatch watch = life_.Watch();
    // Starting during a play first ends that one with pr_CoerceEnd; its handler may destroy this
    // player, hence the watch.
    SetActive(false);
    if (!watch.Alive())
        return;
    if (fileName_.isEmpty() || !QFileInfo(fileName_).isFile())
        return Complete(pr_FileNotExist);
    // Counts from 1 to 49 are used as set; 0 or 50 falls back to the default.
    const int limit = bufPkgCount_ >= 1 && bufPkgCount_ <= 49 ? bufPkgCount_ : kDefaultBufPkgCount;
    run_ = std::make_unique<TLeaveWordPlayerRun>(*this, fileName_, deviceId_, limit);
    active_ = true;
    TLeaveWordPlayerRun* run = run_.get();
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application,
            [run, watch = run->Watch()] {
                if (watch.Alive())
                    run->Start();
            },
            Qt::QueuedConnection);
    else
        run->Start();
}

void TLeaveWordPlayer::Seek(int frame)
{
    if (run_)
        run_->Seek(frame);
}

void TLeaveWordPlayer::Pause(bool paused)
{
    if (run_)
        run_->Pause(paused);
}

void TLeaveWordPlayer::Complete(TPlayResult result)
{
    // The run is gone and active_ cleared before the handler is called, so it can start the next
    // play itself.
    Stop();
    active_ = false;
    if (OnPlayComplete)
        OnPlayComplete(result);
}

} // namespace rilo
