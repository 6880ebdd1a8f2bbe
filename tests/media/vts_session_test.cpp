/*
 * Runs a TVTSSession against small TCP servers on the local machine and checks what it reports
 * through its handlers. The fixture records every event, signal, media payload and disconnect, and
 * the link takes its time from a manual clock, so idle and stall limits pass only when a test
 * advances it. Network results need the event loop, so the tests pump it until a recorded value
 * changes. A server handler often waits for one byte from the client, which fixes the order of the
 * two sides. The stall tests use a server that never reads.
 */
#include "media/vts_session.h"

#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/send_until_stalled.h"
#include "support/tcp_socket_test_server.h"

#include <gtest/gtest.h>

#include <QList>

#include <atomic>
#include <vector>
#include <stdexcept>

namespace rilo {
namespace {

using test::PumpUntil;
using test::ReadBytes;
using test::SendBytes;
using test::TestServer;

// The first argument is the payload length; with 0 the header is the whole frame.
const QByteArray SignalFrame = PackVtsHeader(0, 0, 1, VtsKindSignal, 0);

// A link with its events recorded.
class VtsSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        link = std::make_unique<TVTSSession>(clock.Source());
        link->OnEvent = [this](int code) { events.append(code); };
        link->OnSignal = [this](const TVtsHeader&) { ++signalCount; };
        link->OnMedia = [this](const QByteArray& payload) { media.append(payload); };
        link->OnDisconnected = [this] { ++disconnects; };
    }

    // Declared before link and so destroyed after it, because the link is built on this clock's
    // time source.
    test::ManualClock clock;
    std::unique_ptr<TVTSSession> link;
    QList<int> events;
    QList<QByteArray> media;
    int signalCount = 0;
    int disconnects = 0;
};

TEST_F(VtsSessionTest, DeliversAFrameSplitOverTwoReadsWhole)
{
    TestServer server([](int fd) {
        // Both frames form one run of bytes that is cut after 7, so the link has to keep what the
        // first read brought and join the second read to it.
        const QByteArray frames = SignalFrame + VtsMediaFrame("split payload");
        SendBytes(fd, frames.left(7));
        // The rest only once the client asks: the first read cannot have it.
        ReadBytes(fd, 1);
        SendBytes(fd, frames.mid(7));
        // Keeps the connection up while the test checks the frames. The second byte from the
        // client lets the handler return, and the disconnect the test waits for follows.
        ReadBytes(fd, 1);
    });
    ASSERT_TRUE(link->Connect(QStringLiteral("127.0.0.1"), server.Port()));
    EXPECT_TRUE(link->Linked());
    // Not a frame, just the single byte that the server's ReadBytes is waiting for.
    link->Send("!");
    ASSERT_TRUE(PumpUntil([&] { return media.size() == 1; }));
    EXPECT_EQ(signalCount, 1);
    EXPECT_EQ(media.first(), QByteArray("split payload"));
    link->Send("!");
    ASSERT_TRUE(PumpUntil([&] { return disconnects == 1; }));
    EXPECT_FALSE(link->IsConnected());
    EXPECT_FALSE(link->Linked());
}

TEST_F(VtsSessionTest, ReportsIdleEveryIntervalUntilASignalArrives)
{
    // The signal is held back until the client sends a byte, so it cannot arrive while the idle
    // reports are still being counted.
    TestServer server([&](int fd) {
        ReadBytes(fd, 1);
        SendBytes(fd, SignalFrame);
        ReadBytes(fd, 1);
    });
    ASSERT_TRUE(link->Connect(QStringLiteral("127.0.0.1"), server.Port()));
    // One millisecond short of the interval reports nothing, the next one gives the first report,
    // and a further whole interval gives the second.
    clock.Advance(TVTSSession::IdleIntervalMs - 1);
    EXPECT_TRUE(events.isEmpty());
    clock.Advance(1);
    clock.Advance(TVTSSession::IdleIntervalMs);
    EXPECT_EQ(events, (QList<int> { VtsIdle, VtsIdle }));

    link->Send("!");
    ASSERT_TRUE(PumpUntil([&] { return signalCount == 1; }));
    // Three more intervals would add three reports if the signal had not stopped them; the list
    // stays at two.
    clock.Advance(3 * TVTSSession::IdleIntervalMs);
    EXPECT_EQ(events, (QList<int> { VtsIdle, VtsIdle }));
}

TEST_F(VtsSessionTest, AFrameLongerThanTheCapEndsTheLink)
{
    TestServer server([](int fd) {
        // The good frame in front shows that what came before the bad header is still delivered.
        // The header asks for one byte more than the cap, the smallest length that must be
        // refused.
        SendBytes(fd, VtsMediaFrame("fine") + PackVtsHeader(VtsMaxPayload + 1, 0, 1, VtsKindMedia, 0));
        SendBytes(fd, QByteArray(VtsMaxPayload + 1, 'x'));
        // Holds the connection open: only the client may end it.
        ReadBytes(fd, 1);
    });
    ASSERT_TRUE(link->Connect(QStringLiteral("127.0.0.1"), server.Port()));
    ASSERT_TRUE(PumpUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(media, (QList<QByteArray> { "fine" }));
    EXPECT_FALSE(link->IsConnected());
}

TEST_F(VtsSessionTest, AHandlerThatThrowsIsLoggedAndLaterFramesStillArrive)
{
    TestServer server([](int fd) {
        SendBytes(fd, VtsMediaFrame("first") + VtsMediaFrame("second"));
        ReadBytes(fd, 1);
    });
    link->OnMedia = [this](const QByteArray& payload) {
        media.append(payload);
        // The payload is recorded before the throw, so the size is 1 for the first frame only and
        // the second one passes through normally.
        if (media.size() == 1)
            throw std::runtime_error("handler failed");
    };
    ASSERT_TRUE(link->Connect(QStringLiteral("127.0.0.1"), server.Port()));
    ASSERT_TRUE(PumpUntil([&] { return media.size() == 2; }));
    EXPECT_EQ(media.last(), QByteArray("second"));
    EXPECT_TRUE(link->IsConnected());
}

TEST_F(VtsSessionTest, AnUnreachableRelayRaisesConnectFailed)
{
    // Connect gives its result directly: the event is already recorded here although the event
    // loop has not been pumped.
    EXPECT_FALSE(link->Connect(QStringLiteral("127.0.0.1"), test::UnusedPort()));
    EXPECT_EQ(events, (QList<int> { VtsConnectFailed }));
    EXPECT_FALSE(link->Linked());
    EXPECT_FALSE(link->IsConnected());
    // No idle reports for a link that never connected.
    clock.Advance(TVTSSession::IdleIntervalMs);
    EXPECT_EQ(events.size(), 1);
}

TEST_F(VtsSessionTest, ConnectFirstTriesTheRelaysInOrderWithoutHoldingTheGuiThread)
{
    TestServer server([&](int fd) {
        test::SendBytes(fd, SignalFrame);
        test::ReadAll(fd);
    });
    int connects = 0;
    link->OnConnected = [&] { ++connects; };
    std::vector<int> outcomes;
    // The outcome handler gets the position in this list, so 1 stands for the second relay, the
    // one with a server behind it.
    link->ConnectFirst({ { QStringLiteral("127.0.0.1"), test::UnusedPort() }, { QStringLiteral("127.0.0.1"), server.Port() } },
        [&](int index) { outcomes.push_back(index); });
    // The call returned before any outcome: that comes through the GUI thread's event loop.
    EXPECT_TRUE(link->Connecting());
    EXPECT_FALSE(link->IsConnected());
    EXPECT_TRUE(outcomes.empty());
    // Waiting for the signal as well shows that frames are read from the connection that won, not
    // just that it was made.
    ASSERT_TRUE(PumpUntil([&] { return !outcomes.empty() && signalCount == 1; }));
    EXPECT_EQ(outcomes, std::vector<int> { 1 });
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(events.isEmpty()); // the first relay's failure alone is no failure
    EXPECT_TRUE(link->IsConnected());
    EXPECT_EQ(link->Port(), server.Port());
    // Ends the stream, so that the server's ReadAll can return.
    link->Disconnect();
}

TEST_F(VtsSessionTest, ConnectFirstReportsOnceWhenNoRelayAnswersAndADisconnectDropsTheAttempt)
{
    std::vector<int> outcomes;
    link->ConnectFirst({ { QStringLiteral("127.0.0.1"), test::UnusedPort() }, { QStringLiteral("127.0.0.1"), test::UnusedPort() } },
        [&](int index) { outcomes.push_back(index); });
    ASSERT_TRUE(PumpUntil([&] { return !outcomes.empty(); }));
    // -1 means that no relay answered. Two relays failed, yet there is one outcome and one event
    // for the whole attempt.
    EXPECT_EQ(outcomes, std::vector<int> { -1 });
    EXPECT_EQ(events, (QList<int> { VtsConnectFailed }));
    EXPECT_FALSE(link->Connecting());

    // Given up while it connects: nothing follows.
    outcomes.clear();
    events.clear();
    TestServer server([&](int fd) { test::ReadAll(fd); });
    link->ConnectFirst({ { QStringLiteral("127.0.0.1"), server.Port() } }, [&](int index) { outcomes.push_back(index); });
    link->Disconnect();
    EXPECT_FALSE(link->Connecting());
    // The condition never holds, so this runs the event loop for the full time given and a late
    // outcome would have its chance to show.
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(link->IsConnected());
}

TEST_F(VtsSessionTest, SendsFramesInOrderAndDisconnectEndsTheConnection)
{
    QByteArray received;
    // Set after received is filled and checked before the test reads received, so the bytes are
    // complete by then. Both are declared before the server because its handler writes to them.
    std::atomic<bool> closed { false };
    TestServer server([&](int fd) {
        received = test::ReadAll(fd);
        closed = true;
    });
    ASSERT_TRUE(link->Connect(QStringLiteral("127.0.0.1"), server.Port()));
    const QByteArray registration
        = VtsRegistrationFrame(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    link->Send(registration);
    link->Send(VtsMediaFrame("abc"));
    // Follows the sends directly, so frames accepted before the disconnect must still reach the
    // relay.
    link->Disconnect();
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(link->Linked());
    // A second disconnect and sending afterwards do nothing.
    link->Disconnect();
    link->Send(VtsMediaFrame("late"));
    EXPECT_EQ(disconnects, 1);
    // The relay must get both frames and the end of the stream even when the link object itself is
    // gone.
    link.reset();
    ASSERT_TRUE(PumpUntil([&] { return closed.load(); }));
    EXPECT_EQ(received, registration + VtsMediaFrame("abc"));
}

// A relay that accepts and never reads: sending never holds the GUI thread, and the link ends
// once the relay has taken nothing for the stall limit, or once too much waits.
class VtsSessionStallTest : public VtsSessionTest {
protected:
    void FillTheRelay()
    {
        ASSERT_TRUE(link->Connect(QStringLiteral("127.0.0.1"), server.Port()));
        // Reaching the stall must not end the link by itself; the tests that call this start from
        // a link that is connected but can send no more.
        ASSERT_TRUE(test::SendUntilStalled({ [&] { link->Send(chunk); }, [&] { return link->SendStalled(); },
            [&] { return link->PendingSend(); } }));
        EXPECT_TRUE(link->IsConnected());
    }

    // Eight frames of the largest payload in one piece, so the buffers between the two sides fill
    // after few sends.
    const QByteArray chunk = VtsMediaFrame(QByteArray(VtsMaxPayload, 'v')).repeated(8);
    TestServer server { test::HoldWithoutReading };
};

TEST_F(VtsSessionStallTest, ARelayThatTakesNothingEndsTheLinkAfterTheStallLimit)
{
    FillTheRelay();
    // Voice goes on being sent meanwhile; every send returns at once.
    for (int block = 0; block < 10; ++block)
        link->Send(VtsMediaFrame(QByteArray(64, 'b')));
    EXPECT_GT(link->PendingSend(), 0);
    // One tick of the watch is not enough: the bytes must wait at two in a row.
    clock.Advance(TVTSSession::SendStallLimitMs);
    EXPECT_TRUE(link->IsConnected());
    // The relay's kernel may still take a little now and then: the link ends at the first two
    // ticks that find the same bytes waiting.
    for (int tick = 0; tick < 10 && link->IsConnected(); ++tick) {
        clock.Advance(TVTSSession::SendStallLimitMs);
        // Between ticks the event loop runs, so bytes that the relay's kernel has room for can
        // leave before the next tick looks.
        PumpUntil([] { return false; }, 10);
    }
    EXPECT_FALSE(link->IsConnected());
    ASSERT_TRUE(PumpUntil([&] { return disconnects == 1; }));
    EXPECT_FALSE(link->Linked());
    EXPECT_EQ(link->PendingSend(), 0);
}

TEST_F(VtsSessionStallTest, MoreWaitingThanTheBoundEndsTheLinkAtOnce)
{
    FillTheRelay();
    // The clock stands still here, so only the amount waiting can end the link, not the stall
    // limit. The count of 4096 makes a missing bound fail the test instead of looping for ever.
    for (int sends = 0; sends < 4096 && link->IsConnected(); ++sends)
        link->Send(chunk);
    EXPECT_FALSE(link->IsConnected());
    ASSERT_TRUE(PumpUntil([&] { return disconnects == 1; }));
    // The end is told through OnDisconnected alone, with no event code.
    EXPECT_TRUE(events.isEmpty());
}

} // namespace
} // namespace rilo
