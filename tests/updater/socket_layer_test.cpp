/*
 * Exercises the socket layer from the bottom up: buffered reading through a ring, timeouts and
 * error codes, the bytes of proxy requests and replies, and finally whole proxy handshakes. The
 * lower tests use a connected pair of local sockets, with the test playing the peer by writing or
 * closing its end. The handshake tests connect over loopback to a server that follows a script of
 * expected bytes and answers. Failures are checked both by return value and by the last error,
 * which is kept per thread.
 */
#include "updater/socket_layer.h"

#include "support/tcp_socket_test_server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace rilo::updater;
using namespace rilo::test;

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Two connected sockets: the layer reads from First, the test writes to Second.
class SocketPair {
public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
    // The second descriptor is skipped once CloseSecond has set it to -1. Closing the old number
    // again could hit an unrelated descriptor that has since reused it.
    ~SocketPair()
    {
        ::close(fds_[0]);
        if (fds_[1] >= 0)
            ::close(fds_[1]);
    }
    int First() const { return fds_[0]; }
    int Second() const { return fds_[1]; }
    void Write(const QByteArray& bytes) { SendBytes(fds_[1], bytes); }
    void CloseSecond()
    {
        ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = { -1, -1 };
};

// The return value, the state and the text of one line read. The tests below see state 0 for a
// complete line, 1 for one cut at the buffer's end and -1 for a failed read.
struct LineRead {
    int result;
    int state;
    QByteArray text;
};

// The buffer has at least one byte even for length 0, and is filled with 'x' so that it holds no
// terminator of its own. The text is therefore only taken when length leaves room for the
// terminator that the call writes.
LineRead ReadLine(SockReader& reader, int length)
{
    std::vector<char> buffer(static_cast<size_t>(std::max(length, 1)), 'x');
    LineRead read {};
    read.result = SockReadLine(reader, buffer.data(), length, read.state, 1000);
    read.text = length > 0 ? QByteArray(buffer.data()) : QByteArray();
    return read;
}

TEST(SockReader, ReadsLinesDroppingTheLineEnd)
{
    SocketPair pair;
    // Splits into four lines: "abc", "x", "y\rz" and an empty one. A carriage return is dropped
    // only directly before the line feed, so the one inside the third line stays.
    pair.Write("abc\r\nx\ny\rz\n\n");
    auto reader = SockReaderCreate(pair.First(), 64);
    for (const QByteArray& expected :
        { QByteArray("abc"), QByteArray("x"), QByteArray("y\rz"), QByteArray() }) {
        const LineRead line = ReadLine(*reader, 1025);
        EXPECT_EQ(line.result, 0);
        EXPECT_EQ(line.state, 0);
        EXPECT_EQ(line.text, expected);
    }
}

TEST(SockReader, CutsALongLineAndContinuesWithItsRest)
{
    SocketPair pair;
    const QByteArray longLine(2000, 'q');
    pair.Write(longLine + "\r\n");
    auto reader = SockReaderCreate(pair.First(), 10240);
    // A buffer of 1025 holds 1024 characters and the terminator. The 2000 bytes therefore come as
    // 1024 with state 1, then the remaining 976 with state 0.
    const LineRead first = ReadLine(*reader, 1025);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.state, 1);
    EXPECT_EQ(first.text, longLine.left(1024));
    const LineRead rest = ReadLine(*reader, 1025);
    EXPECT_EQ(rest.state, 0);
    EXPECT_EQ(rest.text, longLine.mid(1024));
}

TEST(SockReader, ALineThatEndsWithTheConnectionFails)
{
    SocketPair pair;
    pair.Write("partial");
    pair.CloseSecond();
    auto reader = SockReaderCreate(pair.First(), 64);
    const LineRead line = ReadLine(*reader, 1025);
    // The read fails because no line feed came, yet the bytes received up to then are still handed
    // over.
    EXPECT_EQ(line.result, -1);
    EXPECT_EQ(line.state, -1);
    EXPECT_EQ(line.text, "partial");
}

TEST(SockReader, ATinyBufferGivesAnEmptyLineWithoutReading)
{
    SocketPair pair;
    pair.Write("a\n");
    auto reader = SockReaderCreate(pair.First(), 64);
    // Length 1 has room for the terminator only, and length 0 not even for that. Count staying 0
    // shows that neither call took anything from the socket, so 'a' is still the next byte.
    EXPECT_EQ(ReadLine(*reader, 1).text, "");
    EXPECT_EQ(ReadLine(*reader, 0).result, 0);
    EXPECT_EQ(reader->Count, 0);
    EXPECT_EQ(SockReadByte(*reader, 1000), 'a');
}

TEST(SockReader, ReadByteEndsAtOnceWhenThePeerClosed)
{
    SocketPair pair;
    pair.CloseSecond();
    auto reader = SockReaderCreate(pair.First(), 64);
    // The long timeout must not be waited out when the peer has closed. The end is reported as
    // kSockReadEnd for a single byte, but as a count of 0 for a block.
    EXPECT_EQ(SockReadByte(*reader, 60000), kSockReadEnd);
    char block[8];
    EXPECT_EQ(SockReadBlock(*reader, block, sizeof block, 60000), 0);
}

TEST(SockReader, KeepsTheOrderOfBytesAcrossTheRingsWrap)
{
    SocketPair pair;
    const QByteArray sent = "0123456789ABCDEFGHIJ";
    pair.Write(sent);
    // The ring holds 8 bytes. The first fill takes "01234567" and five are read, leaving "567";
    // the next fill puts "89ABC" into the five free places from the start of the ring.
    auto reader = SockReaderCreate(pair.First(), 8);
    QByteArray got;
    for (int i = 0; i < 5; ++i)
        got.append(static_cast<char>(SockReadByte(*reader, 1000)));
    EXPECT_EQ(SockReaderFill(*reader, 1000), 5); // the ring is full again, written past its end
    EXPECT_EQ(reader->WritePos, 5);
    char block[16];
    // The 8 buffered bytes lie in two pieces, "567" at the end of the ring and "89ABC" at its
    // start, and one call must return them joined. That makes 13 of the 20; the loop fetches the
    // other 7 in blocks of at most 3.
    const int count = SockReadBlock(*reader, block, sizeof block, 1000);
    EXPECT_EQ(count, 8);
    got.append(block, count);
    while (got.size() < sent.size()) {
        const int more = SockReadBlock(*reader, block, 3, 1000);
        ASSERT_GT(more, 0);
        got.append(block, more);
    }
    EXPECT_EQ(got, sent);
}

TEST(SockLayer, ReceiveGivesUpAfterItsTimeOut)
{
    SocketPair pair; // the peer stays silent
    char byte;
    EXPECT_EQ(SockRecv(pair.First(), &byte, 1, 20), -1);
    EXPECT_EQ(SockGetLastError(), kSockErrTimedOut);
    auto reader = SockReaderCreate(pair.First(), 64);
    // A line read that times out gives the same state as one cut off by a closed connection; only
    // the last error tells them apart.
    EXPECT_EQ(ReadLine(*reader, 100).state, -1);
    EXPECT_EQ(SockGetLastError(), kSockErrTimedOut);
}

TEST(SockLayer, SendGivesUpWhenThePeerTakesNothing)
{
    SocketPair pair;
    // 8 MiB is meant to be more than the socket buffers take, so the send stalls part way. The
    // returned count is then short of the total and the last error says why.
    const QByteArray big(8 * 1024 * 1024, 'b');
    const int sent = SockSendAll(pair.First(), big.constData(), static_cast<int>(big.size()), 20);
    EXPECT_LT(sent, big.size());
    EXPECT_EQ(SockGetLastError(), kSockErrTimedOut);
}

TEST(SockLayer, ConnectToAClosedPortFails)
{
    const TSock sock = SockCreate(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(sock, kInvalidSock);
    EXPECT_EQ(SockConnectTo(sock, "127.0.0.1", static_cast<uint16_t>(UnusedPort()), 1000, true), -1);
    // The system's own error number comes through unchanged, unlike a timeout, which has a
    // constant of the layer.
    EXPECT_EQ(SockGetLastError(), ECONNREFUSED);
    SockClose(sock, true);
}

TEST(SockLayer, ResolvesDottedAddressesAndNames)
{
    EXPECT_EQ(SockResolve("127.0.0.9", false), htonl(0x7F000009));
    EXPECT_EQ(SockResolve("localhost", true), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(SockResolve(QByteArray(300, 'a'), true), INADDR_NONE);
    EXPECT_EQ(SockGetLastError(), kSockErrHostNotFound);
}

TEST(SockLayer, GracefulCloseEndsSendingAndReturnsThoughThePeerNeverAnswers)
{
    SocketPair pair;
    // SockClose closes only this duplicate, so the pair's own descriptor stays usable for the
    // checks below and is closed by the destructor. Ending the sending side acts on the shared
    // socket, so the peer sees it even though First is still open.
    const TSock sock = ::dup(pair.First());
    pair.Write("unread");
    SockClose(sock, false, 20);
    // The peer sees the end of our sending, and what it sent was read away.
    char byte;
    EXPECT_EQ(::recv(pair.Second(), &byte, 1, 0), 0);
    // A result of 1 would mean that "unread" was still queued. MSG_DONTWAIT keeps the test from
    // hanging if the receiving side were still open and empty.
    EXPECT_EQ(::recv(pair.First(), &byte, 1, MSG_DONTWAIT), 0);
}

TEST(SockLayer, LastErrorBelongsToItsThread)
{
    SockSetLastError(1234);
    int other = -1;
    // The join makes the other thread's write to the variable visible here and guarantees that its
    // error was set before this thread's is checked again.
    std::thread([&] {
        SockSetLastError(99);
        other = SockGetLastError();
    }).join();
    EXPECT_EQ(other, 99);
    EXPECT_EQ(SockGetLastError(), 1234);
}

// ---------------------------------------------------------------------------------------------
// Proxy requests.

TEST(ProxyRequest, BuildsEachRequestByteForByte)
{
    // One request carries the fields for all kinds, and each kind must pick out only its own. The
    // port 0x1F90 is 8080 and appears as the bytes 1f 90.
    TProxyRequest r;
    r.Port = 0x1F90;
    r.Address = htonl(0x7F000001);
    r.UserId = "uid";
    r.HostName = "host.example";
    r.User = "user";
    r.Password = "pw";
    r.Address6 = QByteArray::fromHex("20010db8000000000000000000000001");
    struct Case {
        TProxyRequestKind kind;
        uint8_t addressType;
        QByteArray methods;
        QByteArray bytes;
    };
    const Case cases[] = {
        { TProxyRequestKind::Socks4Connect, 0, {}, Hex("04011f907f00000175696400") },
        { TProxyRequestKind::Socks4aConnect, 0, {}, Hex("04011f900000000175696400") + "host.example" + '\0' },
        { TProxyRequestKind::Socks5Greeting, 0, Hex("00"), Hex("050100") },
        { TProxyRequestKind::Socks5Greeting, 0, Hex("0002"), Hex("05020002") },
        { TProxyRequestKind::Socks5UserPassword, 0, {}, Hex("0104") + "user" + Hex("02") + "pw" },
        { TProxyRequestKind::Socks5Connect, kSocks5IPv4, {}, Hex("050100017f0000011f90") },
        { TProxyRequestKind::Socks5Connect, kSocks5HostName, {},
            Hex("050100030c") + "host.example" + Hex("1f90") },
        { TProxyRequestKind::Socks5Connect, kSocks5IPv6, {}, Hex("05010004") + r.Address6 + Hex("1f90") },
    };
    for (const Case& c : cases) {
        r.AddressType = c.addressType;
        r.Methods = c.methods;
        EXPECT_EQ(ProxyRequestBytes(c.kind, r).toHex(), c.bytes.toHex());
    }
    // The size is 8 fixed bytes and 2 terminators, 3 for "uid" and 12 for the host name, 25 in
    // all.
    EXPECT_EQ(ProxyRequestBytes(TProxyRequestKind::Socks4aConnect, r).size(), 10 + 3 + 12);
}

TEST(ProxyRequest, RefusesFieldsLongerThanTheirLengthByte)
{
    TProxyRequest r;
    r.AddressType = kSocks5HostName;
    r.HostName = QByteArray(255, 'h');
    // The 7 bytes are version, command, reserved byte, address type, name length and a two-byte
    // port. A name of 255 is the longest that the length byte can state; 256 would wrap to 0, so
    // the request comes back empty instead.
    EXPECT_EQ(ProxyRequestBytes(TProxyRequestKind::Socks5Connect, r).size(), 7 + 255);
    r.HostName = QByteArray(256, 'h');
    EXPECT_TRUE(ProxyRequestBytes(TProxyRequestKind::Socks5Connect, r).isEmpty());
    r.User = QByteArray(256, 'u');
    EXPECT_TRUE(ProxyRequestBytes(TProxyRequestKind::Socks5UserPassword, r).isEmpty());

    SocketPair pair;
    r.HostName = QByteArray(256, 'h');
    EXPECT_EQ(ProxySend(pair.First(), TProxyRequestKind::Socks5Connect, r, 1000), -1);
    EXPECT_EQ(SockGetLastError(), kSockErrTooLong);
    pair.Write("!");
    // Nothing went out: the only byte the other side holds is its own.
    char byte = 0;
    EXPECT_EQ(::recv(pair.First(), &byte, 1, MSG_DONTWAIT), 1);
    EXPECT_EQ(byte, '!');
}

TEST(ProxyReply, ReadsEachReplyAndJudgesIt)
{
    struct Case {
        TProxyReplyKind kind;
        QByteArray bytes;
        bool ok;
        QByteArray address;
    };
    // In SOCKS4 the code 5a grants and 5b rejects. For the SOCKS5 method any value but ff passes
    // here, even 03; whether it had been offered is a matter for the handshake. The last reply is
    // a refusal of only four bytes, and reading must stop there without waiting for an address and
    // port.
    const Case cases[] = {
        { TProxyReplyKind::Socks4, Hex("005a000000000000"), true, Hex("00000000") },
        { TProxyReplyKind::Socks4, Hex("005b1f907f000001"), false, Hex("7f000001") },
        { TProxyReplyKind::Socks5Method, Hex("0500"), true, {} },
        { TProxyReplyKind::Socks5Method, Hex("0503"), true, {} },
        { TProxyReplyKind::Socks5Method, Hex("05ff"), false, {} },
        { TProxyReplyKind::Socks5UserPassword, Hex("0101"), false, {} },
        { TProxyReplyKind::Socks5Connect, Hex("050000017f0000011f90"), true, Hex("7f000001") },
        { TProxyReplyKind::Socks5Connect, Hex("05000003036162631f90"), true, "abc" },
        { TProxyReplyKind::Socks5Connect, Hex("0500000400000000000000000000000000000001") + Hex("1f90"), true,
            Hex("00000000000000000000000000000001") },
        { TProxyReplyKind::Socks5Connect, Hex("05050001"), false, {} },
    };
    for (const Case& c : cases) {
        SocketPair pair;
        pair.Write(c.bytes + "next");
        auto reader = SockReaderCreate(pair.First(), 64);
        TProxyReply reply;
        // Reading succeeds for refusals too, since 0 only means that a whole reply arrived.
        // ProxyReplyOk gives the verdict separately.
        ASSERT_EQ(ProxyReadReply(*reader, c.kind, reply, 1000), 0) << c.bytes.toHex().constData();
        EXPECT_EQ(ProxyReplyOk(reply, c.kind), c.ok) << c.bytes.toHex().constData();
        EXPECT_EQ(reply.Address, c.address);
        // The reply is taken whole and nothing more.
        EXPECT_EQ(SockReadByte(*reader, 1000), 'n') << c.bytes.toHex().constData();
    }
}

TEST(ProxyReply, AReplyCutShortFails)
{
    SocketPair pair;
    // Only 4 of the 8 bytes of a SOCKS4 reply arrive before the close, so no part of them may be
    // taken for a granted request.
    pair.Write(Hex("005a0000"));
    pair.CloseSecond();
    auto reader = SockReaderCreate(pair.First(), 64);
    TProxyReply reply;
    EXPECT_EQ(ProxyReadReply(*reader, TProxyReplyKind::Socks4, reply, 1000), -1);
}

// ---------------------------------------------------------------------------------------------
// Handshakes against a scripted proxy: each step reads what the client must send and answers.

struct Step {
    // The length of this also tells the scripted proxy how many bytes to read before it answers.
    QByteArray expected;
    QByteArray answer;
};

struct HandshakeCase {
    const char* name;
    TProxySettings proxy;
    QByteArray host;
    std::vector<Step> steps;
    TConnectResult result;
};

// GoogleTest finds this overload by the type's namespace and prints the case name instead of the
// raw bytes of the parameter.
void PrintTo(const HandshakeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProxyHandshake : public ::testing::TestWithParam<HandshakeCase> { };

TEST_P(ProxyHandshake, SendsTheBytesAndJudgesTheAnswers)
{
    const HandshakeCase& c = GetParam();
    // The server callback fills the list under this lock. The inner block ends the server's life
    // before the list is compared, which happens without the lock.
    std::mutex lock;
    std::vector<QByteArray> received;
    TConnectResult result;
    int readAfter = 0;
    {
        TestServer proxy([&](int fd) {
            for (const Step& step : c.steps) {
                const QByteArray got = ReadBytes(fd, step.expected.size());
                {
                    std::lock_guard guard(lock);
                    received.push_back(got);
                }
                // The bytes are recorded before this check, so a mismatch ends the script but
                // still appears in the step comparison at the end.
                if (got != step.expected)
                    return;
                SendBytes(fd, step.answer);
            }
            // This byte follows the last answer directly and may reach the client together with
            // it. It is lost to the caller if the handshake takes more than the reply.
            SendBytes(fd, "@");
            ReadAll(fd);
        });
        TProxySettings settings = c.proxy;
        // The case is copied because its host and port can only be filled in once the server has a
        // port.
        settings.Host = "127.0.0.1";
        settings.Port = static_cast<uint16_t>(proxy.Port());
        const TSock sock = SockCreate(AF_INET, SOCK_STREAM, 0);
        auto reader = SockReaderCreate(sock, 64);
        result = ProxyConnect(sock, *reader, settings, c.host, 0x0050, {});
        // After a failed handshake no tunnel exists, so nothing is read and the value stays 0.
        if (result == TConnectResult::Connected)
            readAfter = SockReadByte(*reader, 1000);
        SockClose(sock, true);
    }
    EXPECT_EQ(result, c.result);
    if (c.result == TConnectResult::Connected) {
        EXPECT_EQ(readAfter, '@'); // the tunnel starts right after the proxy's answer
        EXPECT_EQ(received.size(), c.steps.size());
    }
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(received[i].toHex(), c.steps[i].expected.toHex()) << "step " << i;
}

// User and password are filled in even without auth. The SOCKS4 cases rely on this, as they send
// "ann" as the user id; for SOCKS5 the flag decides whether method 02 is offered beside 00.
TProxySettings Proxy(TProxyType type, bool auth = false)
{
    TProxySettings proxy;
    proxy.Type = static_cast<int>(type);
    proxy.Auth = auth;
    proxy.User = "ann";
    proxy.Password = "secret";
    return proxy;
}

// Four labels of 63 letters, the DNS maximum, with three dots make 255, and ".invalid" brings it
// to 263. That reserved ending never resolves, so the name itself would have to go into the
// request, where its length does not fit one byte.
const QByteArray LongName = QByteArray(63, 'a') + '.' + QByteArray(63, 'b') + '.' + QByteArray(63, 'c') + '.'
    + QByteArray(63, 'd') + ".invalid";

INSTANTIATE_TEST_SUITE_P(Cases, ProxyHandshake,
    ::testing::Values(HandshakeCase { "Socks4", Proxy(TProxyType::Socks4), "127.0.0.7",
                          { { Hex("040100507f000007") + "ann" + '\0', Hex("005a000000000000") } },
                          TConnectResult::Connected },
        HandshakeCase { "Socks4Rejected", Proxy(TProxyType::Socks4), "127.0.0.7",
            { { Hex("040100507f000007") + "ann" + '\0', Hex("005b000000000000") } },
            TConnectResult::NetworkError },
        HandshakeCase { "Socks4aResolvableNameGoesAsSocks4", Proxy(TProxyType::Socks4a), "localhost",
            { { Hex("040100507f000001") + "ann" + '\0', Hex("005a000000000000") } },
            TConnectResult::Connected },
        HandshakeCase { "Socks5NoAuth", Proxy(TProxyType::Socks5), "127.0.0.7",
            { { Hex("050100"), Hex("0500") }, { Hex("050100017f0000070050"), Hex("050000017f0000010050") } },
            TConnectResult::Connected },
        HandshakeCase { "Socks5UserPassword", Proxy(TProxyType::Socks5, true), "127.0.0.7",
            { { Hex("05020002"), Hex("0502") }, { Hex("0103") + "ann" + Hex("06") + "secret", Hex("0100") },
                { Hex("050100017f0000070050"), Hex("05000003026f6b0050") } },
            TConnectResult::Connected },
        HandshakeCase { "Socks5WrongPassword", Proxy(TProxyType::Socks5, true), "127.0.0.7",
            { { Hex("05020002"), Hex("0502") }, { Hex("0103") + "ann" + Hex("06") + "secret", Hex("0101") } },
            TConnectResult::NetworkError },
        // Every method refused: asking again gets the same answer.
        HandshakeCase { "Socks5NoAcceptableMethod", Proxy(TProxyType::Socks5), "127.0.0.7",
            { { Hex("050100"), Hex("05ff") } }, TConnectResult::Failure },
        HandshakeCase { "Socks5NoAcceptableMethodWithUser", Proxy(TProxyType::Socks5, true), "127.0.0.7",
            { { Hex("05020002"), Hex("05ff") } }, TConnectResult::Failure },
        HandshakeCase { "Socks5MethodNotOffered", Proxy(TProxyType::Socks5), "127.0.0.7",
            { { Hex("050100"), Hex("0502") } }, TConnectResult::Failure },
        HandshakeCase { "Socks5ConnectRefused", Proxy(TProxyType::Socks5), "127.0.0.7",
            { { Hex("050100"), Hex("0500") }, { Hex("050100017f0000070050"), Hex("05050001") } },
            TConnectResult::NetworkError },
        HandshakeCase { "Socks5HostNameOver255BytesRefused", Proxy(TProxyType::Socks5), LongName,
            { { Hex("050100"), Hex("0500") } }, TConnectResult::Failure },
        HandshakeCase { "UnknownProxyType", Proxy(static_cast<TProxyType>(2)), "127.0.0.7", {},
            TConnectResult::Failure }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
