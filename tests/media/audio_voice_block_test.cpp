/*
 * Checks how coded voice is framed for sending and put together again on arrival. A block is a
 * four-byte little-endian count followed by that many bytes of frames. The reader keeps state
 * between payloads, so a block may arrive in pieces, and the decoder then turns whole frames into
 * samples.
 */
#include "media/audio_voice_block.h"

#include "media/g729a.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <optional>
#include <vector>

namespace rilo {
namespace {

// Built by hand so the reader can be given counts that packing would not produce.
QByteArray Header(quint32 count)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(count, bytes.data());
    return bytes;
}

TEST(VoiceBlockTest, PacksTheCountLittleEndianBeforeTheFrames)
{
    const QByteArray frames(VoiceBlockBytes, 'f');
    const QByteArray block = PackVoiceBlock(frames);
    // 0x3c is 60, the size of the frames.
    EXPECT_EQ(block.left(4), QByteArray::fromHex("3c000000"));
    EXPECT_EQ(block.mid(4), frames);
}

TEST(VoiceBlockTest, CountsOutsideTheCodedBufferAreDropped)
{
    struct Case {
        quint32 count;
        bool taken;
    };
    // The payload is longer than the limit, so VoiceMaxCount + 1 is refused for its count and not
    // for missing bytes.
    const std::vector<Case> cases = { { 0, false }, { 60, true }, { VoiceMaxCount, true },
        { VoiceMaxCount + 1, false }, { 0x7fffffff, false }, { 0xffffffff, false } };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.count);
        TVoiceBlockReader reader;
        const QByteArray payload = Header(test.count) + QByteArray(VoiceMaxCount + 100, 'x');
        const std::optional<QByteArray> block = reader.Take(payload);
        EXPECT_EQ(block.has_value(), test.taken);
        if (block) {
            EXPECT_EQ(block->size(), qsizetype(test.count));
        }
        // Nothing stays pending after a refusal, so the next payload is read from its count again.
        EXPECT_FALSE(reader.Pending());
    }
    // Too short for a count.
    TVoiceBlockReader reader;
    EXPECT_FALSE(reader.Take(QByteArray(3, '\x3c')).has_value());
}

TEST(VoiceBlockTest, APartialBlockIsCompletedFromTheFollowingPayloads)
{
    TVoiceBlockReader reader;
    const QByteArray frames = QByteArray("0123456789").repeated(6);
    // The 60 bytes come as 25, 20 and 15; only the first piece has a count.
    EXPECT_FALSE(reader.Take(Header(60) + frames.left(25)).has_value());
    EXPECT_TRUE(reader.Pending());
    EXPECT_FALSE(reader.Take(frames.mid(25, 20)).has_value());
    // The rest comes with more bytes than the block needs: the surplus is not kept.
    const std::optional<QByteArray> block = reader.Take(frames.mid(45) + "surplus");
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, frames);
    EXPECT_FALSE(reader.LastWasWhole());
    EXPECT_TRUE(reader.Take(Header(10) + frames.left(10)).has_value());
    EXPECT_TRUE(reader.LastWasWhole());
}

TEST(VoiceBlockTest, OnlyWholeFramesAreDecoded)
{
    va_g729a_init_decoder();
    // Frames are ten bytes: 65 give six and the last five are ignored, while nine give none.
    EXPECT_EQ(DecodeVoiceFrames(QByteArray(65, '\0')).size(), 6 * qsizetype(kG729PcmBytes));
    EXPECT_EQ(DecodeVoiceFrames(QByteArray(9, '\0')).size(), 0);
}

} // namespace
} // namespace rilo
