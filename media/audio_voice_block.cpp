/*
 * Writes and reassembles length-prefixed voice blocks and decodes their frames. The reader keeps
 * an unfinished block between calls, so it must be fed one stream's payloads in order.
 */
#include "media/audio_voice_block.h"

#include "media/g729a.h"

#include <QtEndian>

namespace rilo {

QByteArray PackVoiceBlock(QByteArrayView frames)
{
    QByteArray block(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(frames.size()), block.data());
    block.append(frames.data(), frames.size());
    return block;
}

void TVoiceBlockReader::Reset()
{
    expected_ = 0;
    gathered_.clear();
    lastWhole_ = false;
}

std::optional<QByteArray> TVoiceBlockReader::Take(QByteArrayView payload)
{
    lastWhole_ = false;
    // A head is read only between blocks; while one is pending, the payload counts as its
    // continuation from the first byte.
    if (expected_ == 0) {
        if (payload.size() < headBytes_)
            return std::nullopt;
        const quint32 count = qFromLittleEndian<quint32>(payload.data());
        if (count == 0 || count > maxCount_)
            return std::nullopt;
        expected_ = count;
        gathered_.clear();
        head_ = payload.first(headBytes_).toByteArray();
        payload = payload.sliced(headBytes_);
        lastWhole_ = payload.size() >= expected_;
    }
    // With a count of 60, a payload bringing 40 bytes returns nothing; a next one of 30 adds 20
    // and completes the block, and its last 10 are dropped.
    gathered_.append(payload.first(std::min(payload.size(), expected_ - gathered_.size())));
    if (gathered_.size() < expected_)
        return std::nullopt;
    expected_ = 0;
    return std::exchange(gathered_, QByteArray());
}

QByteArray DecodeVoiceFrames(QByteArrayView frames)
{
    // Integer division leaves out a trailing partial frame.
    const qsizetype count = frames.size() / static_cast<qsizetype>(kG729FrameBytes);
    QByteArray pcm(count * static_cast<qsizetype>(kG729PcmBytes), '\0');
    for (qsizetype i = 0; i < count; ++i)
        va_g729a_decoder(frames.data() + i * kG729FrameBytes, pcm.data() + i * kG729PcmBytes, 0);
    return pcm;
}

} // namespace rilo
