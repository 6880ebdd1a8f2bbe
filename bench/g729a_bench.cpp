// Cost of the G.729A speech codec: encoding and decoding one second of real speech (100
// frames), as a share of one core. Speech runs in real time, so the share must stay small.

#include "media/g729a.h"

#include "support/speech_pcm.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <chrono>
#include <exception>

namespace {

constexpr qsizetype kFramesPerSecond = 100;

// One second of speech from the middle of the sentence.
QByteArray OneSecondOfSpeech()
{
    const QByteArray speech = rilo::test::MakeSpeechPcm(rilo::test::kSpeechSentence);
    return speech.mid(kFramesPerSecond * rilo::kG729PcmBytes, kFramesPerSecond * rilo::kG729PcmBytes);
}

void BM_G729aEncodeDecodeOneSecond(benchmark::State& state)
{
    QByteArray pcm;
    try {
        pcm = OneSecondOfSpeech();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    if (pcm.size() != kFramesPerSecond * qsizetype(rilo::kG729PcmBytes)) {
        state.SkipWithError("espeak-ng made less than two seconds of speech");
        return;
    }
    rilo::va_g729a_init_encoder();
    rilo::va_g729a_init_decoder();
    char frame[rilo::kG729FrameBytes];
    QByteArray out(rilo::kG729PcmBytes, '\0');
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (qsizetype i = 0; i < kFramesPerSecond; ++i) {
            rilo::va_g729a_encoder(pcm.constData() + i * rilo::kG729PcmBytes, frame);
            rilo::va_g729a_decoder(frame, out.data(), 0);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The share of one core that one second of speech takes, in percent.
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    state.counters["core_percent"] = 100 * spent.count() / double(state.iterations());
}
BENCHMARK(BM_G729aEncodeDecodeOneSecond)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
