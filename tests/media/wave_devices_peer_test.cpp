// The sound devices and volumes against a real sound server: a PulseAudio of the test's own,
// with a null sink for speakers and a microphone that hears what the speakers play.

#include "media/acm_wave_in.h"
#include "media/acm_wave_out.h"
#include "media/av_wizard.h"
#include "media/sound_volume.h"
#include "media/wave_devices.h"

#include "support/event_loop.h"
#include "support/pulse_server.h"
#include "support/speech_pcm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace rilo {
namespace {

using peers::PeerError;
using test::kMicrophone;
using test::kSpeakers;
using test::PulseServer;

// One server for the test program: Qt Multimedia stays connected to the first server it met.
class WaveDevicesPeerTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        test::EnsureApplication();
        if (!server) {
            try {
                server = std::make_unique<PulseServer>();
            } catch (const PeerError& error) {
                FAIL() << error.what();
            }
        }
    }
    void TearDown() override
    {
        TACMWaveIn().Close();
        TACMWaveOut().Close();
        QCoreApplication::processEvents();
    }

    // The wave-out device id of the speakers.
    static int SpeakersId()
    {
        const int id = int(WaveDevices().WaveOutDevices().indexOf(kSpeakers));
        EXPECT_GE(id, 0) << WaveDevices().WaveOutDevices().join(' ').toStdString();
        return id;
    }

    static inline std::unique_ptr<PulseServer> server;
    const TWaveFormat format;
};

TEST_F(WaveDevicesPeerTest, PlayedSpeechIsHeardBackThroughTheCapture)
{
    ASSERT_TRUE(HasSoundCard());
    const QByteArray speech = test::MakeSpeechPcm(test::kSpeechSentence).left(50 * 160);

    TACMWaveIn in;
    QList<QByteArray> captured;
    in.OnData = [&](const QByteArray& data) { captured << data; };
    ASSERT_TRUE(in.Open(&format, kWaveDefaultDevice));

    TACMWaveOut out;
    int done = 0;
    out.OnDone = [&] { ++done; };
    ASSERT_TRUE(out.Open(&format, SpeakersId()));
    for (int i = 0; i < 50; ++i)
        out.Play(speech.mid(i * 160, 160));

    // Every buffer comes back once played, and the microphone hears speech, not silence.
    const auto loudest = [&] {
        int peak = 0;
        for (const QByteArray& buffer : captured) {
            std::int16_t samples[80];
            std::memcpy(samples, buffer.constData(), sizeof samples);
            for (std::int16_t sample : samples)
                peak = std::max(peak, std::abs(int(sample)));
        }
        return peak;
    };
    ASSERT_TRUE(test::PumpUntil([&] { return done == 50 && loudest() > 1000; }))
        << done << " buffers played, loudest captured sample " << loudest();
    for (const QByteArray& buffer : captured)
        ASSERT_EQ(buffer.size(), 160);
    EXPECT_GT(in.GetPosition(), 0);
    EXPECT_GT(out.GetPosition(), 0);
    EXPECT_LE(out.GetPosition(), 50 * 80);
}

TEST_F(WaveDevicesPeerTest, VolumesAreTheSoundServersDeviceVolumes)
{
    const int speakers = SpeakersId();
    ASSERT_EQ(SetWaveOutVolume(speakers, 255), 0);
    // Sets run in the background; a read waits for them.
    std::uint32_t volume = 0;
    ASSERT_EQ(GetWaveOutVolume(speakers, volume), 0);
    EXPECT_EQ(volume, 0xFF00FF00u);
    EXPECT_NE(
        PulseServer::Pactl({ "get-sink-volume", kSpeakers }).find("front-left: 65280 /"), std::string::npos);
    EXPECT_EQ(GetWaveOutVolume(speakers + 100, volume), kWaveBadDeviceId);

    PulseServer::Pactl({ "set-sink-volume", kSpeakers, "12288", "4096" });
    ASSERT_EQ(GetWaveOutVolume(speakers, volume), 0);
    EXPECT_EQ(volume, 0x10003000u);

    ASSERT_EQ(SetMixerVolume(1, 128), 0);
    EXPECT_EQ(GetMixerVolume(1), 32896);
    EXPECT_NE(PulseServer::Pactl({ "get-source-volume", kMicrophone }).find(": 32896 /"), std::string::npos);
    ASSERT_EQ(SetMixerVolume(0, 255), 0);
    EXPECT_EQ(GetMixerVolume(0), 65535);
}

// The set-up wizard's sliders name the chosen devices as the server does, and the server's
// volume notices reach the wizard: a change made by another program is reported by kind.
TEST_F(WaveDevicesPeerTest, TheWizardsDevicesAreTheServersAndItsVolumeChangesAreReported)
{
    const std::unique_ptr<TAVWizardDevices> devices = MakeQtAVWizardDevices();
    EXPECT_TRUE(devices->WaveInIds().contains(QString::fromLatin1(kMicrophone)))
        << devices->WaveInIds().join(u' ').toStdString();
    EXPECT_EQ(devices->WaveOutIds(), QStringList { QString::fromLatin1(kSpeakers) });
    EXPECT_EQ(devices->WaveInIds().size(), devices->WaveIns().size());

    std::vector<TSoundDeviceKind> changes;
    const std::unique_ptr<TSoundServerVolumes> volumes = MakePactlVolumes();
    const std::unique_ptr<TVolumeWatch> watch
        = volumes->WatchVolumes([&](TSoundDeviceKind kind) { changes.push_back(kind); });
    ASSERT_TRUE(watch);
    // The watch is listening once a change it reports arrives.
    ASSERT_TRUE(test::PumpUntil([&] {
        PulseServer::Pactl({ "set-sink-volume", kSpeakers, "20000" });
        return test::PumpUntil([&] { return !changes.empty(); }, 200);
    }));
    EXPECT_EQ(changes.front(), TSoundDeviceKind::Sink);
    changes.clear();
    PulseServer::Pactl({ "set-source-volume", kMicrophone, "30000" });
    ASSERT_TRUE(test::PumpUntil([&] {
        return std::find(changes.begin(), changes.end(), TSoundDeviceKind::Source) != changes.end();
    }));

}

TEST_F(WaveDevicesPeerTest, WithoutTheSoundServerThereIsNoMixer)
{
    ASSERT_EQ(SetMixerVolume(1, 10), 0);
    ASSERT_EQ(GetMixerVolume(1), 10 | 10 << 8);
    test::ScopedEnv away("PULSE_SERVER", QByteArray::fromStdString("unix:" + server->File("nothing-here")));
    EXPECT_EQ(GetMixerVolume(1), 0);
    EXPECT_EQ(SetMixerVolume(1, 20), 0);
    // The set ran against no server (the read waits for it).
    EXPECT_EQ(GetMixerVolume(1), 0);
    EXPECT_EQ(GetMixerVolume(0), 0);
}

} // namespace
} // namespace rilo
