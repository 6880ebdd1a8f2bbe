#include "media/g729a.h"

// The library's headers declare C functions without saying so.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace rilo {

namespace {

struct TEncoderClose {
    void operator()(bcg729EncoderChannelContextStruct* state) const { closeBcg729EncoderChannel(state); }
};
struct TDecoderClose {
    void operator()(bcg729DecoderChannelContextStruct* state) const { closeBcg729DecoderChannel(state); }
};

struct TEncoder {
    std::mutex lock;
    std::unique_ptr<bcg729EncoderChannelContextStruct, TEncoderClose> state;

    void Restart() { state.reset(initBcg729EncoderChannel(0)); }
};

struct TDecoder {
    std::mutex lock;
    std::unique_ptr<bcg729DecoderChannelContextStruct, TDecoderClose> state;

    void Restart() { state.reset(initBcg729DecoderChannel()); }
};

TEncoder& Encoder()
{
    static TEncoder encoder;
    return encoder;
}

TDecoder& Decoder()
{
    static TDecoder decoder;
    return decoder;
}

// The library's states are made when the program starts, before any window exists, encoder
// first (a few kilobytes and some tens of microseconds), so that no call pays for them.
const struct TStartStates {
    TStartStates()
    {
        va_g729a_init_encoder();
        va_g729a_init_decoder();
    }
} startStates;

} // namespace

void va_g729a_init_encoder()
{
    TEncoder& encoder = Encoder();
    std::lock_guard guard(encoder.lock);
    encoder.Restart();
}

void va_g729a_init_decoder()
{
    TDecoder& decoder = Decoder();
    std::lock_guard guard(decoder.lock);
    decoder.Restart();
}

void va_g729a_encoder(const void* input, void* output)
{
    // Copied through aligned buffers: callers pass byte buffers of any alignment.
    std::array<std::int16_t, kG729PcmSamples> pcm;
    std::memcpy(pcm.data(), input, kG729PcmBytes);
    std::array<std::uint8_t, kG729FrameBytes> frame {};
    std::uint8_t length = 0;
    {
        TEncoder& encoder = Encoder();
        std::lock_guard guard(encoder.lock);
        if (!encoder.state)
            throw std::bad_alloc();
        bcg729Encoder(encoder.state.get(), pcm.data(), frame.data(), &length);
    }
    // Without voice activity detection every frame is a speech frame.
    if (length != kG729FrameBytes)
        throw std::logic_error("the G.729A encoder made a frame that is not 10 bytes");
    std::memcpy(output, frame.data(), kG729FrameBytes);
}

void va_g729a_decoder(const void* input, void* output, int flag)
{
    std::array<std::uint8_t, kG729FrameBytes> frame;
    std::memcpy(frame.data(), input, kG729FrameBytes);
    std::array<std::int16_t, kG729PcmSamples> pcm;
    {
        TDecoder& decoder = Decoder();
        std::lock_guard guard(decoder.lock);
        if (!decoder.state)
            throw std::bad_alloc();
        bcg729Decoder(
            decoder.state.get(), frame.data(), kG729FrameBytes, flag != 0 ? 1 : 0, 0, 0, pcm.data());
    }
    std::memcpy(output, pcm.data(), kG729PcmBytes);
}

} // namespace rilo
