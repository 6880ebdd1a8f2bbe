// The video coder through the real library in the program folder: frames of the synthetic
// pattern survive a round trip, the decoder's picture follows the stream's own size, and the
// video blocks are gathered across payloads.

#include "media/video_block.h"
#include "media/video_frame_source.h"
#include "media/xvid_codec.h"

#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>

namespace rilo {
namespace {

QString ProgramLibrary()
{
    return QDir(QStringLiteral(RILO_PROGRAM_DIR)).filePath(QString::fromLatin1(XvidLibraryName));
}

// Mean absolute difference of the colour channels of two pictures of one size.
double MeanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 3);
}

class VideoCodecTest : public ::testing::Test {
protected:
    void SetUp() override { codec.SetLibraryPath(ProgramLibrary()); }
    TXvidCodec codec;
};

TEST_F(VideoCodecTest, FramesOfThePatternComeBackCloseToWhatWasCoded)
{
    const QSize size(160, 120);
    ASSERT_TRUE(codec.OpenVideoCodec(size.width(), size.height()));
    TXvidCodec peer;
    peer.SetLibraryPath(ProgramLibrary());
    ASSERT_TRUE(peer.OpenVideoCodec(size.width(), size.height()));
    for (int n = 0; n < 20; ++n) {
        const QImage frame = TSyntheticFrameSource::Pattern(size, n);
        const QByteArray coded = codec.Encode(frame, n == 0);
        ASSERT_FALSE(coded.isEmpty()) << "frame " << n;
        const QImage picture = peer.Decode(coded);
        ASSERT_EQ(picture.size(), size) << "frame " << n;
        // Coded at quantiser 6: close, not equal.
        EXPECT_LT(MeanDifference(frame, picture), 12.0) << "frame " << n;
        // The moving square is where this frame put it, not where an earlier one did.
        if (n > 0) {
            const QImage earlier = TSyntheticFrameSource::Pattern(size, n - 5);
            EXPECT_LT(MeanDifference(frame, picture), MeanDifference(earlier, picture)) << "frame " << n;
        }
    }
    EXPECT_EQ(peer.DecoderSize(), size);
}

TEST_F(VideoCodecTest, TheDecodedPictureFollowsTheSizeTheStreamAnnounces)
{
    ASSERT_TRUE(codec.OpenVideoCodec(160, 120));
    TXvidCodec peer;
    peer.SetLibraryPath(ProgramLibrary());
    // The peer's own encoder size says nothing of what it receives.
    ASSERT_TRUE(peer.OpenVideoCodec(32, 32));
    EXPECT_EQ(peer.Decode(codec.Encode(TSyntheticFrameSource::Pattern({ 160, 120 }, 0), true)).size(),
        QSize(160, 120));

    // A bigger picture than any guess of a fixed buffer: the stream's header sizes the output.
    ASSERT_TRUE(codec.ResizeVideoEncoder(704, 576));
    const QImage big = TSyntheticFrameSource::Pattern({ 704, 576 }, 3);
    const QImage picture = peer.Decode(codec.Encode(big, true));
    ASSERT_EQ(picture.size(), QSize(704, 576));
    EXPECT_LT(MeanDifference(big, picture), 12.0);
    EXPECT_EQ(peer.DecoderSize(), QSize(704, 576));
}

TEST_F(VideoCodecTest, BytesThatAreNoStreamDecodeToNoPicture)
{
    ASSERT_TRUE(codec.OpenVideoCodec(160, 120));
    QByteArray noise(3000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) & 0xff);
    QImage picture;
    try {
        picture = codec.Decode(noise);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(picture.isNull());
    EXPECT_TRUE(codec.Decode(QByteArray()).isNull());
}

TEST_F(VideoCodecTest, AMissingLibraryLeavesTheCoderClosed)
{
    codec.SetLibraryPath(QDir::temp().filePath(QStringLiteral("no-such-folder/Rilov.so")));
    EXPECT_FALSE(codec.OpenVideoCodec(160, 120));
    EXPECT_FALSE(codec.IsOpen());
    EXPECT_TRUE(codec.Encode(TSyntheticFrameSource::Pattern({ 160, 120 }, 0), true).isEmpty());
    // A size the coder cannot take fails too, with the library there.
    codec.SetLibraryPath(ProgramLibrary());
    EXPECT_FALSE(codec.OpenVideoCodec(0, 120));
    EXPECT_TRUE(codec.OpenVideoCodec(160, 120));
    codec.CloseVideoCodec();
    EXPECT_FALSE(codec.IsOpen());
}

TEST(VideoBlockTest, ABlockAnnouncingMoreThanItHoldsIsCompletedByTheNextPayload)
{
    QByteArray coded(1000, '\0');
    for (int i = 0; i < coded.size(); ++i)
        coded[i] = char(i % 251);
    const QByteArray block = PackVideoBlock(coded, QSize(352, 288));
    ASSERT_EQ(block.size(), VideoBlockHead + 1000);

    TVideoBlockReader reader;
    EXPECT_FALSE(reader.Take(block.first(VideoBlockHead + 600)));
    EXPECT_EQ(VideoBlockSize(reader.Head()), QSize(352, 288));
    const auto frame = reader.Take(block.sliced(VideoBlockHead + 600));
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, coded);
}

TEST(VideoBlockTest, EmptyShortAndOversizedBlocksAreDropped)
{
    TVideoBlockReader reader;
    QByteArray huge = PackVideoBlock(QByteArray(16, 'x'), QSize(160, 120));
    huge[3] = char(0x7f); // a count of about two thousand million
    const QByteArray cases[]
        = { PackVideoBlock(QByteArray(), QSize(160, 120)), QByteArray("\x10\0\0\0", 4), huge };
    for (const QByteArray& block : cases) {
        EXPECT_FALSE(reader.Take(block));
        EXPECT_FALSE(reader.Pending());
    }
    // The reader is still good for the next block.
    EXPECT_EQ(reader.Take(PackVideoBlock("abc", QSize(1, 1))), QByteArray("abc"));
}

TEST(SyntheticFrameSourceTest, FramesComeOnTheTimerAndMove)
{
    test::ManualClock clock;
    TSyntheticFrameSource source(clock.Source());
    std::vector<QImage> frames;
    source.OnFrame = [&](const QImage& frame) { frames.push_back(frame); };
    EXPECT_FALSE(source.Start(QSize()));
    ASSERT_TRUE(source.Start(QSize(160, 120)));
    clock.Advance(TSyntheticFrameSource::FrameIntervalMs * 3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].size(), QSize(160, 120));
    EXPECT_NE(frames[0], frames[1]);
    source.Stop();
    clock.Advance(TSyntheticFrameSource::FrameIntervalMs * 3);
    EXPECT_EQ(frames.size(), 3u);
}

} // namespace
} // namespace rilo
