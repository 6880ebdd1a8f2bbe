// The sound devices and volumes against a real sound server: a PulseAudio of the test's own,
// with a null sink for speakers and a microphone that hears what the speakers play.

#include "media/acm_wave_in.h"
#include "media/acm_wave_out.h"
#include "media/sound_volume.h"
#include "media/wave_devices.h"

#include "peer_process.h"
#include "support/event_loop.h"
#include "support/scoped_env.h"
#include "support/speech_pcm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace rilo {
namespace {

using peers::PeerError;
using peers::PeerProcess;

constexpr char kPulseAudio[] = "/usr/bin/pulseaudio";
constexpr char kPactl[] = "/usr/bin/pactl";
constexpr char kSpeakers[] = "rilo_speakers";
constexpr char kMicrophone[] = "rilo_microphone";

// A PulseAudio started for the test, with its runtime and state folders in a temporary folder;
// the test process (and Qt Multimedia in it) talks to it alone. Throws PeerError when it does
// not come up.
class PulseServer {
public:
    PulseServer()
        : dir_("rilo-pulse")
        , home_("HOME", QByteArray::fromStdString(dir_.Path()))
        , runtime_("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir_.File("run")))
        , pulseRuntime_("PULSE_RUNTIME_PATH", QByteArray::fromStdString(dir_.File("run/pulse")))
        , pulseState_("PULSE_STATE_PATH", QByteArray::fromStdString(dir_.File("state")))
        , server_("PULSE_SERVER", QByteArray::fromStdString("unix:" + dir_.File("native")))
    {
        peers::RequireProgram(kPulseAudio);
        peers::RequireProgram(kPactl);
        ::mkdir(dir_.File("run").c_str(), 0700);
        ::mkdir(dir_.File("state").c_str(), 0700);
        PeerProcess::Launch launch;
        launch.program = kPulseAudio;
        // As root it warns that it is meant for a user session; without the system mode and
        // with its own folders it runs as one all the same.
        launch.args = { "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1", "--disallow-exit",
            "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir_.File("native"),
            std::string("--load=module-null-sink sink_name=") + kSpeakers,
            std::string("--load=module-remap-source master=") + kSpeakers
                + ".monitor source_name=" + kMicrophone };
        launch.logFile = dir_.File("pulseaudio.log");
        process_ = std::make_unique<PeerProcess>(launch);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (peers::RunCommand(kPactl, { "info" }, "", nullptr) != 0) {
            if (!process_->Running())
                throw PeerError("pulseaudio ended before it answered; its log:\n" + process_->LogTail());
            if (std::chrono::steady_clock::now() > deadline)
                throw PeerError("pulseaudio did not answer; its log:\n" + process_->LogTail());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // What pactl says (stdout and stderr); fails the test when it fails.
    static std::string Pactl(const std::vector<std::string>& args)
    {
        std::string output;
        EXPECT_EQ(peers::RunCommand(kPactl, args, "", &output), 0) << output;
        return output;
    }

    // A file name in the server's folder.
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    peers::TempDir dir_;
    test::ScopedEnv home_, runtime_, pulseRuntime_, pulseState_, server_;
    std::unique_ptr<PeerProcess> process_;
};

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
    EXPECT_NE(
        PulseServer::Pactl({ "get-sink-volume", kSpeakers }).find("front-left: 65280 /"), std::string::npos);
    std::uint32_t volume = 0;
    ASSERT_EQ(GetWaveOutVolume(speakers, volume), 0);
    EXPECT_EQ(volume, 0xFF00FF00u);
    EXPECT_EQ(GetWaveOutVolume(speakers + 100, volume), kWaveBadDeviceId);

    PulseServer::Pactl({ "set-sink-volume", kSpeakers, "12288", "4096" });
    ASSERT_EQ(GetWaveOutVolume(speakers, volume), 0);
    EXPECT_EQ(volume, 0x10003000u);

    ASSERT_EQ(SetMixerVolume(1, 128), 0);
    EXPECT_NE(PulseServer::Pactl({ "get-source-volume", kMicrophone }).find(": 32896 /"), std::string::npos);
    EXPECT_EQ(GetMixerVolume(1), 32896);
    ASSERT_EQ(SetMixerVolume(0, 255), 0);
    EXPECT_EQ(GetMixerVolume(0), 65535);
}

TEST_F(WaveDevicesPeerTest, WithoutTheSoundServerThereIsNoMixer)
{
    ASSERT_EQ(SetMixerVolume(1, 10), 0);
    ASSERT_EQ(GetMixerVolume(1), 10 | 10 << 8);
    test::ScopedEnv away("PULSE_SERVER", QByteArray::fromStdString("unix:" + server->File("nothing-here")));
    EXPECT_EQ(GetMixerVolume(1), 0);
    EXPECT_EQ(SetMixerVolume(1, 20), 0);
    EXPECT_EQ(GetMixerVolume(0), 0);
}

} // namespace
} // namespace rilo
