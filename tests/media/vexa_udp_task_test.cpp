/*
 * Drives pairs of UDP controllers over real loopback sockets and checks how their tasks connect,
 * carry blocks, resend, time out and end, and how a controller learns its public endpoint. Blocks
 * handed to a sending task come out through the receiving task's callback into a shared list,
 * while a filter on each controller logs what arrived and can drop it. Sockets need the event loop
 * pumped, but timers follow a manual clock, so a test pumps to let datagrams travel and advances
 * the clock to make resends and timeouts due. Most transfer tests must connect the pair first,
 * which also empties the log so that counts start with the data.
 */
#include "media/vexa_udp_controller.h"

#include "support/event_loop.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ManualClock;
using test::PumpUntil;

const QString Loopback = QStringLiteral("127.0.0.1");

class FakeLink : public TUdpSessionLink {
public:
    bool Active() const override { return true; }
    QString LocalAddress() const override { return Loopback; }
    QString ServerHost() const override { return server; }
    // A loopback address other than the one the controllers bind to, so a reply from the server
    // can be told from one sent by a peer. A test may put a host name here before it builds its
    // controller.
    QString server = QStringLiteral("127.0.0.9");
};

// What a controller's socket saw, in one log shared by both ends.
struct Seen {
    // The end that received the datagram, not the one that sent it: data from A to B is logged
    // under 'B', and its acknowledgement under 'A'.
    char end;
    TUdpHeader header;
};

// Two controllers on loopback, their timers and ticks on one simulated clock; every datagram
// read passes a filter that logs it and may drop it.
class UdpTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        a = MakeController('A');
        b = MakeController('B');
        ASSERT_TRUE(a->Bound() && b->Bound());
    }

    // Each controller is given the same starting port, so the second must settle on another one.
    // Tests therefore ask Port() for the real number and never assume the default.
    std::unique_ptr<TVexaUDPController> MakeController(char end)
    {
        TUdpControllerOptions options;
        options.BindAddress = QHostAddress(Loopback);
        // Both the timers and the time readings must come from the one clock; otherwise advancing
        // it would fire timers that still read an old time.
        options.Timers = clock.Source();
        options.Now = [this] { return clock.Now(); };
        options.HostAddress = [] { return Loopback; };
        options.Session = &link;
        auto controller
            = std::make_unique<TVexaUDPController>(context, TVexaUDPController::DefaultPort, options);
        // The log entry is made before the drop decision, so a dropped datagram still counts in
        // seen. Datagrams without a decodable header pass unlogged. Returning true lets the
        // controller process the datagram.
        controller->SetReceiveFilter([this, end](const QByteArray& datagram, const QHostAddress&, quint16) {
            const auto header = DecodeUdpHeader(datagram);
            if (!header)
                return true;
            seen.push_back({ end, *header });
            return !drop || !drop(end, *header);
        });
        return controller;
    }

    static QString Endpoint(const TVexaUDPController& controller)
    {
        return Loopback + u':' + QString::number(controller.Port());
    }

    // A task at each end; A connects to B, which knows A's endpoint from the offer.
    void Connect()
    {
        // CreateTask hands out a weak handle; locking it gives the fixture a share in the task.
        // Tests about lifetime must reset that share before they can see the task freed.
        sender = a->CreateTask(guid).lock();
        receiver = b->CreateTask(guid).lock();
        receiver->OfferHosts = { Endpoint(*a) };
        receiver->OnBlock = [this](TVexaBaseUDPTask&, const QByteArray& block) { blocks.push_back(block); };
        // Records the state the task was in when it failed, which tells a failure while sending
        // from one while connecting.
        sender->OnFail = [this](TVexaBaseUDPTask& task) { failures.push_back(task.State); };
        sender->Connect({ Endpoint(*b) });
        // A failed assertion here leaves only Connect(), not the calling test, which then goes on
        // with an unconnected pair.
        ASSERT_TRUE(PumpUntil([&] { return sender->Connected && receiver->Connected; }, 5000));
        Settle(); // the rest of the connect exchange still on its way
        seen.clear();
    }

    // Waits for at least count blocks, so a surplus block goes unnoticed unless the test checks
    // the size afterwards. A count of zero is met at once.
    bool WaitForBlocks(size_t count)
    {
        return PumpUntil([&] { return blocks.size() >= count; }, 5000);
    }

    // Lets the datagrams in flight arrive.
    void Settle()
    {
        // The condition is never true, so this runs for its full 50 and the result means nothing.
        PumpUntil([] { return false; }, 50);
    }

    // Payload lengths of the data that reached one end, in order of arrival, with repeats and
    // dropped datagrams included. Sequence 0 is left out because it belongs to the connect
    // exchange.
    std::vector<quint16> DataLengths(char end) const
    {
        std::vector<quint16> lengths;
        for (const Seen& s : seen) {
            if (s.end == end && s.header.Kind == UdpKindData && s.header.Seq != 0)
                lengths.push_back(s.header.Length);
        }
        return lengths;
    }

    // Steps by 7 and wraps at a byte, so the content repeats after 256 bytes: seed 'a' gives 97,
    // 104, 111. A full 1413-byte piece ends 133 bytes into that cycle, so pieces joined in the
    // wrong order would not compare equal.
    static QByteArray Pattern(int size, char seed)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + i * 7);
        return bytes;
    }

    // The clock, link and context are declared before the controllers that use them, so they are
    // destroyed after them.
    ManualClock clock;
    FakeLink link;
    TSessionContext context;
    std::unique_ptr<TVexaUDPController> a;
    std::unique_ptr<TVexaUDPController> b;
    // Both ends create their task under this same id, which is how a datagram finds its task at
    // the other end.
    const QUuid guid = QUuid::createUuid();
    std::shared_ptr<TVexaBaseUDPTask> sender;
    std::shared_ptr<TVexaBaseUDPTask> receiver;
    std::vector<Seen> seen;
    // Returns true to discard a datagram on arrival at the given end. While it is empty, nothing
    // is dropped.
    std::function<bool(char, const TUdpHeader&)> drop;
    std::vector<QByteArray> blocks;
    std::vector<QString> failures;
};

TEST_F(UdpTaskTest, CutsABlockIntoDatagramsEachSentAfterTheLastWasAcknowledged)
{
    Connect();
    const QByteArray block = Pattern(3000, 'a');
    sender->SendBlock(block);
    ASSERT_TRUE(WaitForBlocks(1));
    EXPECT_EQ(blocks[0], block);
    // 1413 + 1413 + 174 = 3000: two full payloads and the remainder.
    EXPECT_EQ(DataLengths('B'), (std::vector<quint16> { 1413, 1413, 174 }));
    Settle();
    // Data and acknowledgements alternate, sequence by sequence.
    // (A late repeat of the connect exchange, sequence 0, may still arrive: it is no data.)
    std::vector<std::pair<char, quint32>> order;
    for (const Seen& s : seen) {
        if (s.header.Seq != 0)
            order.emplace_back(s.end, s.header.Seq);
    }
    EXPECT_EQ(order,
        (std::vector<std::pair<char, quint32>> {
            { 'B', 1 }, { 'A', 1 }, { 'B', 2 }, { 'A', 2 }, { 'B', 3 }, { 'A', 3 } }));
    // Each piece carries the size of the whole block, not its own, so even the last 174 bytes
    // announce 3000.
    for (const Seen& s : seen) {
        if (s.end == 'B' && s.header.Seq != 0) {
            EXPECT_EQ(s.header.Total, 3000u);
        }
    }
    EXPECT_EQ(sender->State, QStringLiteral("sended"));
    EXPECT_EQ(receiver->State, QStringLiteral("received"));
}

TEST_F(UdpTaskTest, QueuesBlocksGivenWhileOneIsInFlight)
{
    Connect();
    // 2000 bytes take two datagrams (1413 and 587), and the event loop does not run between the
    // two calls, so the second block is given before any acknowledgement can be read.
    const QByteArray first = Pattern(2000, 'f');
    const QByteArray second = Pattern(500, 's');
    sender->SendBlock(first);
    sender->SendBlock(second);
    ASSERT_TRUE(WaitForBlocks(2));
    EXPECT_EQ(blocks[0], first);
    EXPECT_EQ(blocks[1], second);
}

TEST_F(UdpTaskTest, RealTimeTaskReplacesTheBlockInFlight)
{
    Connect();
    // Set at both ends: the sender must give up the unfinished block, and the receiver must accept
    // the start of a new one in its place.
    sender->RealTime = true;
    receiver->RealTime = true;
    sender->SendBlock(Pattern(3000, 'f'));
    const QByteArray second = Pattern(2000, 's');
    sender->SendBlock(second);
    ASSERT_TRUE(WaitForBlocks(1));
    // Gives a wrongly kept first block time to turn up before the count is checked.
    Settle();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], second);
}

TEST_F(UdpTaskTest, ResendsALostDatagramAndIgnoresARepeat)
{
    Connect();
    int dropped = 0;
    // The counter goes up only for sequence 2 at B, so its first arrival is lost and the resend
    // gets through. The 4000 bytes travel as 1413, 1413 and 1174, so the loss falls in the middle
    // of the block.
    drop
        = [&](char end, const TUdpHeader& header) { return end == 'B' && header.Seq == 2 && dropped++ == 0; };
    const QByteArray block = Pattern(4000, 'r');
    sender->SendBlock(block);
    ASSERT_TRUE(PumpUntil([&] { return dropped == 1; }, 5000));
    Settle();
    EXPECT_TRUE(blocks.empty());
    // Without this step no resend comes due, however long the loop is pumped.
    clock.Seconds(4);
    ASSERT_TRUE(WaitForBlocks(1));
    EXPECT_EQ(blocks[0], block);
    // The acknowledgement of the resent piece sets the count back to zero, so separate losses do
    // not add up towards the failure limit.
    EXPECT_EQ(sender->ResendCount, 0);

    // The first datagram again: acknowledged with the last sequence, not gathered twice.
    Settle();
    seen.clear();
    QByteArray repeat = EncodeUdpDatagram({ guid, 1, 100, 0, UdpKindData }, Pattern(100, 'x'));
    // Handed straight to the controller, past the receive filter, so the log should hold just the
    // acknowledgement that comes back to A.
    b->ProcessDatagram(repeat, QHostAddress(Loopback), a->Port());
    Settle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].end, 'A');
    EXPECT_EQ(seen[0].header.Kind, UdpKindAck);
    EXPECT_EQ(seen[0].header.Seq, receiver->InSeq);
    EXPECT_EQ(blocks.size(), 1u);
    EXPECT_EQ(receiver->State, QStringLiteral("received"));
}

TEST_F(UdpTaskTest, ABlockTotalPastWhatTheTaskKindCarriesIsRefused)
{
    Connect();
    std::vector<QString> refused;
    receiver->OnFail = [&](TVexaBaseUDPTask& task) { refused.push_back(task.State); };
    const QByteArray payload = Pattern(UdpMaxPayload, 'h');
    // Sends through A's socket but around its task, so the datagram comes from the accepted peer
    // while its sequence and total are free to choose.
    const auto sendRaw = [&](quint32 seq, quint32 total, QByteArrayView bytes) {
        a->SendDatagram(QHostAddress(Loopback), b->Port(), EncodeUdpDatagram({ guid, seq, total, 0, UdpKindData }, bytes));
    };
    const auto acknowledged = [&](quint32 seq) {
        return std::any_of(seen.begin(), seen.end(),
            [&](const Seen& s) { return s.end == 'A' && s.header.Kind == UdpKindAck && s.header.Seq == seq; });
    };

    // A file task: a total far past a file piece fails the transfer, unacknowledged.
    EXPECT_EQ(receiver->MaxBlockTotal(), UdpMaxFileBlock);
    sendRaw(1, 0xFFFFFFFF, payload);
    ASSERT_TRUE(PumpUntil([&] { return !refused.empty(); }, 5000));
    Settle();
    EXPECT_FALSE(acknowledged(1));
    EXPECT_FALSE(receiver->Receiving);
    EXPECT_EQ(receiver->InTotal, 0);
    // The largest a file block may be is still taken.
    sendRaw(1, UdpMaxFileBlock, payload);
    ASSERT_TRUE(PumpUntil([&] { return acknowledged(1); }, 5000));
    EXPECT_TRUE(receiver->Receiving);
    EXPECT_EQ(receiver->InTotal, UdpMaxFileBlock);

    // A voice task only loses such a block; the next sound one comes through.
    receiver->RealTime = true;
    receiver->BlockLimit = UdpMaxVoiceBlock;
    refused.clear();
    seen.clear();
    // One byte over the voice limit. Sequence 2 is never taken, yet sequence 3 is accepted after
    // the gap, and it also replaces the file block left half received above.
    sendRaw(2, UdpMaxVoiceBlock + 1, payload.first(64));
    const QByteArray voice = Pattern(64, 'v');
    sendRaw(3, 64, voice);
    ASSERT_TRUE(WaitForBlocks(1));
    EXPECT_EQ(blocks.back(), voice);
    EXPECT_FALSE(acknowledged(2));
    EXPECT_TRUE(refused.empty());
}

TEST_F(UdpTaskTest, FailsAfterSixUnansweredResends)
{
    Connect();
    // B hears nothing, so it acknowledges nothing, but its log still counts each attempt.
    drop = [](char end, const TUdpHeader&) { return end == 'B'; };
    sender->SendBlock(Pattern(10, 'z'));
    ASSERT_TRUE(PumpUntil([&] { return !DataLengths('B').empty(); }, 5000));
    // Moves one second at a time and pumps in between, so each resend reaches B's log before the
    // next is due. Forty seconds is just an upper bound.
    for (int second = 0; second < 40 && failures.empty(); ++second) {
        clock.Second();
        Settle();
    }
    // The first sending and six resends.
    EXPECT_EQ(DataLengths('B').size(), 7u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], QStringLiteral("sending"));
}

TEST_F(UdpTaskTest, MovesToTheNextCandidateAndFailsWhenNoneAnswers)
{
    // Bound but never read: the port exists, so the connect attempts simply go unanswered.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress(Loopback), 0));
    const QString dead = Loopback + u':' + QString::number(silent.localPort());
    receiver = b->CreateTask(guid).lock();
    receiver->OfferHosts = { Endpoint(*a) };
    sender = a->CreateTask(guid).lock();
    sender->OnFail = [this](TVexaBaseUDPTask& task) { failures.push_back(task.State); };
    sender->Connect({ dead, Endpoint(*b) });
    Settle();
    EXPECT_FALSE(sender->Connected);
    // Time enough to give up on the first candidate. The move to index 1 is not a failure, which
    // is reported only once the list is used up.
    clock.Seconds(6);
    ASSERT_TRUE(PumpUntil([&] { return sender->Connected; }, 5000));
    EXPECT_EQ(sender->CandidateIndex, 1);
    EXPECT_TRUE(failures.empty());

    const auto lonely = a->CreateTask(QUuid::createUuid()).lock();
    // Shares the handler, so the single entry expected below also shows that the connected sender
    // did not fail in the same seven seconds.
    lonely->OnFail = sender->OnFail;
    lonely->Connect({ dead });
    clock.Seconds(7);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], QStringLiteral("connecting"));
}

TEST_F(UdpTaskTest, BeforeItConnectsATaskTakesTheConnectOfItsIdFromAnAddressItWasNotGiven)
{
    // The answering side has not announced its hosts yet: the offerer's own connect to it must
    // not wait for them.
    sender = a->CreateTask(guid).lock();
    receiver = b->CreateTask(guid).lock();
    receiver->OnBlock = [this](TVexaBaseUDPTask&, const QByteArray& block) { blocks.push_back(block); };
    // Only B's task connects. A's task has neither offered hosts nor candidates and must learn its
    // peer's address from the datagram itself.
    receiver->Connect({ Endpoint(*a) });
    ASSERT_TRUE(PumpUntil([&] { return sender->Connected && receiver->Connected; }, 5000));
    EXPECT_EQ(sender->PeerPort, b->Port());
    Settle();
    const QByteArray block = Pattern(30, 'n');
    sender->SendBlock(block);
    ASSERT_TRUE(WaitForBlocks(1));
    EXPECT_EQ(blocks[0], block);
}

TEST_F(UdpTaskTest, TakesConnectsAndDataOnlyFromThePeer)
{
    Connect();
    auto stranger = MakeController('C');
    // Knows the right id but sends from another port, so the id alone must not be enough to take
    // over a connected task.
    const auto intruder = stranger->CreateTask(guid).lock();
    intruder->Connect({ Endpoint(*b) });
    Settle();
    EXPECT_FALSE(intruder->Connected);
    EXPECT_EQ(receiver->PeerPort, a->Port());

    stranger->SendDatagram(QHostAddress(Loopback), b->Port(), EncodeUdpDatagram({ guid, 1, 3, 0, 0 }, "bad"));
    Settle();
    // Had the stranger's sequence 1 been counted, the sender's own first datagram, also sequence
    // 1, would be taken for a repeat and the block below would never arrive.
    EXPECT_EQ(receiver->InSeq, 0u);
    EXPECT_TRUE(blocks.empty());
    const QByteArray block = Pattern(20, 'g');
    sender->SendBlock(block);
    ASSERT_TRUE(WaitForBlocks(1));
    EXPECT_EQ(blocks[0], block);
}

TEST_F(UdpTaskTest, EndDeliversAnEmptyBlockAndFreesTheTask)
{
    Connect();
    // The highest 32-bit value. The next sequence wraps past 0, which the connect exchange uses,
    // and becomes 1.
    sender->OutSeq = 4294967295u;
    sender->SendBlock(Pattern(10, 'w'));
    ASSERT_TRUE(WaitForBlocks(1));
    EXPECT_EQ(DataLengths('B').size(), 1u);
    EXPECT_EQ(receiver->InSeq, 1u);

    // With the test's share given up, the task lives only as long as the controller keeps it, so
    // an expired handle shows that the end released it.
    std::weak_ptr<TVexaBaseUDPTask> handle = receiver;
    receiver.reset();
    sender->SendEnd();
    ASSERT_TRUE(WaitForBlocks(2));
    EXPECT_TRUE(blocks[1].isEmpty());
    EXPECT_TRUE(handle.expired());
    EXPECT_EQ(b->TaskCount(), 0);
    EXPECT_FALSE(b->FindTaskByGuid(guid).lock());
    // Its timers are gone with it.
    clock.Seconds(40);
}

TEST_F(UdpTaskTest, AReceiverWhosePeerFallsSilentFailsAfterThirtySecondsBeforeOrBetweenBlocks)
{
    // The two rounds differ in the state the receiver is left waiting in: "connected" with no
    // block yet, "received" after one.
    for (const int blocksFirst : { 0, 1 }) {
        SCOPED_TRACE(blocksFirst);
        blocks.clear();
        failures.clear();
        Connect();
        receiver->OnFail = [this](TVexaBaseUDPTask& task) { failures.push_back(task.State); };
        for (int i = 0; i < blocksFirst; ++i)
            sender->SendBlock(Pattern(10, 'q'));
        ASSERT_TRUE(WaitForBlocks(static_cast<size_t>(blocksFirst)));
        Settle();
        // The sender vanishes (or its end is lost): nothing more comes.
        sender->Destroy();
        sender.reset();
        // Thirty seconds of silence are still allowed; the failure comes within the next two.
        clock.Seconds(30);
        EXPECT_TRUE(failures.empty());
        clock.Seconds(2);
        EXPECT_EQ(failures, std::vector<QString> { blocksFirst ? u"received"_s : u"connected"_s });
        // Once.
        clock.Seconds(60);
        EXPECT_EQ(failures.size(), 1u);
        // Clears the id at B, since the next round creates its tasks under the same guid.
        receiver->Destroy();
        receiver.reset();
    }
}

TEST_F(UdpTaskTest, ATaskDestroyedInsideItsOwnEventStaysSafe)
{
    Connect();
    receiver->OnBlock = [this](TVexaBaseUDPTask& task, const QByteArray& block) {
        blocks.push_back(block);
        // Drops the controller's hold on the task while the task's own code is still running, so
        // something must keep it alive until the callback returns.
        task.Destroy();
    };
    bool statusAfterDestroy = false;
    // Would turn true if a status event were raised on the task after it was destroyed.
    receiver->OnStatus = [&](TVexaBaseUDPTask& task) { statusAfterDestroy = task.Destroyed(); };
    std::weak_ptr<TVexaBaseUDPTask> handle = receiver;
    receiver.reset();
    sender->SendBlock(Pattern(10, 'd'));
    ASSERT_TRUE(WaitForBlocks(1));
    EXPECT_TRUE(handle.expired());
    EXPECT_FALSE(statusAfterDestroy);
    clock.Seconds(40);
}

TEST_F(UdpTaskTest, ControllerFreesItsTasksWhenItGoes)
{
    Connect();
    std::weak_ptr<TVexaBaseUDPTask> handle = receiver;
    receiver.reset();
    b.reset();
    EXPECT_TRUE(handle.expired());
}

TEST_F(UdpTaskTest, ATaskHeldPastItsControllerDoesNothingMore)
{
    Connect();
    receiver->StopKind = QStringLiteral("filestop");
    // Starts the offer timer before the controller goes, so the test also covers a timer already
    // running at that moment.
    receiver->SetOfferTimeout(true, true);
    b.reset();
    EXPECT_TRUE(receiver->Destroyed());
    receiver->Connect({ Endpoint(*a) });
    receiver->SendBlock(Pattern(10, 'h'));
    receiver->SendEnd();
    receiver->SetOfferTimeout(true, true);
    EXPECT_FALSE(receiver->OfferTimerActive());
    // Runs the clock far ahead, so any timer that outlived the controller would fire into the task
    // still held here.
    clock.Seconds(300);
    receiver.reset();
    Settle();
    EXPECT_TRUE(DataLengths('A').empty());
}

TEST_F(UdpTaskTest, PortSearchStopsAtTheLastPort)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress(Loopback), 65535));
    TUdpControllerOptions options;
    options.BindAddress = QHostAddress(Loopback);
    options.Timers = clock.Source();
    options.Session = &link;
    // The search starts at the last port and finds it held. It must stop there: going on to 0
    // would let the system pick an arbitrary port.
    TVexaUDPController last(context, 65535, options);
    EXPECT_FALSE(last.Bound());
    EXPECT_EQ(last.Port(), 0);

    TVexaUDPController next(context, 65534, options);
    // Another program may hold 65534, so an unbound controller is accepted here too.
    if (next.Bound()) {
        EXPECT_EQ(next.Port(), 65534);
    }
}

TEST_F(UdpTaskTest, AServerNameIsLookedUpInTheBackgroundAndTheProbeFollowsTheAnswer)
{
    QUdpSocket probeServer;
    ASSERT_TRUE(probeServer.bind(QHostAddress(Loopback), 0));
    FakeLink named;
    named.server = QStringLiteral("localhost");
    TUdpControllerOptions options;
    options.BindAddress = QHostAddress(Loopback);
    options.Timers = clock.Source();
    options.Now = [this] { return clock.Now(); };
    options.HostAddress = [] { return Loopback; };
    options.Session = &named;
    // Sends the probe to the test's own socket in place of the fixed probe port.
    options.ProbePort = probeServer.localPort();
    TVexaUDPController controller(context, TVexaUDPController::DefaultPort, options);
    ASSERT_TRUE(controller.Bound());

    EXPECT_EQ(controller.GetLocalEndpoints(), QStringList { Endpoint(controller) });
    // The call did not wait for the name: no probe could go yet (loopback would hold it by now).
    EXPECT_TRUE(controller.ProbeOutstanding);
    // Checked before the event loop runs again, since pumping would let the lookup finish and the
    // probe go out.
    EXPECT_FALSE(probeServer.hasPendingDatagrams());
    ASSERT_TRUE(PumpUntil([&] { return probeServer.hasPendingDatagrams(); }, 5000));
    QByteArray probe(static_cast<int>(probeServer.pendingDatagramSize()), '\0');
    QHostAddress from;
    quint16 fromPort = 0;
    probeServer.readDatagram(probe.data(), probe.size(), &from, &fromPort);
    EXPECT_EQ(probe, QByteArray("QUVO GET UDP INFO"));
    EXPECT_EQ(fromPort, controller.Port());
    // The answer is taken from the address the name was found at.
    controller.ProcessDatagram("203.0.113.5:5000", QHostAddress(Loopback), probeServer.localPort());
    EXPECT_TRUE(controller.PublicKnown);
}

TEST_F(UdpTaskTest, TakesAProbeReplyOnlyFromTheServersProbePort)
{
    const QHostAddress server(link.server);
    const QHostAddress other(QStringLiteral("127.0.0.8"));
    // Right text from the wrong host, then from the right host but the wrong port; both must be
    // ignored.
    a->ProcessDatagram("198.51.100.7:4000", other, TVexaUDPController::ProbePort);
    a->ProcessDatagram("198.51.100.7:4000", server, 6689);
    // In turn: no port, an empty port, a port above 65535, three address parts, a name instead of
    // an address, and a letter in the port.
    for (const char* malformed : { "198.51.100.7", "198.51.100.7:", "198.51.100.7:70000", "198.51.100:4000",
             "host:4000", "198.51.100.7:4x" })
        a->ProcessDatagram(malformed, server, TVexaUDPController::ProbePort);
    EXPECT_FALSE(a->PublicKnown);
    EXPECT_EQ(a->GetLocalEndpoints(), QStringList { Endpoint(*a) });
    EXPECT_TRUE(a->ProbeOutstanding);

    a->ProcessDatagram("203.0.113.5:5000", server, TVexaUDPController::ProbePort);
    EXPECT_TRUE(a->PublicKnown);
    EXPECT_FALSE(a->ProbeOutstanding);
    EXPECT_EQ(a->ProbeAddress, link.server);
    EXPECT_EQ(a->GetLocalEndpoints(), (QStringList { Endpoint(*a), QStringLiteral("203.0.113.5:5000") }));

    // When the server sees the same endpoint as the local one, the list names it once.
    a->ProcessDatagram(Endpoint(*a).toLatin1(), server, TVexaUDPController::ProbePort);
    EXPECT_EQ(a->GetLocalEndpoints(), QStringList { Endpoint(*a) });
}

TEST_F(UdpTaskTest, AnUnansweredProbeForgetsThePublicEndpoint)
{
    a->ProcessDatagram("203.0.113.5:5000", QHostAddress(link.server), TVexaUDPController::ProbePort);
    ASSERT_TRUE(a->PublicKnown);
    // After 31 seconds a new probe is waiting for its answer, and the old endpoint is kept
    // meanwhile. It is forgotten by 61 seconds, when that probe has gone unanswered.
    clock.Seconds(31);
    EXPECT_TRUE(a->ProbeOutstanding);
    EXPECT_TRUE(a->PublicKnown);
    clock.Seconds(30);
    EXPECT_FALSE(a->PublicKnown);
}

} // namespace
} // namespace rilo
