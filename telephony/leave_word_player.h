#pragma once

// The voice-mail player: plays a file of 10-byte G.729A frames on the sound device, reporting
// its start, progress, peak levels and end. The recorder replays its recording with it and the
// voice-mail list plays received messages.

#include "core/life_token.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace rilo {

enum TPlayResult {
    pr_FileNotExist, // no file name, or no such file
    pr_OpenFileError, // the file cannot be read
    pr_PlaySuss, // played to the end
    pr_DeviceErro, // the sound device failed
    pr_CoerceEnd, // stopped before the end
};

using TPlayCompleteEvent = std::function<void(TPlayResult res)>;
using TPlayProcessChange = std::function<void(int curFramPos, int totalFramCount)>;
using TBeginPlayer = std::function<void(int minFramValue, int maxFramValue)>;
using TPeakLAndPeakR = std::function<void(std::int16_t PeakL, std::int16_t PeakR)>;

// The peaks of a buffer of 16-bit (or 8-bit) PCM: for each channel the sample farthest from
// silence, the first of equals, with its sign (magnitudes above 32,767 count as 32,767). 8-bit
// samples are measured from 128 and reported on their 0..255 scale. Mono gives the same peak
// twice; an empty buffer gives 0 and 0.
std::pair<std::int16_t, std::int16_t> BufferPeaks(const QByteArray& data, int channels, int bitsPerSample);

// Where the frames of a voice-mail file lie: the data chunk of a RIFF WAVE recording, or the
// whole file for bare frames.
struct TFrameSpan {
    qsizetype Offset = 0;
    qsizetype Length = 0;
};
TFrameSpan FindFrames(const QByteArray& file);

class TLeaveWordPlayerRun;

class TLeaveWordPlayer {
public:
    static constexpr int kDefaultBufPkgCount = 7;

    TLeaveWordPlayer();
    // A running play stops without a report.
    ~TLeaveWordPlayer();
    TLeaveWordPlayer(const TLeaveWordPlayer&) = delete;
    TLeaveWordPlayer& operator=(const TLeaveWordPlayer&) = delete;

    // -1 the default device; lower values are stored as -1.
    int DeviceId() const { return deviceId_; }
    void SetDeviceId(int id);
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    // Buffers that may wait in the device; 1 to 49 are used as given, anything else as 7.
    int BufPkgCount() const { return bufPkgCount_; }
    void SetBufPkgCount(std::uint8_t count) { bufPkgCount_ = count; }

    bool Active() const { return active_; }
    // true: (re)starts playing; a missing file reports pr_FileNotExist at once, anything else
    // is reported from the event loop. false: a play under way ends at once with pr_CoerceEnd.
    void SetActive(bool active);

    // Moves the play to the frame (0 for negative, the end at most); nothing while idle.
    void Seek(int frame);
    // Holds the play (true) or lets it go on; nothing while idle.
    void Pause(bool paused);

    TPlayCompleteEvent OnPlayComplete;
    TPlayProcessChange OnPlayProcessChange;
    TBeginPlayer OnBeginPlayer;
    TPeakLAndPeakR OnPeakLAndPeakR;

private:
    friend class TLeaveWordPlayerRun;
    void Complete(TPlayResult result);
    void Stop();

    int deviceId_ = 0;
    QString fileName_;
    int bufPkgCount_ = kDefaultBufPkgCount;
    bool active_ = false;
    std::unique_ptr<TLeaveWordPlayerRun> run_;
    TLifeToken life_;
};

} // namespace rilo
