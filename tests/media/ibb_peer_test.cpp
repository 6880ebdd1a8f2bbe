// In-band bytestream requests of a real slixmpp peer through the test Prosody: a pushed file is
// received byte for byte into the transfer window's target once accepted; a request for a
// shared file is refused and nothing of the user's files goes out; the share list is only
// acknowledged; broken block counts end the receive as failed.

#include "media/ibb_controller.h"
#include "media/ibb_receive.h"
#include "media/media_services.h"

#include "core/jabber_session.h"
#include "core/responders.h"
#include "text/language_strings.h"

#include "slix_client.h"

#include "support/loopback_udp.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <zlib.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::SlixClient;
using test::PumpUntil;
using test::Q;

// A transfer window that receives in-band into its target, recording what it shows.
class RecordingWindow : public TIbbTransferWindow, public TIbbReceiveView {
public:
    RecordingWindow(TJabberIBBController& controller, QString target)
        : controller_(controller)
        , target_(std::move(target))
    {
    }

    void ReceiveInBand(const TIbbPushRequest& pushed, TJITRcvFile& task, bool reused) override
    {
        request = pushed;
        receiver = std::make_unique<TIbbFileReceiver>(*this, pushed.FileName);
        task.OnPacket = [this](TXMLTag& iq) { receiver->IbbPacketReceived(iq); };
        if (reused)
            Accept();
    }
    // The user's OK.
    void Accept()
    {
        if (TJabberIBBTask* task = controller_.Find(request.Sid))
            controller_.SendIbbAccept(*task, request.RequestId);
    }

    QString ReceiveTarget() override { return target_; }
    void ShowProgress(int bar, int) override { progress << bar; }
    void ShowStatus(const QString& text) override { statuses << text; }
    void Toast(const QString& text) override { toasts << text; }
    void LogTransferEvent(const QString& text) override { events << text; }
    void ReceiveComplete() override { complete = true; }
    void CloseWindow() override { closed = true; }

    TIbbPushRequest request;
    std::unique_ptr<TIbbFileReceiver> receiver;
    QList<int> progress;
    QStringList statuses;
    QStringList toasts;
    QStringList events;
    bool complete = false;
    bool closed = false;

private:
    TJabberIBBController& controller_;
    QString target_;
};

class RecordingWindows : public TIbbTransferWindows {
public:
    RecordingWindows(TJabberIBBController*& controller, QString folder)
        : controller_(controller)
        , folder_(std::move(folder))
    {
    }
    TIbbTransferWindow* FindTransferWindow(const QUuid& guid) override
    {
        const auto it = running.find(guid);
        return it == running.end() ? nullptr : it->second;
    }
    TIbbTransferWindow* CreateInBandWindow() override
    {
        windows.push_back(std::make_unique<RecordingWindow>(
            *controller_, folder_ + QStringLiteral("/received%1.bin").arg(windows.size())));
        return windows.back().get();
    }
    RecordingWindow* Last() const { return windows.empty() ? nullptr : windows.back().get(); }

    std::vector<std::unique_ptr<RecordingWindow>> windows;
    std::map<QUuid, RecordingWindow*> running;

private:
    TJabberIBBController*& controller_;
    QString folder_;
};

struct IbbClient : test::ProsodyClient {
    IbbClient(const QString& folder, const peers::ProsodyServer& server, const QString& user,
        test::ManualClock& clock)
        : ProsodyClient(folder, server, user, QStringLiteral("pw"))
        , windows(controllerRef, folder)
    {
        media = std::make_unique<TClientMedia>(
            context, TVexaUDPController::DefaultPort, relays, test::LoopbackUdpOptions(clock));
        ibb = std::make_unique<TJabberIBBController>(context, &media->Controller(), &windows);
        controllerRef = ibb.get();
        static_cast<TClientMediaServices&>(media->Services()).OnIbbPacket
            = [this](TXMLTag& iq) { ibb->HandleIbbPacket(iq); };
        CreateResponders(*session, responders);
    }
    bool End() override
    {
        DestroyResponders(responders);
        windows.windows.clear();
        ibb.reset();
        media.reset();
        return ProsodyClient::End();
    }

    TNoRelayWindows relays;
    TJabberIBBController* controllerRef = nullptr;
    RecordingWindows windows;
    std::unique_ptr<TClientMedia> media;
    std::unique_ptr<TJabberIBBController> ibb;
    std::unique_ptr<TResponders> responders;
};

// The file as a sender writes it: one deflate stream over blocks of up to 4,096 bytes, each
// block flushed, the last one finishing the stream; one data packet per block.
std::vector<std::string> DeflatedBlocks(const QByteArray& file, int blocks)
{
    z_stream zip {};
    deflateInit(&zip, Z_DEFAULT_COMPRESSION);
    std::vector<std::string> out;
    const qsizetype step = blocks > 0 ? (file.size() + blocks - 1) / std::max(1, blocks) : 0;
    for (int i = 0; i < blocks; ++i) {
        QByteArray input = file.mid(i * step, step);
        const bool last = i + 1 == blocks;
        zip.next_in = reinterpret_cast<Bytef*>(input.data());
        zip.avail_in = static_cast<uInt>(input.size());
        QByteArray produced;
        int result = Z_OK;
        do {
            char buffer[8192];
            zip.next_out = reinterpret_cast<Bytef*>(buffer);
            zip.avail_out = sizeof buffer;
            result = deflate(&zip, last ? Z_FINISH : Z_PARTIAL_FLUSH);
            produced.append(buffer, sizeof buffer - zip.avail_out);
        } while (zip.avail_out == 0 || (last && result != Z_STREAM_END));
        out.push_back(produced.toBase64().toStdString());
    }
    deflateEnd(&zip);
    return out;
}

class IbbPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        server.emplace();
        for (const char* user : { "alice", "bob" })
            server->AddAccount(user, "pw");
        alice = &AddClient<IbbClient>(*server, QStringLiteral("alice"), clock);
        ASSERT_TRUE(alice->LogIn()) << alice->Events();
        // The peer is an independent client.
        bob.emplace(*server, "bob", "pw");
        aliceJid = alice->session->GetFullJid().toStdString();
    }

    std::string Query(const std::string& sid, const std::string& attributes, const std::string& children)
    {
        return "<query xmlns='http://jabber.org/protocol/ibb' sid='" + sid + "'" + attributes + ">" + children
            + "</query>";
    }
    void Set(const std::string& id, const std::string& query)
    {
        bob->Send("<iq type='set' to='" + aliceJid + "' id='" + id + "'>" + query + "</iq>");
    }
    // Bob pushes a file of that name: the request, then (after the answer) its data packets.
    void Push(const std::string& sid, const std::string& name)
    {
        Set("push-" + sid,
            Query(sid, "", "<taskinfo tasktype='sendfile'><filename>" + name + "</filename></taskinfo>"));
    }
    void SendData(const std::string& sid, const std::vector<std::string>& blocks, int total)
    {
        for (size_t i = 0; i < blocks.size(); ++i) {
            const bool last = i + 1 == blocks.size();
            Set("d" + std::to_string(i),
                Query(sid, " seq='" + std::to_string(i) + "' totalseq='" + std::to_string(total) + "'",
                    "<data>" + blocks[i] + "</data>" + (last ? "<close/>" : "")));
        }
    }
    std::optional<peers::SlixStanza> Answer(const std::string& id)
    {
        return bob->Find([&](const peers::SlixStanza& s) { return s.name == "iq" && s.id == id; });
    }

    test::ManualClock clock;
    std::optional<peers::ProsodyServer> server;
    IbbClient* alice = nullptr;
    std::optional<SlixClient> bob;
    std::string aliceJid;
};

TEST_F(IbbPeerTest, APushedFileIsReceivedByteForByteOnceTheUserAccepts)
{
    QByteArray file(150000, '\0');
    for (qsizetype i = 0; i < file.size(); ++i)
        file[i] = char(QRandomGenerator::global()->bounded(i % 3 == 0 ? 256 : 8));
    Push("s1", "photo.jpg");
    ASSERT_TRUE(PumpUntil([&] { return alice->windows.Last() != nullptr; }));
    RecordingWindow& window = *alice->windows.Last();
    EXPECT_EQ(window.request.FileName, QStringLiteral("photo.jpg"));
    EXPECT_EQ(window.request.From, Q(bob->FullJid()));
    EXPECT_EQ(window.request.DisplayName, Q(server->Jid("bob")));
    // Nothing is answered before the user's OK.
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(Answer("push-s1"));
    window.Accept();
    ASSERT_TRUE(PumpUntil([&] { return Answer("push-s1").has_value(); }));
    EXPECT_EQ(Answer("push-s1")->type, "result");
    EXPECT_TRUE(Answer("push-s1")->Contains("sid=\"s1\""));

    // Blocks of 4,096 bytes at most, so that no packet inflates past a block.
    const int blocks = static_cast<int>((file.size() + 3071) / 3072);
    SendData("s1", DeflatedBlocks(file, blocks), blocks);
    ASSERT_TRUE(PumpUntil([&] { return window.closed; }));
    EXPECT_TRUE(window.complete);
    EXPECT_TRUE(window.toasts.contains(LangStr("Transfer", "070_msg")));
    ASSERT_EQ(window.events.size(), 1);
    EXPECT_TRUE(window.events[0].contains(QStringLiteral("photo.jpg")));
    QFile received(window.ReceiveTarget());
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_TRUE(received.readAll() == file) << "the file arrived changed";
    EXPECT_EQ(alice->ibb->Count(), 0);
}

TEST_F(IbbPeerTest, APushContinuingAnAcceptedUdpReceiveGoesToItsWindowAndIsAcceptedAtOnce)
{
    const QUuid task = QUuid::createUuid();
    RecordingWindow running(*alice->ibb, dir.filePath(u"running.bin"_s));
    alice->windows.running[task] = &running;
    const std::string sid = task.toString(QUuid::WithBraces).toUpper().toStdString();
    Push(sid, "movie.avi");
    ASSERT_TRUE(PumpUntil([&] { return Answer("push-" + sid).has_value(); }));
    EXPECT_EQ(Answer("push-" + sid)->type, "result");
    EXPECT_TRUE(alice->windows.windows.empty());
    EXPECT_EQ(running.request.FileName, u"movie.avi"_s);
    const QByteArray file("a short file that continues in-band");
    SendData(sid, DeflatedBlocks(file, 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return running.closed; }));
    EXPECT_TRUE(running.complete);
    QFile received(running.ReceiveTarget());
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), file);
}

TEST_F(IbbPeerTest, APacketThatInflatesPastOneBlockIsWrittenWhole)
{
    // One packet carries 40,000 bytes of a very compressible file.
    QByteArray file(40000, 'a');
    for (qsizetype i = 0; i < file.size(); i += 97)
        file[i] = 'b';
    Push("s2", "notes.txt");
    ASSERT_TRUE(PumpUntil([&] { return alice->windows.Last() != nullptr; }));
    alice->windows.Last()->Accept();
    SendData("s2", DeflatedBlocks(file, 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return alice->windows.Last()->closed; }));
    EXPECT_TRUE(alice->windows.Last()->complete);
    QFile received(alice->windows.Last()->ReceiveTarget());
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll().size(), file.size());
}

TEST_F(IbbPeerTest, BrokenBlockCountsAndEarlyClosesEndTheReceiveWithoutAFile)
{
    struct Case {
        const char* name;
        int total;
        int blocks;
        bool failed; // else: cancelled by the peer
    };
    const Case cases[] = {
        { "a total of 0", 0, 1, true },
        { "a sequence beyond the total", 1, 3, true },
        { "a close before the last block", 4, 2, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sid = "bad" + std::to_string(n++);
        Push(sid, "x.bin");
        ASSERT_TRUE(PumpUntil([&] { return alice->windows.windows.size() == size_t(n); }));
        RecordingWindow& window = *alice->windows.Last();
        window.Accept();
        SendData(sid, DeflatedBlocks(QByteArray(9000, 'z'), c.blocks), c.total);
        ASSERT_TRUE(PumpUntil([&] { return window.closed; }));
        EXPECT_FALSE(window.complete);
        EXPECT_FALSE(QFile::exists(window.ReceiveTarget()));
        EXPECT_TRUE(window.toasts.contains(
            c.failed ? LangStr("Transfer", "042_msg") : LangStr("Transfer", "046_msg")))
            << window.toasts.join(u',').toStdString();
    }
}

TEST_F(IbbPeerTest, ASharedFileRequestIsRefusedAndTheShareListOnlyAcknowledged)
{
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private words");
    secret.close();
    const size_t mark = bob->Mark();
    Set("get1",
        Query("g1", "",
            "<taskinfo tasktype='getsharefile'><filename>" + secret.fileName().toStdString()
                + "</filename></taskinfo>"));
    ASSERT_TRUE(PumpUntil([&] { return Answer("get1").has_value(); }));
    EXPECT_EQ(Answer("get1")->type, "error");
    EXPECT_TRUE(Answer("get1")->Contains(LangStr("Transfer", "015_msg").toStdString()));

    Set("list1", Query("l1", "", "<taskinfo tasktype='getsharelist'/>"));
    ASSERT_TRUE(PumpUntil([&] { return Answer("list1").has_value(); }));
    EXPECT_EQ(Answer("list1")->type, "result");
    // Nothing else came: no data of any file, no list.
    PumpUntil([] { return false; }, 300);
    for (const auto& stanza : bob->Stanzas()) {
        if (stanza.index >= mark) {
            EXPECT_FALSE(stanza.Contains("<data")) << stanza.xml;
        }
    }
    EXPECT_EQ(alice->ibb->Count(), 0);

    // A request of a kind this client does not know creates nothing.
    Set("odd1", Query("o1", "", "<taskinfo tasktype='sendlist'/>"));
    Set("bare0", Query("b0", "", ""));
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == 1; }));
    EXPECT_TRUE(alice->ibb->Find(u"b0"_s));
    // An error for a stream ends it.
    bob->Send("<iq type='error' to='" + aliceJid + "' id='e1'>" + Query("b0", "", "") + "</iq>");
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == 0; }));

    // A bare stream is tracked until its peer closes it (its id is read without regard to case).
    Set("bare1", Query("b1", "", ""));
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == 1; }));
    // Another contact cannot close it.
    server->AddAccount("carol", "pw");
    SlixClient carol(*server, "carol", "pw");
    carol.Send("<iq type='set' to='" + aliceJid + "' id='c1'>" + Query("b1", "", "<close/>") + "</iq>");
    Set("list3", Query("l3", "", "<taskinfo tasktype='getsharelist'/>"));
    ASSERT_TRUE(PumpUntil([&] { return Answer("list3").has_value(); }));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(alice->ibb->Count(), 1);
    Set("bare2", Query("B1", "", "<close/>"));
    ASSERT_TRUE(PumpUntil([&] { return alice->ibb->Count() == 0; }));
}

} // namespace
} // namespace rilo
