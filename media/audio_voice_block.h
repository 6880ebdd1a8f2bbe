#pragma once

// The voice block of the voice chat: a 32-bit little-endian byte count, then that many bytes
// of G.729A frames (six 10-byte frames, 60 ms of speech, as this client sends them).

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace rilo {

inline constexpr int VoiceBlockFrames = 6;
inline constexpr int VoiceBlockBytes = 60;
// The coded buffer's size: a peer's count above it is not a block of ours.
inline constexpr int VoiceMaxCount = 3000;
// A UDP block this short carries no voice.
inline constexpr int VoiceMinUdpBlock = 28;

// The count and the frames.
QByteArray PackVoiceBlock(QByteArrayView frames);

// Gathers blocks from the payloads that carry them. A block whose bytes did not all arrive in
// one payload is completed from the bytes of those that follow. A block's head is its 32-bit
// count and, in other kinds of block, fields behind it.
class TVoiceBlockReader {
public:
    explicit TVoiceBlockReader(quint32 maxCount = VoiceMaxCount, qsizetype headBytes = 4)
        : maxCount_(maxCount)
        , headBytes_(headBytes)
    {
    }
    // The frame bytes of the block that this payload completes, nothing while it is partial.
    // A count of 0, or above the largest count, drops the payload.
    std::optional<QByteArray> Take(QByteArrayView payload);
    // The head of the block begun last.
    const QByteArray& Head() const { return head_; }
    // Whether the block came whole in the last payload taken.
    bool LastWasWhole() const { return lastWhole_; }
    bool Pending() const { return expected_ > 0; }
    void Reset();

private:
    quint32 maxCount_;
    qsizetype headBytes_;
    qsizetype expected_ = 0;
    QByteArray head_;
    QByteArray gathered_;
    bool lastWhole_ = false;
};

// Decodes the whole frames of the bytes into consecutive 160-byte PCM buffers.
QByteArray DecodeVoiceFrames(QByteArrayView frames);

} // namespace rilo
