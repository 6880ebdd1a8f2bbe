// The pieces of a file transfer that need no peer: the compression of UDP blocks, the relay
// sender's pacing, and the names and numbers the transfer shows.

#include "media/file_transfer.h"
#include "media/file_transfer_codec.h"
#include "media/relay_file.h"

#include "support/event_loop.h"
#include "support/random_bytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <memory>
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

TEST(RelaySenderThreadTest, FreeingTheThreadNeverWaitsForItCancelsItsLinkAndDropsItsNotices)
{
    test::EnsureApplication();
    QTcpServer relay;
    ASSERT_TRUE(relay.listen(QHostAddress::LocalHost));
    TVTSSession link;
    ASSERT_TRUE(link.Connect(QStringLiteral("127.0.0.1"), relay.serverPort()));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("data.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(RandomBytes(10 * RelayFileChunk, 7));
    file.close();

    // The thread is held up in its pause (as it would be in a write the relay does not take).
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> waiting = false;
    // Lives as long as what the thread holds.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> threadState = token;
    std::vector<TSendFileDataThread::TNotice> notices;
    TSendFileDataThread::TCallbacks callbacks;
    callbacks.Sleep = [&waiting, released, token = std::move(token)](int) {
        waiting = true;
        released.wait();
    };
    callbacks.Post = [&notices](TSendFileDataThread::TNotice notice) { notices.push_back(notice); };
    auto sender = std::make_unique<TSendFileDataThread>(path, link.Writer(), std::move(callbacks));
    ASSERT_TRUE(test::PumpUntil([&] { return waiting.load(); }, 5000));

    // Freed while the thread waits: this returns at once.
    sender.reset();
    EXPECT_FALSE(link.Writer().IsConnected());
    EXPECT_FALSE(threadState.expired());
    release.set_value();
    // The thread ends by itself, and whatever it says after its window let go is dropped.
    ASSERT_TRUE(test::PumpUntil([&] { return threadState.expired(); }, 5000));
    test::PumpUntil([] { return false; }, 20);
    EXPECT_TRUE(notices.empty());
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
