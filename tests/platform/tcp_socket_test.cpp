/*
 * Runs a socket against a small server on the loopback address and checks both the data and the
 * kind of error each failure carries. Failures arrive as ESocketError exceptions, so the tests put
 * ADD_FAILURE right after a call that must throw. Cancel is the one call made while another thread
 * is using the socket, and its effect lasts for the rest of the socket's life.
 */
#include "platform/tcp_socket.h"

#include "support/tcp_socket_test_server.h"

#include <gtest/gtest.h>

#include <future>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::TestServer;

TEST(TcpSocket, ConnectsWritesAndReadsBack)
{
    TestServer server([](int fd) {
        const QByteArray got = test::ReadUntil(fd, "\n");
        test::SendBytes(fd, "echo:" + got);
    });
    TTcpSocket socket;
    socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
    EXPECT_TRUE(socket.IsConnected());
    EXPECT_EQ(socket.LocalAddress(), u"127.0.0.1"_s);
    socket.WriteAll("hello\n");
    EXPECT_EQ(test::ReadUntil(socket, "\n", 1024), "echo:hello\n");
    // The server closes after its script: an orderly end reads as empty.
    EXPECT_TRUE(socket.ReadSome(1024).isEmpty());
    // The state is checked after the empty read because that read is how the socket learns that
    // the other side has closed.
    EXPECT_FALSE(socket.IsConnected());
}

TEST(TcpSocket, ReportsConnectFailuresByKind)
{
    struct Case {
        QString host;
        int port;
        TSocketErrorKind kind;
    };
    // A loopback port without a listener refuses at once, and names under .invalid are reserved so
    // that they do not resolve. Port 0 is no port to connect to and fits neither kind.
    const std::vector<Case> cases = {
        {u"127.0.0.1"_s, test::UnusedPort(), TSocketErrorKind::Refused},
        {u"no-such-host.invalid"_s, 80, TSocketErrorKind::NotResolved},
        {u"127.0.0.1"_s, 0, TSocketErrorKind::Other},
    };
    for (const Case& c : cases) {
        TTcpSocket socket;
        try {
            socket.Connect(c.host, c.port, 5000);
            ADD_FAILURE() << "connected to " << c.host.toStdString();
        } catch (const ESocketError& error) {
            EXPECT_EQ(error.Kind(), c.kind) << c.host.toStdString() << ": " << error.what();
        }
    }
}

TEST(TcpSocket, ConnectTimesOutWhenTheListenerTakesNoMoreConnections)
{
    // A listener whose accept queue is full drops further connection requests unanswered.
    TestServer server(std::vector<TestServer::Script>{}, 0);
    // Nothing accepts on this server, so this connection stays in the queue and takes up room
    // there.
    TTcpSocket first;
    first.Connect(u"127.0.0.1"_s, server.Port(), 5000);
    // Keeps the sockets alive, because closing one could free a place in the queue.
    std::vector<std::unique_ptr<TTcpSocket>> fillers;
    TSocketErrorKind kind = TSocketErrorKind::Other;
    // How many connections fit beyond the backlog is up to the kernel, so connections are added
    // until one times out. Four tries of 300 ms bound the wait.
    for (int i = 0; i < 4 && kind != TSocketErrorKind::TimedOut; ++i) {
        auto socket = std::make_unique<TTcpSocket>();
        try {
            socket->Connect(u"127.0.0.1"_s, server.Port(), 300);
        } catch (const ESocketError& error) {
            kind = error.Kind();
        }
        fillers.push_back(std::move(socket));
    }
    EXPECT_EQ(kind, TSocketErrorKind::TimedOut);
}

TEST(TcpSocket, CancelEndsABlockedReadAndLaterOperations)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TestServer server([released](int) { released.wait(); });
    TTcpSocket socket;
    socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
    // The read may start before or after the Cancel below; both orders must end in ClosedLocally.
    // Other is returned if the read comes back without throwing, which fails the check.
    auto reader = std::async(std::launch::async, [&] {
        try {
            socket.ReadSome(100);
        } catch (const ESocketError& error) {
            return error.Kind();
        }
        return TSocketErrorKind::Other;
    });
    socket.Cancel();
    EXPECT_EQ(reader.get(), TSocketErrorKind::ClosedLocally);
    EXPECT_FALSE(socket.IsConnected());
    try {
        socket.WriteAll("x");
        ADD_FAILURE() << "write after cancel";
    } catch (const ESocketError& error) {
        EXPECT_EQ(error.Kind(), TSocketErrorKind::ClosedLocally);
    }
    // Lets the server's script return. Until here its wait has kept the connection open and
    // silent, so only Cancel could end the read.
    release.set_value();
}

TEST(TcpSocket, CancelBeforeConnectRefusesToConnect)
{
    // A listening server rules out a refused connection as the reason for the failure.
    TestServer server([](int) {});
    TTcpSocket socket;
    socket.Cancel();
    try {
        socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
        ADD_FAILURE() << "connected after cancel";
    } catch (const ESocketError& error) {
        EXPECT_EQ(error.Kind(), TSocketErrorKind::ClosedLocally);
    }
}

} // namespace
} // namespace rilo
