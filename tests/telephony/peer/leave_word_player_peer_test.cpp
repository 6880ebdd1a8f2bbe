// The voice-mail player on a real sound server: a PulseAudio of the test's own whose null sink
// is the speakers and whose microphone hears them.

#include "telephony/leave_word_player.h"
#include "telephony/leave_word_recorder_file.h"

#include "media/acm_wave_in.h"
#include "media/g729a.h"
#include "media/wave_devices.h"

#include "support/event_loop.h"
#include "support/pulse_server.h"
#include "support/speech_pcm.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdlib>
#include <memory>
#include <optional>

namespace rilo {
namespace {

TEST(LeaveWordPlayerPeerTest, ARecordingOfSpeechIsHeardToTheEnd)
{
    test::EnsureApplication();
    // Declared first, so the server is shut down after the player and microphone that use it.
    std::unique_ptr<test::PulseServer> server;
    try {
        server = std::make_unique<test::PulseServer>();
    } catch (const peers::PeerError& error) {
        // A machine where the server can't be started skips the test instead of failing it.
        GTEST_SKIP() << "no sound server of the test's own: " << error.what();
    }
    // The position in the device list serves as the device number. A missing name gives -1, which
    // the next line catches.
    const int speakers = int(WaveDevices().WaveOutDevices().indexOf(test::kSpeakers));
    ASSERT_GE(speakers, 0) << WaveDevices().WaveOutDevices().join(' ').toStdString();

    // Two seconds of speech, coded as the recorder codes it.
    constexpr int kFrames = 200;
    const QByteArray speech = test::MakeSpeechPcm(test::kSpeechSentence);
    // The loop below reads 200 blocks of 160 bytes, so shorter speech would be read past its end.
    ASSERT_GE(speech.size(), kFrames * 160);
    va_g729a_init_encoder();
    QByteArray frames;
    for (int i = 0; i < kFrames; ++i) {
        char frame[kG729FrameBytes];
        va_g729a_encoder(speech.constData() + i * 160, frame);
        frames.append(frame, kG729FrameBytes);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VOICEMSG1.sqa"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(RecordFileBytes(TRecordCoding::G729A, frames));
    // Closing flushes the buffered bytes before the player opens the file.
    file.close();

    TACMWaveIn microphone;
    int loudest = 0;
    // Keeps the loudest sample heard. Widening to int before abs matters for -32768, whose
    // positive value doesn't fit 16 bits.
    microphone.OnData = [&](const QByteArray& data) {
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            loudest = std::max(loudest, std::abs(int(qFromLittleEndian<qint16>(data.constData() + i))));
    };
    const TWaveFormat format;
    // The microphone listens before playing starts, so it can hear the beginning too.
    ASSERT_TRUE(microphone.Open(&format, kWaveDefaultDevice));

    TLeaveWordPlayer player;
    player.SetDeviceId(speakers);
    player.SetFileName(path);
    std::optional<TPlayResult> result;
    int total = -1;
    int reached = 0;
    // The handlers are in place before SetActive starts the player, so the first notification
    // isn't missed.
    player.OnBeginPlayer = [&](int, int count) { total = count; };
    player.OnPlayProcessChange = [&](int current, int) { reached = current; };
    player.OnPlayComplete = [&](TPlayResult res) { result = res; };
    player.SetActive(true);
    ASSERT_TRUE(test::PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, pr_PlaySuss);
    EXPECT_EQ(total, kFrames);
    EXPECT_EQ(reached, kFrames);
    EXPECT_FALSE(player.Active());
    // What the speakers played was speech, not silence.
    EXPECT_TRUE(test::PumpUntil([&] { return loudest > 1000; })) << "loudest sample heard " << loudest;
    // Closed by hand because the handler refers to loudest, which is destroyed before the
    // microphone.
    microphone.Close();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace rilo
