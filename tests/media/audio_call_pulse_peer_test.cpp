// A voice call between two client sessions of the test Prosody with the real sound devices on a
// PulseAudio of the test's own: speech played to the caller's microphone is heard from the
// callee's speakers.

#include "media/acm_wave_in.h"
#include "media/acm_wave_out.h"
#include "media/wave_devices.h"

#include "support/pulse_server.h"
#include "support/relay_pair_fixture.h"
#include "support/speech_pcm.h"
#include "support/voice_call_client.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

namespace rilo {
namespace {

using test::kMicrophone;
using test::kSpeakers;
using test::PulseServer;
using test::PumpUntil;

// Bob's speakers: a sink of their own, listened to through its monitor.
constexpr char kFarSpeakers[] = "rilo_far_speakers";
// A second of speech whose envelope correlates above this with a stretch of the recording is
// heard there.
constexpr double kHeard = 0.8;

// The process has one capture and one playback device, so each party takes one half of the
// real devices: the caller the microphone, the callee the speakers. The other half is silent
// (the callee's microphone hears nothing) or discards what it is given.
class HalfWaveDevices : public TVoiceDevices {
public:
    bool Open(int inDevice, int outDevice, std::function<void(const QByteArray&)> onCapture,
        std::function<void()> onPlayed) override
    {
        const TWaveFormat format;
        played_ = onPlayed;
        if (capture) {
            in_.OnData = std::move(onCapture);
            open = in_.Open(&format, inDevice);
        } else {
            out_.OnDone = std::move(onPlayed);
            open = out_.Open(&format, outDevice);
        }
        return open;
    }
    void Close() override
    {
        ++closes;
        open = false;
        in_.OnData = nullptr;
        out_.OnDone = nullptr;
        played_ = nullptr;
        if (capture)
            in_.Close();
        else
            out_.Close();
    }
    void Play(const QByteArray& pcm) override
    {
        if (!capture)
            out_.Play(pcm);
        else if (played_)
            played_();
    }

    bool capture = false;
    bool open = false;
    int closes = 0;

private:
    TACMWaveIn in_;
    TACMWaveOut out_;
    std::function<void()> played_;
};

using VoiceClient = test::VoiceClientOf<HalfWaveDevices>;

// The loudness of each 20 ms of 8 kHz 16-bit mono sound.
std::vector<double> Envelope(const QByteArray& pcm)
{
    constexpr qsizetype window = 160;
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    std::vector<double> envelope;
    for (qsizetype at = 0; at + window <= pcm.size() / 2; at += window) {
        double sum = 0;
        for (qsizetype i = at; i < at + window; ++i)
            sum += double(samples[i]) * samples[i];
        envelope.push_back(std::sqrt(sum / window));
    }
    return envelope;
}

// The correlation of the envelope piece with the stretch of the recording at the lag; 0 for
// silence.
double Correlation(std::span<const double> piece, std::span<const double> stretch)
{
    const auto mean = [](std::span<const double> values) {
        double sum = 0;
        for (double value : values)
            sum += value;
        return sum / double(values.size());
    };
    const double pieceMean = mean(piece), stretchMean = mean(stretch);
    double product = 0, pieceSquares = 0, stretchSquares = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
        const double a = piece[i] - pieceMean;
        const double b = stretch[i] - stretchMean;
        product += a * b;
        pieceSquares += a * a;
        stretchSquares += b * b;
    }
    return pieceSquares > 0 && stretchSquares > 0 ? product / std::sqrt(pieceSquares * stretchSquares) : 0;
}

// How the speech's seconds are found in the recording: each second's envelope is looked for
// after where the second before it was found (the way through the network and the sound server
// delays the sound and real-time playback may drop some of it). The best correlation of each.
std::vector<double> SecondsHeard(const std::vector<double>& speech, const std::vector<double>& heard)
{
    constexpr size_t second = 50;
    std::vector<double> found;
    size_t from = 0;
    for (size_t at = 0; at + second <= speech.size(); at += second) {
        const std::span<const double> piece(speech.data() + at, second);
        double best = 0;
        size_t bestLag = from;
        for (size_t lag = from; lag + second <= heard.size(); ++lag) {
            const double correlation
                = Correlation(piece, std::span<const double>(heard.data() + lag, second));
            if (correlation > best) {
                best = correlation;
                bestLag = lag;
            }
        }
        found.push_back(best);
        if (best > kHeard)
            from = bestLag + 1;
    }
    return found;
}

// A pulseaudio-utils program on 8 kHz 16-bit mono raw sound.
void StartPulseTool(
    QProcess& process, const QString& program, const QString& device, const QStringList& more = {})
{
    process.start(program,
        QStringList { QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
            QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"), QStringLiteral("-d"), device }
            + more);
    ASSERT_TRUE(process.waitForStarted()) << program.toStdString();
}

class AudioCallPulsePeerTest : public test::RelayPairTest<VoiceClient> {
protected:
    // The server comes first: Qt Multimedia stays with the first server it meets.
    static void SetUpTestSuite()
    {
        try {
            server = std::make_unique<PulseServer>();
            PulseServer::Pactl(
                { "load-module", "module-null-sink", std::string("sink_name=") + kFarSpeakers });
        } catch (const peers::PeerError& error) {
            failure = error.what();
        }
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(server) << failure;
        RelayPairTest::SetUp();
    }

    static inline std::unique_ptr<PulseServer> server;
    static inline std::string failure;
};

TEST_F(
    AudioCallPulsePeerTest, SpeechAtTheCallersMicrophoneIsHeardFromTheCalleesSpeakersAndHangingUpClosesThem)
{
    ASSERT_TRUE(HasSoundCard());
    int microphone = -1;
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    for (int i = 0; i < inputs.size(); ++i)
        if (inputs[i].id() == kMicrophone)
            microphone = i;
    const int farSpeakers = int(WaveDevices().WaveOutDevices().indexOf(kFarSpeakers));
    ASSERT_GE(microphone, 0);
    ASSERT_GE(farSpeakers, 0) << WaveDevices().WaveOutDevices().join(' ').toStdString();
    alice->devices.capture = true;
    alice->session->Prefs().SetInt(QStringLiteral("WavInDriver"), microphone);
    bob->session->Prefs().SetInt(QStringLiteral("WavOutDriver"), farSpeakers);

    // Alice calls, bob picks up; his task gives up reaching her and sends its candidates.
    alice->chat->StartVoiceChat(bob->session->GetFullJid());
    ASSERT_TRUE(alice->Window());
    ASSERT_TRUE(PumpUntil([&] { return bob->State() == acsRinging; }));
    bob->Call().btnPickupClick();
    clock.Seconds(6);
    ASSERT_TRUE(PumpUntil([&] { return alice->State() == acsCallerTalking && alice->Call().HasTask(); }));
    ASSERT_TRUE(alice->devices.open && bob->devices.open);
    EXPECT_TRUE(TACMWaveIn::IsOpen());
    EXPECT_TRUE(TACMWaveOut::IsOpen());

    // Five seconds of the sentence, played to the speakers the microphone hears.
    const QByteArray speech = test::MakeSpeechPcm(test::kSpeechSentence).left(5 * 16000);
    const std::vector<double> speechEnvelope = Envelope(speech);
    QFile file(QString::fromStdString(server->File("speech.raw")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(speech);
    file.close();
    // Bob's speakers are listened to before anything is spoken.
    QProcess listener, speaker;
    StartPulseTool(
        listener, QStringLiteral("parec"), QString::fromLatin1(kFarSpeakers) + QStringLiteral(".monitor"));
    QByteArray heard;
    ASSERT_TRUE(PumpUntil([&] {
        heard += listener.readAllStandardOutput();
        return !heard.isEmpty();
    }));
    StartPulseTool(speaker, QStringLiteral("pacat"), QString::fromLatin1(kSpeakers), { file.fileName() });

    // Bob's speakers carry the sentence's loudness from word to word: its seconds are found in
    // order, all but at most one (real-time playback may drop a moment). The listening goes on
    // until all are found or three seconds of sound after the speech ended are in.
    std::vector<double> seconds;
    const auto found = [&] {
        return std::ranges::count_if(seconds, [](double correlation) { return correlation > kHeard; });
    };
    qsizetype judged = 0, heardAtEnd = -1;
    PumpUntil(
        [&] {
            heard += listener.readAllStandardOutput();
            if (speaker.state() != QProcess::NotRunning)
                return false;
            if (heardAtEnd < 0)
                heardAtEnd = heard.size();
            if (heard.size() - judged < 1600)
                return false;
            judged = heard.size();
            seconds = SecondsHeard(speechEnvelope, Envelope(heard));
            return found() == std::ssize(seconds) || heard.size() >= heardAtEnd + 3 * 16000;
        },
        60000);
    std::string report;
    for (double correlation : seconds)
        report += " " + std::to_string(correlation);
    EXPECT_EQ(seconds.size(), 5u);
    EXPECT_GE(found(), 4) << "correlations of the seconds:" << report << " over " << heard.size() / 16000.0
                          << " s heard";
    EXPECT_EQ(speaker.exitCode(), 0) << speaker.readAllStandardError().toStdString();

    // Bob hangs up: both ends close their devices.
    bob->Call().btnHangupClick();
    EXPECT_EQ(bob->State(), acsCalleeHungUp);
    EXPECT_FALSE(bob->devices.open);
    EXPECT_FALSE(TACMWaveOut::IsOpen());
    ASSERT_TRUE(PumpUntil([&] { return alice->State() == acsPeerEndedCaller; }));
    EXPECT_FALSE(alice->devices.open);
    EXPECT_FALSE(TACMWaveIn::IsOpen());
    EXPECT_GE(alice->devices.closes, 1);
    EXPECT_GE(bob->devices.closes, 1);
    listener.kill();
    listener.waitForFinished();

    alice->chat->CloseVoiceChat();
    bob->chat->CloseVoiceChat();
    EXPECT_FALSE(alice->busy.IsSet());
    EXPECT_FALSE(bob->busy.IsSet());
}

} // namespace
} // namespace rilo
