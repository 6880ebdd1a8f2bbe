#pragma once

// The video block of the video chat: a 32-bit little-endian byte count, the frame's width and
// height (16 bits each, little-endian), then one coded frame.

#include "media/audio_voice_block.h"

#include <QByteArray>
#include <QSize>

namespace rilo {

inline constexpr int VideoBlockHead = 8;
// No coded frame of ours comes near this; a larger count is not a block of ours.
inline constexpr quint32 VideoMaxCount = 4 * 1024 * 1024;

QByteArray PackVideoBlock(const QByteArray& coded, QSize size);
// The frame size in a block's head.
QSize VideoBlockSize(const QByteArray& head);

// Gathers video blocks, completing a partial one from the payloads that follow.
class TVideoBlockReader : public TVoiceBlockReader {
public:
    TVideoBlockReader()
        : TVoiceBlockReader(VideoMaxCount, VideoBlockHead)
    {
    }
};

} // namespace rilo
