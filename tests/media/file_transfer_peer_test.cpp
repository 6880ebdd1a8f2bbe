// Two client sessions of the test Prosody send each other files: over loopback UDP as deflated
// blocks, and through the local service's relay as raw bytes when UDP is blocked. The received
// file is the sent one byte for byte.

#include "media/file_transfer.h"
#include "media/media_services.h"
#include "media/relay_file.h"
#include "media/udp_datagram.h"
#include "media/vexa_udp_task.h"

#include "core/jabber_session.h"
#include "core/responders.h"
#include "core/xml_tag.h"
#include "text/language_strings.h"

#include "relay_server.h"

#include "support/gui_application.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"

#include "support/random_bytes.h"
#include "support/relay_pair_fixture.h"
#include "support/transfer_client.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTabWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::RandomBytes;

using test::PumpUntil;

// Records the file offers the controller would show in a chat window.
class RecordingOffers : public TUdpOfferView {
public:
    bool ShowTransferOffer(TVexaBaseUDPTask& task, const QString&, const QString&, const TXMLTag&) override
    {
        offers.push_back(task.weak_from_this());
        return true;
    }
    void WithdrawOffer(TVexaBaseUDPTask& task, bool notify) override
    {
        withdrawn << task.GuidText() + (notify ? u" notify"_s : u""_s);
    }
    std::vector<std::weak_ptr<TVexaBaseUDPTask>> offers;
    QStringList withdrawn;
};

// A client whose offers are recorded.
struct TransferClient : test::TransferClient {
    TransferClient(const QString& folder, const peers::ProsodyServer& server, const QString& user,
        test::ManualClock& clock)
        : test::TransferClient(folder, server, user, clock)
    {
        media->Controller().SetOfferView(&offers);
    }

    // Every datagram read is dropped, as behind a firewall that blocks UDP.
    void BlockUdp() { test::BlockUdp(media->Controller()); }
    std::shared_ptr<TVexaBaseUDPTask> Offer(size_t index = 0) const
    {
        return index < offers.offers.size() ? offers.offers[index].lock() : nullptr;
    }
    // Accepts the offer into the file.
    TfrmTransfer* Accept(const std::shared_ptr<TVexaBaseUDPTask>& task, const QString& file)
    {
        ui.saveAs = file;
        return transfers->StartFileReceive(
            *task, task->PeerJid, task->Desc, nullptr, task->OfferHosts, task->FileSize, task->FileName);
    }

    RecordingOffers offers;
};

class FileTransferPeerTest : public test::RelayPairTest<TransferClient> {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        RelayPairTest::SetUp();
    }

    QString Write(const QString& name, const QByteArray& bytes) { return alice->File(name, bytes); }

    // Alice offers the file to bob, who sees the offer.
    std::shared_ptr<TVexaBaseUDPTask> Offer(const QString& path, size_t index = 0)
    {
        TfrmTransfer* window = alice->transfers->StartFileSend(bob->session->GetFullJid(), path, nullptr);
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return bob->Offer(index) != nullptr; }));
        return bob->Offer(index);
    }

    // The sender's task of its only transfer window.
    TVexaBaseUDPTask* SenderTask() const
    {
        const QList<TfrmTransfer*> windows = alice->transfers->OpenWindows();
        return windows.isEmpty() ? nullptr : windows.first()->Task();
    }

    // Alice's toasts of a finished send.
    bool SentToast(const QString& name) const
    {
        return alice->ui.toasts.contains(u'"' + name + u"\","_s + LangStr("Transfer", "055_msg"));
    }
};

TEST_F(FileTransferPeerTest, FilesOfEverySizeArriveOverUdpByteForByte)
{
    struct Case {
        const char* name;
        qsizetype size;
    };
    size_t index = 0;
    for (const Case& c : { Case { "one.bin", 1 }, Case { "block.bin", 4096 }, Case { "two blocks.bin", 4097 },
             Case { "big.bin", 3 * 1024 * 1024 + 17 } }) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = RandomBytes(c.size, static_cast<quint32>(c.size));
        const QString path = Write(QString::fromLatin1(c.name), bytes);
        const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path, index++);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->FileName, QString::fromLatin1(c.name));
        EXPECT_EQ(task->FileSize, c.size);
        EXPECT_EQ(task->Desc, LangStr("Transfer", "012_msg"));

        const QString target = bob->folder + u"/got-"_s + QString::fromLatin1(c.name);
        ASSERT_NE(bob->Accept(task, target), nullptr);
        // The save dialog proposes the offered name in the receive folder.
        EXPECT_TRUE(bob->ui.proposed.last().endsWith(u'|' + QString::fromLatin1(c.name)));
        // Bob cannot reach alice's endpoint (she accepts connects from endpoints she was told
        // only), gives up after five seconds and sends his; her task connects to him.
        clock.Seconds(6);
        ASSERT_TRUE(PumpUntil([&] { return SentToast(QString::fromLatin1(c.name)); }, 60000))
            << alice->ui.toasts.join(u'\n').toStdString() << bob->ui.toasts.join(u'\n').toStdString();
        ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0 && alice->OpenTransfers() == 0; }));
        EXPECT_EQ(test::ReadBytes(target), bytes);
        EXPECT_TRUE(bob->ui.toasts.isEmpty()) << bob->ui.toasts.join(u'\n').toStdString();
    }
    EXPECT_EQ(bob->media->Controller().TaskCount(), 0);
    EXPECT_EQ(alice->media->Controller().TaskCount(), 0);
}

TEST_F(FileTransferPeerTest, AnEmptyFileIsRefusedBeforeAnyOfferAndAVanishedOneWhenTheDataStarts)
{
    const QString empty = Write(u"empty.txt"_s, QByteArray());
    EXPECT_EQ(alice->transfers->StartFileSend(bob->session->GetFullJid(), empty, nullptr), nullptr);
    EXPECT_EQ(alice->ui.toasts, QStringList { LangStr("Transfer", "078_msg") + u"empty.txt\""_s });

    const QString path = Write(u"gone.txt"_s, QByteArray("soon gone"));
    const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path);
    ASSERT_TRUE(task);
    ASSERT_TRUE(QFile::remove(path));
    const QString target = bob->folder + u"/gone.txt"_s;
    ASSERT_NE(bob->Accept(task, target), nullptr);
    clock.Seconds(6);
    // The sender says so and closes the task: the receiver hears the peer cancelled.
    const QString missing = FormatLangStr(LangStr("P2P", "156"), { u"gone.txt"_s });
    ASSERT_TRUE(PumpUntil([&] { return alice->ui.toasts.contains(missing); }))
        << alice->ui.toasts.join(u'\n').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return bob->ui.toasts.contains(LangStr("Transfer", "059_msg")); }));
    ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0 && alice->OpenTransfers() == 0; }));
    // The unfinished file went with the window.
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(FileTransferPeerTest, AReceiveEndsWhenTheDataIsWholeOrAfterTheSendersSilenceWithoutAPartialFile)
{
    struct Case {
        const char* name;
        bool vanish; // the sender falls silent after the first block; else only its end is lost
    };
    size_t index = 0;
    for (const Case c : { Case { "end lost.bin", false }, Case { "sender gone.bin", true } }) {
        SCOPED_TRACE(c.name);
        bob->ui.toasts.clear();
        const QByteArray bytes = RandomBytes(3 * 4096 + 5, 42);
        const QString path = Write(QString::fromLatin1(c.name), bytes);
        const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path, index++);
        ASSERT_TRUE(task);
        const QUuid guid = task->Guid();
        bool dropping = false;
        bob->media->Controller().SetReceiveFilter(
            [&, vanish = c.vanish](const QByteArray& datagram, const QHostAddress&, quint16) {
                const auto header = DecodeUdpHeader(datagram);
                if (!header || header->Guid != guid)
                    return true;
                if (vanish) {
                    // Between blocks: the receiving task has a whole block and waits for the next.
                    const auto receiving = bob->media->Controller().FindTaskByGuid(guid).lock();
                    dropping = dropping || (receiving && receiving->State == "received"_L1);
                    return !dropping;
                }
                return !(header->Kind == UdpKindData && header->Seq != 0 && header->Length == 0);
            });
        const QString target = bob->folder + u"/got-"_s + QString::fromLatin1(c.name);
        ASSERT_NE(bob->Accept(task, target), nullptr);
        clock.Seconds(6);
        if (!c.vanish) {
            // Complete at once: the file is kept, the window closes, and no end is waited for.
            ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0; }, 60000))
                << bob->ui.toasts.join(u'\n').toStdString();
            EXPECT_EQ(test::ReadBytes(target), bytes);
            EXPECT_TRUE(bob->ui.toasts.isEmpty()) << bob->ui.toasts.join(u'\n').toStdString();
        } else {
            ASSERT_TRUE(PumpUntil([&] { return dropping; }, 60000));
            EXPECT_EQ(bob->OpenTransfers(), 1);
            // Bounded: thirty seconds of silence end the receive and take the partial file away.
            for (int second = 0; second < 32 && bob->OpenTransfers() > 0; ++second) {
                clock.Second();
                PumpUntil([] { return false; }, 20);
            }
            EXPECT_EQ(bob->OpenTransfers(), 0);
            EXPECT_TRUE(bob->ui.toasts.contains(LangStr("Transfer", "042_msg")))
                << bob->ui.toasts.join(u'\n').toStdString();
            EXPECT_FALSE(QFile::exists(target));
        }
        EXPECT_EQ(bob->media->Controller().TaskCount(), 0);
        bob->media->Controller().SetReceiveFilter({});
        // The sender ends too, one way or the other, in bounded time.
        clock.Seconds(60);
        ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }, 60000));
    }
}

// A sender whose data runs past the size it announced (its file grew after the offer) fails
// the receive as the bytes are written: no more than the announced size reaches the disk, and
// the partial file goes.
TEST_F(FileTransferPeerTest, DataPastTheAnnouncedSizeFailsTheReceiveAndKeepsNoFile)
{
    const QByteArray announced = RandomBytes(3 * 4096 + 5, 7);
    const QString path = Write(u"grows.bin"_s, announced);
    const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path);
    ASSERT_TRUE(task);
    ASSERT_EQ(task->FileSize, announced.size());
    {
        QFile grown(path);
        ASSERT_TRUE(grown.open(QIODevice::Append));
        ASSERT_EQ(grown.write(RandomBytes(64 * 1024, 8)), 64 * 1024);
    }
    const QString target = bob->folder + u"/got-grows.bin"_s;
    qint64 largest = 0;
    bob->media->Controller().SetReceiveFilter([&](const QByteArray&, const QHostAddress&, quint16) {
        largest = std::max(largest, QFileInfo(target).size());
        return true;
    });
    ASSERT_NE(bob->Accept(task, target), nullptr);
    clock.Seconds(6);
    const QString failed = LangStr("Transfer", "040_msg") + target + LangStr("Transfer", "041_msg");
    ASSERT_TRUE(PumpUntil([&] { return bob->ui.toasts.contains(failed); }, 60000))
        << bob->ui.toasts.join(u'\n').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0; }));
    EXPECT_LE(largest, announced.size());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(bob->media->Controller().TaskCount(), 0);
    bob->media->Controller().SetReceiveFilter({});
    // The sender hears of it and ends too.
    clock.Seconds(60);
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }, 60000));
}

TEST_F(FileTransferPeerTest, RefusingInTheSaveDialogClosesTheTaskAtTheSender)
{
    const QString path = Write(u"report.doc"_s, QByteArray("words"));
    const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path);
    ASSERT_TRUE(task);
    bob->ui.saveAs.reset();
    // Too little space: the box asks, Cancel refuses.
    bob->ui.freeSpaceAnswers = { false };
    bob->transfers->StartFileReceive(
        *task, task->PeerJid, task->Desc, nullptr, task->OfferHosts, task->FileSize, u"../../report.doc"_s);
    EXPECT_TRUE(bob->ui.proposed.last().endsWith(u"|report.doc"_s)) << bob->ui.proposed.last().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return alice->ui.toasts.contains(LangStr("Transfer", "060_msg")); }));
    ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0 && alice->OpenTransfers() == 0; }));
}

TEST_F(FileTransferPeerTest, APeerCancelDuringTheSaveDialogClosesTheWindowAfterIt)
{
    const QString path = Write(u"x.bin"_s, QByteArray("xyz"));
    const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path);
    ASSERT_TRUE(task);
    bob->ui.onSaveDialog = [&] {
        // Alice cancels her send while bob chooses where to save.
        alice->transfers->OpenWindows().first()->btnCancelClick();
        ASSERT_TRUE(PumpUntil([&] { return bob->ui.toasts.contains(LangStr("Transfer", "059_msg")); }));
    };
    const QString target = bob->folder + u"/x.bin"_s;
    bob->Accept(task, target);
    ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0 && alice->OpenTransfers() == 0; }));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(FileTransferPeerTest, WithoutAUdpPathTheFileGoesThroughTheRelayByteForByte)
{
    alice->BlockUdp();
    bob->BlockUdp();
    const QByteArray bytes = RandomBytes(70 * 1024 + 13, 99);
    const QString path = Write(u"relayed.bin"_s, bytes);
    const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path);
    ASSERT_TRUE(task);
    const QString target = bob->folder + u"/relayed.bin"_s;
    TfrmTransfer* receiver = bob->Accept(task, target);
    ASSERT_NE(receiver, nullptr);

    // Bob's attempt fails and he sends his endpoints; alice's attempt fails too and she asks
    // for the relay.
    clock.Seconds(6);
    ASSERT_TRUE(PumpUntil([&] { return SenderTask() && SenderTask()->State == u"connecting"_s; }));
    clock.Seconds(6);
    ASSERT_TRUE(
        PumpUntil([&] { return alice->transfers->OpenWindows().first()->RelaySession() != nullptr; }));
    ASSERT_TRUE(PumpUntil([&] { return receiver->Mode == TfrmTransfer::ModeRelayReceive; }, 60000))
        << server->Log() << relay.Log();
    ASSERT_TRUE(PumpUntil([&] { return bob->OpenTransfers() == 0; }, 120000)) << relay.Log();
    EXPECT_EQ(test::ReadBytes(target), bytes);
    // The relay drops the sender's link as the receiver goes: that ends the send as a success
    // (at once, or a second after the sender's last frame).
    ASSERT_TRUE(PumpUntil([&] {
        clock.Advance(200);
        return SentToast(u"relayed.bin"_s);
    })) << alice->ui.toasts.join(u'\n').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return alice->OpenTransfers() == 0; }));
    EXPECT_TRUE(bob->ui.toasts.isEmpty()) << bob->ui.toasts.join(u'\n').toStdString();
}

} // namespace
} // namespace rilo

namespace rilo {
namespace {

// A receiver waits for its sender only so long: after sending its own endpoints, and while the
// relay brings the data.
class FileTransferSilenceTest : public FileTransferPeerTest {
protected:
    // Advances the clock a second at a time until bob's window has gone, at most the seconds.
    bool BobGivesUpWithin(int seconds)
    {
        for (int second = 0; second < seconds && bob->OpenTransfers() > 0; ++second) {
            clock.Second();
            PumpUntil([] { return false; }, 5);
        }
        return bob->OpenTransfers() == 0;
    }
};

TEST_F(FileTransferSilenceTest, AReceiverThatSentItsEndpointsGivesUpOnASilentSender)
{
    bob->BlockUdp();
    const QString path = Write(u"silent.bin"_s, RandomBytes(5000, 3));
    const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path);
    ASSERT_TRUE(task);
    // Alice goes away without a word: nothing of hers reaches bob any more.
    alice->session->Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return !alice->session->Active(); }));
    const QString target = bob->folder + u"/silent.bin"_s;
    ASSERT_NE(bob->Accept(task, target), nullptr);
    // Bob's own attempt fails after five seconds; he sends his endpoints and waits.
    clock.Seconds(6);
    EXPECT_EQ(bob->OpenTransfers(), 1);
    EXPECT_TRUE(BobGivesUpWithin(2 * TfrmTransfer::SenderSilenceMs / 1000 + 2));
    EXPECT_TRUE(bob->ui.toasts.contains(LangStr("Transfer", "042_msg"))) << bob->ui.toasts.join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(bob->media->Controller().TaskCount(), 0);
}

TEST_F(FileTransferSilenceTest, ARelayReceiveWhoseSenderStopsEndsWithoutThePartialFile)
{
    alice->BlockUdp();
    bob->BlockUdp();
    const QByteArray bytes = RandomBytes(512 * 1024, 5);
    const QString path = Write(u"stops.bin"_s, bytes);
    const std::shared_ptr<TVexaBaseUDPTask> task = Offer(path);
    ASSERT_TRUE(task);
    const QString target = bob->folder + u"/stops.bin"_s;
    TfrmTransfer* receiver = bob->Accept(task, target);
    ASSERT_NE(receiver, nullptr);
    clock.Seconds(6);
    ASSERT_TRUE(PumpUntil([&] { return SenderTask() && SenderTask()->State == u"connecting"_s; }));
    clock.Seconds(6);
    ASSERT_TRUE(PumpUntil([&] {
        return receiver->Mode == TfrmTransfer::ModeRelayReceive && receiver->RelayWritten + receiver->RelayBuffer.size() > 0;
    }, 60000)) << relay.Log();
    // From now on nothing of the sender's reaches bob, while his link stays up.
    ASSERT_TRUE(receiver->RelaySession() && receiver->RelaySession()->Link);
    receiver->RelaySession()->Link->OnMedia = nullptr;
    EXPECT_TRUE(BobGivesUpWithin(2 * TfrmTransfer::SenderSilenceMs / 1000 + 2));
    EXPECT_FALSE(QFile::exists(target));
    // The sender hears of it and ends too.
    ASSERT_TRUE(PumpUntil([&] {
        clock.Advance(200);
        return alice->OpenTransfers() == 0;
    }));
}

} // namespace
} // namespace rilo
