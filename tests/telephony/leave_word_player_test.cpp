// The voice-mail player against fake sound devices: what it writes, what it reports, and how
// it ends.

#include "telephony/leave_word_player.h"

#include "media/g729a.h"
#include "telephony/leave_word_recorder_file.h"

#include "support/event_loop.h"
#include "support/fake_wave_devices.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Drives the player step by step: a written buffer stays in the fake device until the test
// finishes it. Each report goes into one list, so the order can be checked, as in "begin 0 2", "at
// 1/2", "at 2/2", "end 2", where the number after "end" is the value of the TPlayResult.
class LeaveWordPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        player.OnBeginPlayer = [this](int min, int max) { events << u"begin %1 %2"_s.arg(min).arg(max); };
        player.OnPlayProcessChange
            = [this](int cur, int total) { events << u"at %1/%2"_s.arg(cur).arg(total); };
        player.OnPlayComplete = [this](TPlayResult res) {
            events << u"end %1"_s.arg(int(res));
            results << res;
        };
        player.OnPeakLAndPeakR = [this](std::int16_t, std::int16_t) { ++peaks; };
    }
    void TearDown() override { QCoreApplication::processEvents(); }

    QString File(const QByteArray& bytes, const QString& name = u"message.sqa"_s)
    {
        const QString path = dir.filePath(name);
        // The file is closed when the function returns, so its bytes are on disk before the player
        // opens it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Frames that decode to speech-like sound: coded from a tone.
    static QByteArray Frames(int count)
    {
        // The encoder carries state from frame to frame. Starting it afresh makes the same count
        // give the same bytes on each call.
        va_g729a_init_encoder();
        QByteArray frames;
        for (int i = 0; i < count; ++i) {
            std::int16_t pcm[kG729PcmSamples];
            // The sample number runs on across frames, so the tone has no jump at their edges. A
            // step of 0.3 radians at 8000 samples a second is about 382 Hz.
            for (int s = 0; s < int(kG729PcmSamples); ++s)
                pcm[s] = std::int16_t(8000 * std::sin((i * 80 + s) * 0.3));
            char frame[kG729FrameBytes];
            va_g729a_encoder(pcm, frame);
            frames.append(frame, kG729FrameBytes);
        }
        return frames;
    }

    // Starts the file and lets the start run.
    void Play(const QString& file)
    {
        player.SetFileName(file);
        player.SetActive(true);
        QCoreApplication::processEvents();
    }

    // The device finishes every buffer it holds, and those written meanwhile.
    void FinishAll()
    {
        // Finishing a buffer can make the player write another, so the number left is read anew
        // each time. The guard ends the loop if the player never stops writing.
        for (int guard = 0; sound.devices.Unfinished() > 0 && guard < 10000; ++guard)
            sound.devices.Finish();
    }

    QTemporaryDir dir;
    // Declared before the player, so the fake devices are in place when the player is made and
    // outlast it.
    test::FakeSound sound;
    TLeaveWordPlayer player;
    QStringList events;
    QList<TPlayResult> results;
    int peaks = 0;
};

TEST_F(LeaveWordPlayerTest, PlaysEveryWholeFrameOfABareFrameFile)
{
    // 25 bytes: two frames and a rest that is ignored.
    Play(File(Frames(3).left(25)));
    EXPECT_TRUE(player.Active());
    ASSERT_EQ(sound.devices.outOpens.size(), 1);
    EXPECT_EQ(sound.devices.outOpens[0].format.SamplesPerSec, 8000u);
    EXPECT_EQ(sound.devices.outOpens[0].deviceId, 0);
    ASSERT_EQ(sound.devices.written.size(), 2);
    // Each buffer holds one frame: 10 coded bytes become 80 samples of 16 bits, which is 160
    // bytes.
    for (const QByteArray& buffer : sound.devices.written)
        EXPECT_EQ(buffer.size(), 160);
    // All frames are written but not yet played. The result comes only when the device has given
    // the buffers back.
    EXPECT_TRUE(results.isEmpty());
    FinishAll();
    EXPECT_EQ(events, (QStringList { u"begin 0 2"_s, u"at 1/2"_s, u"at 2/2"_s, u"end 2"_s }));
    EXPECT_EQ(peaks, 2);
    EXPECT_FALSE(player.Active());
    EXPECT_EQ(sound.devices.outCloses, 1);
}

TEST_F(LeaveWordPlayerTest, AFileShorterThanAFrameBeginsWithNothingAndSucceeds)
{
    // Nine bytes are one short of a frame, so there is nothing to write and the play ends without
    // waiting for a buffer.
    Play(File(QByteArray(9, 'x')));
    EXPECT_EQ(events, (QStringList { u"begin 0 0"_s, u"end 2"_s }));
    EXPECT_TRUE(sound.devices.written.isEmpty());
    EXPECT_FALSE(player.Active());
}

TEST_F(LeaveWordPlayerTest, ARecordingPlaysItsFramesNotItsHeader)
{
    const QByteArray frames = Frames(4);
    const QString file = File(RecordFileBytes(TRecordCoding::G729A, frames));
    Play(file);
    FinishAll();
    // The four frames are 40 bytes behind a header of 60. Taken as bare frames, the file would
    // count 10.
    EXPECT_EQ(events.first(), u"begin 0 4"_s);
    EXPECT_EQ(results, QList<TPlayResult> { pr_PlaySuss });

    // The same frames as a bare file decode to the same sound.
    const QList<QByteArray> fromRecording = std::exchange(sound.devices.written, {});
    Play(File(frames, u"bare.sqa"_s));
    FinishAll();
    // This also needs a decoder that starts afresh for each play, as state left from the first
    // could change the sound of the second.
    EXPECT_EQ(sound.devices.written, fromRecording);
}

TEST_F(LeaveWordPlayerTest, AMissingFileIsReportedAtOnceAndTheNextStartTriesAgain)
{
    for (const QString& name : { QString(), dir.filePath(u"absent.sqa"_s), dir.path() }) {
        results.clear();
        player.SetFileName(name);
        player.SetActive(true);
        // No events are processed before this check, so the report has to come from within
        // SetActive itself.
        EXPECT_EQ(results, QList<TPlayResult> { pr_FileNotExist }) << name.toStdString();
        EXPECT_FALSE(player.Active());
    }
    EXPECT_TRUE(sound.devices.outOpens.isEmpty());
    Play(File(Frames(1)));
    EXPECT_TRUE(player.Active());
    FinishAll();
    EXPECT_EQ(results.last(), pr_PlaySuss);
}

TEST_F(LeaveWordPlayerTest, ADeviceThatCannotOpenOrWriteEndsWithADeviceError)
{
    sound.devices.outOpenError = kWaveBadDeviceId;
    Play(File(Frames(3)));
    EXPECT_EQ(results, QList<TPlayResult> { pr_DeviceErro });
    EXPECT_FALSE(player.Active());

    // A failed write stops the queue; the buffers already queued are played out first.
    sound.devices.outOpenError = kWaveNoError;
    results.clear();
    Play(File(Frames(8)));
    // Seven of the eight frames wait in the device, which leaves one to fail. The first Finish
    // makes the player try to write it; six buffers are then still playing, so no result has come
    // yet.
    ASSERT_EQ(sound.devices.Unfinished(), 7);
    sound.devices.writeError = kWaveError;
    sound.devices.Finish();
    EXPECT_TRUE(results.isEmpty());
    FinishAll();
    EXPECT_EQ(results, QList<TPlayResult> { pr_DeviceErro });
}

TEST_F(LeaveWordPlayerTest, AtMostTheBufferLimitWaitsInTheDevice)
{
    // Limits from 1 to 49 are taken as given, while 0 and 50 fall back to 7. With 49 the file runs
    // out first, so all 20 frames are queued.
    const struct {
        int count;
        int queued;
    } cases[] = { { 0, 7 }, { 50, 7 }, { 1, 1 }, { 3, 3 }, { 49, 20 } };
    const QString file = File(Frames(20));
    for (const auto& test : cases) {
        sound.devices.written.clear();
        player.SetBufPkgCount(std::uint8_t(test.count));
        Play(file);
        EXPECT_EQ(sound.devices.written.size(), test.queued) << test.count;
        if (test.queued < 20) {
            // While frames are left, each buffer given back makes room for exactly one more.
            sound.devices.Finish();
            EXPECT_EQ(sound.devices.written.size(), test.queued + 1) << test.count;
        }
        player.SetActive(false);
    }
}

TEST_F(LeaveWordPlayerTest, StoppingReportsAForcedEndOnceAndAtOnce)
{
    Play(File(Frames(20)));
    player.SetActive(false);
    // No events run in between: the result, the inactive state and the closed device are all there
    // when SetActive returns.
    EXPECT_EQ(results, QList<TPlayResult> { pr_CoerceEnd });
    EXPECT_FALSE(player.Active());
    EXPECT_EQ(sound.devices.outCloses, 1);
    // Nothing more comes: not from the device, not from a second stop.
    sound.devices.Finish();
    player.SetActive(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(results.size(), 1);
    EXPECT_EQ(sound.devices.written.size(), 7);
}

TEST_F(LeaveWordPlayerTest, StoppingInsideItsOwnReportIsSafe)
{
    player.OnPlayProcessChange = [this](int cur, int) {
        // Progress is reported while the start is still filling the queue, right after each write.
        // The stop therefore comes in the middle of that loop, which must end at 3 buffers and not
        // go on to 7.
        if (cur == 3)
            player.SetActive(false);
    };
    Play(File(Frames(20)));
    EXPECT_EQ(results, QList<TPlayResult> { pr_CoerceEnd });
    EXPECT_EQ(sound.devices.written.size(), 3);
}

TEST_F(LeaveWordPlayerTest, SeekingPastTheEndFinishesAfterTheQueuedBuffers)
{
    Play(File(Frames(30)));
    // Frame 1000 of 30 leaves nothing to read, but the seven buffers already in the device still
    // play, and only then is success reported.
    player.Seek(1000);
    EXPECT_TRUE(results.isEmpty());
    FinishAll();
    EXPECT_EQ(results, QList<TPlayResult> { pr_PlaySuss });
    EXPECT_EQ(sound.devices.written.size(), 7);

    // A negative frame starts again from the first.
    sound.devices.written.clear();
    Play(File(Frames(30)));
    for (int i = 0; i < 3; ++i)
        sound.devices.Finish();
    player.Seek(-5);
    FinishAll();
    // Seven buffers from the start and three for those finished make 10. After the seek all 30
    // frames are written once more.
    EXPECT_EQ(sound.devices.written.size(), 10 + 30);
}

TEST_F(LeaveWordPlayerTest, PausingHoldsThePlayUntilItGoesOn)
{
    Play(File(Frames(10)));
    player.Pause(true);
    // Empties the device. A paused player writes nothing in place of the finished buffers, and it
    // must not take the empty device for the end of the file.
    FinishAll();
    EXPECT_EQ(sound.devices.written.size(), 7);
    EXPECT_TRUE(results.isEmpty());
    // The device is empty, so no finished buffer can prompt the next write. Going on has to write
    // by itself; otherwise FinishAll would find nothing to finish and the last three frames would
    // never play.
    player.Pause(false);
    FinishAll();
    EXPECT_EQ(sound.devices.written.size(), 10);
    EXPECT_EQ(results, QList<TPlayResult> { pr_PlaySuss });
}

TEST_F(LeaveWordPlayerTest, DeviceIdsBelowTheDefaultAreTheDefault)
{
    player.SetDeviceId(-7);
    EXPECT_EQ(player.DeviceId(), -1);
    player.SetDeviceId(2);
    Play(File(Frames(1)));
    EXPECT_EQ(sound.devices.outOpens.last().deviceId, 2);
    // The name stays as given: file names differ by case here.
    player.SetFileName(u"/Tmp/Message.SQA"_s);
    EXPECT_EQ(player.FileName(), u"/Tmp/Message.SQA"_s);
}

QByteArray Samples(std::initializer_list<int> values)
{
    QByteArray bytes;
    // Low byte first, as 16-bit wave samples are stored: -9 is 0xFFF7 and becomes F7 FF.
    for (int value : values) {
        bytes.append(char(value & 0xFF));
        bytes.append(char((value >> 8) & 0xFF));
    }
    return bytes;
}

TEST(LeaveWordPeaksTest, PeaksAreTheSignedSamplesFarthestFromSilence)
{
    using Peaks = std::pair<std::int16_t, std::int16_t>;
    // -9 and 9 are equally far from silence, and the first one found is kept. With one channel
    // both peaks are the same.
    EXPECT_EQ(BufferPeaks(Samples({ 3, -9, 9, 4 }), 1, 16), Peaks(-9, -9));
    // -32768 is farther out than 32767 by one, and its distance of 32768 does not fit into 16
    // bits, so the comparison needs a wider type.
    EXPECT_EQ(BufferPeaks(Samples({ 100, -32768, 32767 }), 1, 16), Peaks(-32768, -32768));
    // Two channels alternate: the left has 10 and -20, the right -3 and 2.
    EXPECT_EQ(BufferPeaks(Samples({ 10, -3, -20, 2 }), 2, 16), Peaks(-20, -3));
    // Samples of 8 bits are unsigned with silence at 0x80. 0x10 and 0xF0 both lie 0x70 away, so
    // the first is kept, and it is returned as the raw byte value.
    EXPECT_EQ(BufferPeaks(QByteArray("\x80\x10\xF0", 3), 1, 8), Peaks(0x10, 0x10));
    EXPECT_EQ(BufferPeaks(QByteArray(), 1, 16), Peaks(0, 0));
}

TEST(LeaveWordFramesTest, TheFramesOfARecordingAreItsDataChunk)
{
    const QByteArray frames(30, 'f');
    const QByteArray recording = RecordFileBytes(TRecordCoding::G729A, frames);
    const TFrameSpan span = FindFrames(recording);
    // The coded bytes begin at byte 60, behind the header and the chunks before the data.
    EXPECT_EQ(span.Offset, 60);
    EXPECT_EQ(recording.mid(span.Offset, span.Length), frames);
    // Bare frames are the whole file; a cut recording keeps what it has.
    EXPECT_EQ(FindFrames(frames).Length, 30);
    // The header still promises 30 bytes, but only 75 - 60 = 15 are there, and the span must not
    // reach past them. Cut at 50, the file ends before its data begins; it counts as a recording
    // with no frames and not as bare frames.
    EXPECT_EQ(FindFrames(recording.left(75)).Length, 15);
    EXPECT_EQ(FindFrames(recording.left(50)).Length, 0);
}

} // namespace
} // namespace rilo
