#pragma once

#include <cstddef>

namespace rilo {

// G.729 Annex A speech frames: 10 ms of 8 kHz 16-bit mono PCM (80 samples, 160 bytes) become
// one 10-byte frame.
inline constexpr std::size_t kG729PcmSamples = 80;
inline constexpr std::size_t kG729PcmBytes = 160;
inline constexpr std::size_t kG729FrameBytes = 10;

// The codec's entry points. There is one encoder state and one decoder state for the whole
// process, shared by every caller (the GUI thread and the voice-mail player's thread); each
// state is locked for the length of a call. Voice activity detection is off, so every frame
// is a full 10-byte speech frame.

// (Re)start the process-wide encoder or decoder state. Both are started once when the program
// starts, encoder first.
void va_g729a_init_encoder();
void va_g729a_init_decoder();

// input: 160 bytes of PCM (80 samples, any alignment); output: receives the 10-byte frame.
void va_g729a_encoder(const void* input, void* output);

// input: one 10-byte frame; output: receives 160 bytes of PCM. flag: non-zero marks the frame
// as lost, so the decoder conceals it instead of reading it (the callers pass 0).
void va_g729a_decoder(const void* input, void* output, int flag);

} // namespace rilo
