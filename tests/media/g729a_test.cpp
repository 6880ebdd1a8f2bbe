/*
 * Runs synthesised speech or silence through the G.729A encoder and decoder one 10 ms frame at a
 * time and checks the result by signal-to-noise ratio, loudness or exact bytes. The codec calls
 * take no handle: encoder and decoder state lives behind them and carries over from frame to
 * frame, so frames must go through in order. Tests that compare two passes exactly must start both
 * from freshly initialised state.
 */
#include "media/g729a.h"

#include "support/speech_pcm.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rilo {
namespace {

using Samples = std::vector<std::int16_t>;

// The speech once per test program, cut to whole 10 ms frames.
const QByteArray& Speech()
{
    static const QByteArray speech = [] {
        QByteArray pcm = test::MakeSpeechPcm(test::kSpeechSentence);
        pcm.truncate(pcm.size() - pcm.size() % kG729PcmBytes);
        return pcm;
    }();
    return speech;
}

// Needs whole frames: the buffer is sized by rounding down, while the loop would run once more for
// a partial tail and go past both buffers. For 8,000 bytes of PCM it makes 50 calls and returns
// 500 bytes.
QByteArray EncodeAll(const QByteArray& pcm)
{
    QByteArray frames(pcm.size() / kG729PcmBytes * kG729FrameBytes, '\0');
    for (qsizetype i = 0; i * qsizetype(kG729PcmBytes) < pcm.size(); ++i)
        va_g729a_encoder(pcm.constData() + i * kG729PcmBytes, frames.data() + i * kG729FrameBytes);
    return frames;
}

// Continues from whatever state the decoder is in and, like EncodeAll, needs whole frames. The
// final 0 marks each frame as received.
QByteArray DecodeAll(const QByteArray& frames)
{
    QByteArray pcm(frames.size() / kG729FrameBytes * kG729PcmBytes, '\0');
    for (qsizetype i = 0; i * qsizetype(kG729FrameBytes) < frames.size(); ++i)
        va_g729a_decoder(frames.constData() + i * kG729FrameBytes, pcm.data() + i * kG729PcmBytes, 0);
    return pcm;
}

Samples ToSamples(const QByteArray& pcm)
{
    Samples samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.constData(), samples.size() * 2);
    return samples;
}

// Signal-to-noise ratio in dB of the decoded speech against the original, the decoded one
// taken lag samples later (the codec's delay).
double SnrDb(const Samples& original, const Samples& decoded, size_t lag)
{
    double signal = 0, noise = 0;
    // Both bounds are needed, as the lag cuts off the tail and the two signals may differ in
    // length.
    for (size_t i = 0; i + lag < decoded.size() && i < original.size(); ++i) {
        const double error = double(decoded[i + lag]) - original[i];
        signal += double(original[i]) * original[i];
        noise += error * error;
    }
    // The floor of 1.0 keeps an exact match from dividing by zero. Noise with a tenth of the
    // signal's energy gives 10 dB.
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// The best ratio over the lags a speech codec can have (up to one 20 ms span).
double BestSnrDb(const Samples& original, const Samples& decoded)
{
    // Starts far below zero so that a negative best ratio is returned as it is.
    double best = -1e9;
    for (size_t lag = 0; lag <= 160; ++lag)
        best = std::max(best, SnrDb(original, decoded, lag));
    return best;
}

// Initialises both directions before each test, so no test depends on what an earlier one left in
// the codec.
class G729aTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        va_g729a_init_encoder();
        va_g729a_init_decoder();
    }
};

TEST_F(G729aTest, RoundTripsSpeechWithAClearSignalToNoiseRatio)
{
    const QByteArray& speech = Speech();
    // Sizes are in bytes: 8,000 samples of two bytes make 16,000 per second.
    ASSERT_GT(speech.size(), qsizetype(2 * 16000)) << "espeak-ng made less than two seconds of speech";

    const QByteArray frames = EncodeAll(speech);
    ASSERT_EQ(frames.size(), speech.size() / 16);
    const QByteArray decoded = DecodeAll(frames);
    ASSERT_EQ(decoded.size(), speech.size());

    const Samples original = ToSamples(speech);
    const double snr = BestSnrDb(original, ToSamples(decoded));
    RecordProperty("snr_db", std::to_string(snr));
    std::printf("G.729A round trip of %.1f s of speech: SNR %.1f dB\n", original.size() / 8000.0, snr);
    // Silence in place of the decoded speech scores 0 dB, unrelated speech below that.
    EXPECT_GT(snr, 4.0);

    // A control for the measure itself: speech moved 4,000 samples ahead lies far outside the 160
    // lags searched, so no lag can line it up again.
    Samples shifted(original.begin() + 4000, original.end());
    EXPECT_LT(BestSnrDb(original, shifted), 0.0);
}

TEST_F(G729aTest, SilenceStillGivesFullFramesAndDecodesToNearSilence)
{
    // With voice activity detection on, silence would give short or empty frames.
    const QByteArray silence(50 * kG729PcmBytes, '\0');
    const QByteArray decoded = DecodeAll(EncodeAll(silence));
    int loudest = 0;
    for (std::int16_t sample : ToSamples(decoded))
        loudest = std::max(loudest, std::abs(int(sample)));
    EXPECT_LT(loudest, 64);
}

TEST_F(G729aTest, InitRestartsTheOneSharedEncoderAndDecoderState)
{
    const QByteArray part = Speech().left(100 * kG729PcmBytes);
    const QByteArray first = EncodeAll(part);
    // The state carries on between calls: the same speech again codes differently ...
    EXPECT_NE(EncodeAll(part), first);
    // ... until the state starts afresh.
    va_g729a_init_encoder();
    EXPECT_EQ(EncodeAll(part), first);

    // Only the encoder has run since SetUp, so this pass decodes from fresh state and serves as
    // the reference.
    const QByteArray decoded = DecodeAll(first);
    EXPECT_NE(DecodeAll(first), decoded);
    va_g729a_init_decoder();
    EXPECT_EQ(DecodeAll(first), decoded);
}

TEST_F(G729aTest, TakesBuffersOfAnyAlignment)
{
    const QByteArray part = Speech().mid(200 * kG729PcmBytes, 20 * kG729PcmBytes);
    const QByteArray aligned = EncodeAll(part);
    const QByteArray alignedPcm = DecodeAll(aligned);

    // The second pass must start from the same state as the aligned one, or its frames would
    // differ for reasons other than alignment.
    va_g729a_init_encoder();
    va_g729a_init_decoder();
    // The spare byte lets each frame begin one byte into its buffer; mid(1) leaves it out of the
    // comparisons.
    QByteArray in(kG729PcmBytes + 1, '\0'), frame(kG729FrameBytes + 1, '\0'), out(kG729PcmBytes + 1, '\0');
    for (qsizetype i = 0; i < 20; ++i) {
        std::memcpy(in.data() + 1, part.constData() + i * kG729PcmBytes, kG729PcmBytes);
        va_g729a_encoder(in.constData() + 1, frame.data() + 1);
        EXPECT_EQ(frame.mid(1), aligned.mid(i * kG729FrameBytes, kG729FrameBytes)) << "frame " << i;
        va_g729a_decoder(frame.constData() + 1, out.data() + 1, 0);
        EXPECT_EQ(out.mid(1), alignedPcm.mid(i * kG729PcmBytes, kG729PcmBytes)) << "frame " << i;
    }
}

TEST_F(G729aTest, ALostFrameIsConcealedWithoutReadingIt)
{
    const QByteArray frames = EncodeAll(Speech().left(30 * kG729PcmBytes));
    DecodeAll(frames);
    // Replays the same good frames from fresh state, so both calls reach the lost frame with equal
    // history and differ only in the junk bytes. The final 1 marks that frame as lost.
    const auto concealWith = [&](char fill) {
        va_g729a_init_decoder();
        DecodeAll(frames);
        const QByteArray junk(kG729FrameBytes, fill);
        QByteArray out(kG729PcmBytes, '\0');
        va_g729a_decoder(junk.constData(), out.data(), 1);
        return out;
    };
    EXPECT_EQ(concealWith('\x11'), concealWith('\x7e'));
}

} // namespace
} // namespace rilo
