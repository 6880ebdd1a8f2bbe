// The pieces of a file transfer that need no peer: the compression of UDP blocks, the relay
// sender's pacing, and the names and numbers the transfer shows.

#include "media/file_transfer.h"
#include "media/file_transfer_codec.h"
#include "media/relay_file.h"

#include "support/random_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace rilo {
namespace {

using test::RandomBytes;

// The blocks of a file as the sender cuts them: one per 4,096-byte piece.
std::vector<QByteArray> Blocks(const QByteArray& file)
{
    TFileDeflater deflater;
    std::vector<QByteArray> blocks;
    for (qsizetype at = 0; at < file.size(); at += TfrmTransfer::BlockPiece) {
        const QByteArray piece = file.mid(at, TfrmTransfer::BlockPiece);
        blocks.push_back(deflater.Piece(piece, at + piece.size() >= file.size()));
    }
    return blocks;
}

TEST(FileTransferCodecTest, BlocksOfAFileInflateToTheFileAndEndTheStreamOnlyAtTheLast)
{
    struct Case {
        qsizetype size;
        bool random;
        size_t blocks;
    };
    for (const Case& c : { Case { 1, true, 1 }, Case { 4096, true, 1 }, Case { 4097, true, 2 },
             Case { 3 * 4096 + 5, false, 4 }, Case { 300000, true, 74 } }) {
        SCOPED_TRACE(c.size);
        const QByteArray file = c.random ? RandomBytes(c.size, 7) : QByteArray(c.size, 'a');
        const std::vector<QByteArray> blocks = Blocks(file);
        ASSERT_EQ(blocks.size(), c.blocks);
        TFileInflater inflater;
        QByteArray out;
        for (size_t i = 0; i < blocks.size(); ++i) {
            // Each block stays below the sender's 5,000-byte buffer.
            EXPECT_LT(blocks[i].size(), 5000);
            EXPECT_FALSE(inflater.Ended());
            inflater.Block(blocks[i], [&](QByteArrayView bytes) {
                EXPECT_LE(bytes.size(), TFileInflater::BufferBytes);
                out.append(bytes);
            });
        }
        EXPECT_TRUE(inflater.Ended());
        EXPECT_EQ(out, file);
    }
}

TEST(FileTransferCodecTest, AStreamWithoutItsLastBlockHasNotEnded)
{
    const std::vector<QByteArray> blocks = Blocks(RandomBytes(9000, 3));
    TFileInflater inflater;
    QByteArray out;
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        inflater.Block(blocks[i], [&](QByteArrayView bytes) { out.append(bytes); });
    EXPECT_FALSE(inflater.Ended());
    EXPECT_EQ(out.size(), 8192);
}

TEST(FileTransferCodecTest, CorruptDataAndDataBehindTheEndAreErrors)
{
    const auto ignore = [](QByteArrayView) {};
    {
        TFileInflater inflater;
        EXPECT_THROW(inflater.Block(QByteArray("not a zlib stream"), ignore), EZlibError);
    }
    {
        TFileInflater inflater;
        const std::vector<QByteArray> blocks = Blocks(QByteArray("short"));
        EXPECT_THROW(inflater.Block(blocks[0] + QByteArray("x"), ignore), EZlibError);
    }
}

TEST(RelayPacerTest, ASlowSendRaisesThePauseAtOnceAndMoreThanTwentyFastOnesLowerIt)
{
    TRelayPacer pacer;
    EXPECT_EQ(pacer.Pause(), 5);
    pacer.Sent(6);
    EXPECT_EQ(pacer.Pause(), 10);
    pacer.Sent(40);
    EXPECT_EQ(pacer.Pause(), 15);
    for (int i = 0; i < 20; ++i)
        pacer.Sent(5);
    EXPECT_EQ(pacer.Pause(), 15);
    pacer.Sent(0);
    EXPECT_EQ(pacer.Pause(), 10);
    // A slow send in between starts the count again.
    for (int i = 0; i < 15; ++i)
        pacer.Sent(1);
    pacer.Sent(7);
    EXPECT_EQ(pacer.Pause(), 15);
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 21; ++i)
            pacer.Sent(2);
    }
    // Never below 5 ms.
    EXPECT_EQ(pacer.Pause(), 5);
}

TEST(FileTransferTextTest, OfferedNamesAreBaseNamesAndProgressNeverDividesByZero)
{
    const std::vector<std::pair<QString, QString>> names {
        { QStringLiteral("a.txt"), QStringLiteral("a.txt") },
        { QStringLiteral("C:\\Users\\x\\报告.doc"), QStringLiteral("报告.doc") },
        { QStringLiteral("../../etc/passwd"), QStringLiteral("passwd") },
        { QStringLiteral("/tmp/dir/"), QString() },
        { QStringLiteral(".."), QString() },
    };
    for (const auto& [offered, shown] : names)
        EXPECT_EQ(TransferBaseName(offered), shown) << offered.toStdString();
    EXPECT_EQ(TransferPercent(10, 0), 0);
    EXPECT_EQ(TransferPercent(1, 3), 33);
    EXPECT_EQ(TransferPercent(4097, 4097), 100);
    EXPECT_EQ(TransferSizeText(1536), QStringLiteral("1.50KB"));
}

} // namespace
} // namespace rilo
