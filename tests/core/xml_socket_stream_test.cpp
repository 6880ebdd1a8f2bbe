/*
 * Checks the socket-backed XML stream in two layers: first the functions that turn wire bytes into
 * text and back, then the whole stream talking over loopback to servers scripted inside each test.
 * A connection test starts its server, fills in the profile, connects, and pumps the event loop
 * until a named event appears in the fixture's list. What a server script sees comes back through
 * a mutex-guarded log or an atomic flag, because script and test body run side by side. The system
 * code page is shared state, so tests that change it do so through a scope object that puts it
 * back.
 */
#include "core/jabber_profile.h"
#include "core/xml_socket_stream.h"
#include "support/manual_clock.h"
#include "platform/system_text.h"
#include "platform/tcp_socket.h"

#include "support/tcp_socket_test_server.h"
#include "support/tls_test_certs.h"

#include "support/event_loop.h"
#include "support/send_until_stalled.h"
#include "support/socket_stream_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

using test::TestServer;

// ------------------------------------------------------------------------------------------
// Decoding and converting the wire text

TEST(SocketStreamText, TakesWholeUtf8AndKeepsAnIncompleteTail)
{
    // One row gives the bytes handed in, the text that must come out and the bytes that must stay
    // in the buffer for the next read.
    struct Case {
        QByteArray bytes;
        QString text;
        QByteArray left;
    };
    const std::vector<Case> cases = {
        {"<iq/>", u"<iq/>"_s, ""},
        {"a\xe4\xb8", u"a"_s, "\xe4\xb8"},              // three-byte character cut after two
        {"\xe4", QString(), "\xe4"},                     // cut after one
        {"\xc3", QString(), "\xc3"},                     // two-byte character cut
        {"\xe4\xb8\xad\xc3\xa9", u"中é"_s, ""},
        {"x\xf0\x9f\x98", u"x"_s, "\xf0\x9f\x98"},       // four-byte character cut after three
        {"\xf0\x9f\x98\x80", u"\U0001F600"_s, ""},
    };
    for (const Case& c : cases) {
        // The function consumes its argument in place, so each row works on a copy and the
        // original stays available for the failure message. For the second row it returns "a" and
        // leaves the two bytes e4 b8 behind.
        QByteArray pending = c.bytes;
        EXPECT_EQ(TakeUtf8Text(pending), c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(pending, c.left) << c.bytes.toHex().toStdString();
    }
}

TEST(SocketStreamText, RefusesBytesThatAreNotUtf8)
{
    // An incomplete tail is only tolerated if more bytes could still complete it. In the last row
    // e4 b8 is followed by another lead byte, so that character can no longer be finished and the
    // text is refused, even though the final e4 alone would merely have to wait.
    const std::vector<QByteArray> cases = {
        "\x80",             // stray trail byte
        "ok\xc0\x80",       // overlong
        "\xed\xa0\x80",     // surrogate
        "\xf5\x80\x80\x80", // past U+10FFFF
        "\xe4\x41",         // lead byte followed by ASCII
        "\xff",
        "\xe4\xb8\xad\xe4\xb8\xe4", // a broken sequence before an incomplete one
    };
    for (const QByteArray& bytes : cases) {
        QByteArray pending = bytes;
        EXPECT_THROW(TakeUtf8Text(pending), EXMLStream) << bytes.toHex().toStdString();
    }
}

// Switches the system code page for the life of the object and restores the former one in the
// destructor. That also covers a test that returns early from a failed ASSERT, so later tests
// don't inherit the changed page.
class CodePageScope {
public:
    explicit CodePageScope(int codePage)
        : saved_(SystemCodePage())
    {
        // Must come after the initialiser above has read the old page, or the new value would be
        // saved and restored instead.
        SetSystemCodePage(codePage);
    }
    ~CodePageScope() { SetSystemCodePage(saved_); }

private:
    int saved_;
};

TEST(SocketStreamText, LimitsTextToTheGbCodePage)
{
    CodePageScope scope(936);
    EXPECT_EQ(DecodeWireText(u"中文 <b/>"_s, {}), u"中文 <b/>"_s);
    // A character outside the page becomes one question mark, not one for each UTF-16 unit: the
    // emoji is a surrogate pair, yet "x" plus emoji gives the two characters "x?". Encoding below
    // follows the same rule.
    EXPECT_EQ(DecodeWireText(u"x\U0001F600"_s, {}), u"x?"_s);
    EXPECT_EQ(EncodeWireText(u"中文"_s, {}), QByteArray("\xe4\xb8\xad\xe6\x96\x87"));
    EXPECT_EQ(EncodeWireText(u"a\U0001F600"_s, {}), QByteArray("a?"));
}

TEST(SocketStreamText, ConvertsBetweenGbAndBig5UnderCodePage950)
{
    CodePageScope scope(950);
    QByteArray seenGb;
    QByteArray seenBig5;
    TBig5Conversion big5;
    // Both converters are stubs that note their input and return a fixed answer. The test thus
    // shows which bytes reach a converter and how its answer is used, not whether a conversion
    // table is right. Decoding goes from text to page 936 bytes, through this stub, and from page
    // 950 bytes back to text.
    big5.GbToBig5 = [&](const QByteArray& gb) {
        seenGb = gb;
        return WideToCodePage(u"體"_s, 950);
    };
    // The opposite way for sending: the text becomes page 950 bytes, the stub answers in page 936,
    // and that answer leaves as UTF-8.
    big5.Big5ToGb = [&](const QByteArray& big) {
        seenBig5 = big;
        return WideToCodePage(u"体"_s, 936);
    };
    EXPECT_EQ(DecodeWireText(u"体"_s, big5), u"體"_s);
    EXPECT_EQ(seenGb, WideToCodePage(u"体"_s, 936));
    EXPECT_EQ(EncodeWireText(u"體"_s, big5), u"体"_s.toUtf8());
    EXPECT_EQ(seenBig5, WideToCodePage(u"體"_s, 950));
}

// ------------------------------------------------------------------------------------------
// The stream against in-test servers

// Shared between a server script and the test.
struct ServerLog {
    std::mutex lock;
    QByteArray received;
    void Add(const QByteArray& bytes)
    {
        std::lock_guard<std::mutex> guard(lock);
        received += bytes;
    }
    // Returns a copy taken under the lock, so the caller can compare it while the server script
    // goes on adding.
    QByteArray Get()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
};

// The root element is left open on purpose: in XMPP the stanzas are children of one root that
// lasts as long as the connection, and its end tag means the end of the stream.
const QByteArray kSocketServerHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                           "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='127.0.0.1' version='1.0'>";

class SocketStreamTest : public test::SocketStreamFixture {
protected:
    void SetUp() override
    {
        SocketStreamFixture::SetUp();
        profile.Server = u"127.0.0.1"_s;
        profile.Host = QString();
    }

    // The port is known only once the test's server exists, so it is filled in here and not in
    // SetUp. Everything else a test needs in the profile must be set before this call.
    void ConnectTo(int port, TSocketStreamSettings settings = {})
    {
        profile.Port = port;
        Connect(std::move(settings));
    }
};

TEST_F(SocketStreamTest, ConnectsReceivesAndSendsConvertedText)
{
    ServerLog log;
    TestServer server([&](int fd) {
        test::SendBytes(fd, kSocketServerHeader + "<stream:features/>");
        // Waiting for the client's message fixes the order: the log is filled before the reply
        // goes out, so the test may read it as soon as the reply has arrived.
        log.Add(test::ReadUntil(fd, "</message>"));
        // A message whose Chinese character is split across two writes.
        const QByteArray message = "<message from='a@127.0.0.1'><body>\xe4\xb8\xad\xe6\x96\x87</body></message>";
        // The cut falls after the first byte of the three-byte character e4 b8 ad. The first write
        // ends in a lone e4, which the client has to keep until the second write brings b8 ad.
        const qsizetype cut = message.indexOf("\xe4") + 1;
        test::SendBytes(fd, message.left(cut));
        // Gives the client time to read the first part by itself. Without the pause TCP could
        // deliver both writes as one read and the split would go untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        test::SendBytes(fd, message.mid(cut));
        // Holds the connection open until the client closes it, so that the disconnect checked
        // below starts on the client's side.
        test::ReadAll(fd);
    });
    ConnectTo(server.Port());
    ASSERT_TRUE(WaitEvent(u"connected"_s));
    EXPECT_TRUE(stream->Active());
    EXPECT_EQ(stream->LocalAddress(), u"127.0.0.1"_s);
    EXPECT_EQ(stream->ServerName(), u"127.0.0.1"_s);
    EXPECT_TRUE(timer->IsActive());
    EXPECT_EQ(timer->Interval(), 30000);

    ASSERT_TRUE(WaitEvent(u"xml:<stream:features/>"_s));
    stream->Send(u"<message to='b@127.0.0.1'><body>你好</body></message>"_s);
    // The event carries the parsed tag written out again, hence the double quotes around the
    // attribute. The raw text compared further down keeps the server's single quotes.
    const QString expected = u"xml:<message from=\"a@127.0.0.1\"><body>中文</body></message>"_s;
    ASSERT_TRUE(WaitEvent(expected));
    EXPECT_EQ(log.Get(), QByteArray("<message to='b@127.0.0.1'><body>\xe4\xbd\xa0\xe5\xa5\xbd</body></message>"));
    EXPECT_EQ(sent, QStringList{u"<message to='b@127.0.0.1'><body>你好</body></message>"_s});
    // Joined before comparing because the number of chunks depends on how the reads happen to
    // fall.
    EXPECT_EQ(received.join(QString()), QString::fromUtf8(kSocketServerHeader) + u"<stream:features/>"_s
            + u"<message from='a@127.0.0.1'><body>中文</body></message>"_s);
    EXPECT_EQ(events.first(), u"connected"_s);
    EXPECT_TRUE(events.at(1).startsWith(u"xml:<stream:stream"_s));

    // A disconnect asked for by the client must end in "disconnected" alone, without the
    // "commerror" that a broken stream reports, and must stop the timer.
    stream->Disconnect();
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    EXPECT_FALSE(stream->Active());
    EXPECT_FALSE(events.contains(u"commerror"_s));
    EXPECT_FALSE(timer->IsActive());
}

TEST_F(SocketStreamTest, DefaultSettingsConvertBetweenGbAndBig5UnderCodePage950)
{
    CodePageScope scope(950);
    ServerLog log;
    TestServer server([&](int fd) {
        // The wire carries simplified characters in both directions. Only the client's side of the
        // stream, under page 950, shows and accepts the traditional forms.
        test::SendBytes(fd, kSocketServerHeader + "<message><body>" + u"中华人民共和国"_s.toUtf8() + "</body></message>");
        log.Add(test::ReadUntil(fd, "</message>"));
        test::ReadAll(fd);
    });
    ConnectTo(server.Port()); // nothing filled in: the text layer's tables convert
    ASSERT_TRUE(WaitEvent(u"xml:<message><body>中華人民共和國</body></message>"_s)) << Trace();
    stream->Send(u"<message><body>你們說</body></message>"_s);
    // The send can return before the server has read anything, so the log is polled until the
    // whole message is there.
    ASSERT_TRUE(PumpUntil([&] { return log.Get().endsWith("</message>"); }));
    EXPECT_EQ(QString::fromUtf8(log.Get()), u"<message><body>你们说</body></message>"_s);
}

TEST_F(SocketStreamTest, EndsAsTheTableOfFailuresSays)
{
    struct Case {
        const char* name;
        QByteArray serverSends; // then the server closes
        bool endTag;            // after the client's "<ping/>", a chunk with the root's end tag
        QStringList tail;       // the last events
    };
    const std::vector<Case> cases = {
        {"peer closes", kSocketServerHeader, false, {u"disconnected"_s}},
        {"server ends the stream", kSocketServerHeader, true, {u"commerror"_s, u"disconnected"_s}},
        {"bytes that are not UTF-8", kSocketServerHeader + "<message>\xff</message>", false,
            {u"commerror"_s, u"disconnected"_s}},
        {"text that cannot be framed", kSocketServerHeader + "<iq/> words", false, {u"commerror"_s, u"disconnected"_s}},
    };
    for (const Case& c : cases) {
        // All rows share one fixture, so events left over from the previous row have to go before
        // the first event is checked.
        events.clear();
        TestServer server([&](int fd) {
            test::SendBytes(fd, c.serverSends);
            if (c.endTag) {
                test::ReadUntil(fd, "<ping/>");
                test::SendBytes(fd, "</stream:stream>");
                test::ReadAll(fd); // the client lets go first
            }
        });
        ConnectTo(server.Port());
        if (c.endTag) {
            // The two events are "connected" and the root's start tag. Sending the ping only after
            // them makes the server's end tag arrive as a chunk of its own. If it shared a read
            // with the header it would not stand at the chunk start, where the stream end is
            // recognised.
            ASSERT_TRUE(PumpUntil([&] { return events.size() >= 2; })) << c.name;
            stream->Send(u"<ping/>"_s);
        }
        ASSERT_TRUE(WaitEvent(u"disconnected"_s)) << c.name;
        EXPECT_EQ(events.first(), u"connected"_s) << c.name;
        // Compares just the end of the list, since the rows differ in how many stanzas come before
        // it. With a two-entry tail and five events, the entries from index 3 on are compared.
        EXPECT_EQ(events.mid(events.size() - c.tail.size()), c.tail) << c.name;
        EXPECT_FALSE(stream->Active()) << c.name;
        EXPECT_EQ(stream->ReaderThread(), nullptr) << c.name;
        Finish();
    }
}

TEST_F(SocketStreamTest, RefusedConnectionReportsCommErrorWithoutConnected)
{
    ConnectTo(test::UnusedPort());
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    // The whole list is compared, so a stray "connected" before the failure would be noticed.
    EXPECT_EQ(events, (QStringList{u"commerror"_s, u"disconnected"_s}));
}

TEST_F(SocketStreamTest, ThreeTimeOutsReportCommTimeout)
{
    // The server runs no script, and the two filler sockets below take up its room for waiting
    // connections. The stream's own attempt then gets no answer instead of a refusal, which is
    // what separates "commtimeout" from "commerror".
    TestServer full(std::vector<TestServer::Script>{}, 0);
    TTcpSocket filler;
    filler.Connect(u"127.0.0.1"_s, full.Port(), 5000);
    TTcpSocket filler2;
    // Either outcome will do here: if the second filler connects it takes up room, and if it times
    // out the room was already gone.
    try {
        filler2.Connect(u"127.0.0.1"_s, full.Port(), 200);
    } catch (const ESocketError&) {
    }
    TSocketStreamSettings settings;
    settings.ConnectTimeoutMs = 200;
    ConnectTo(full.Port(), settings);
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    EXPECT_EQ(events, (QStringList{u"commtimeout"_s, u"disconnected"_s}));
}

TEST_F(SocketStreamTest, KeepAliveSendsAliveUntilTheServerSendsOne)
{
    ServerLog log;
    std::atomic<bool> serverAliveSent{false};
    TestServer server([&](int fd) {
        test::SendBytes(fd, kSocketServerHeader);
        log.Add(test::ReadUntil(fd, "<alive/>"));
        test::SendBytes(fd, "<alive/>");
        serverAliveSent = true;
        // The four bytes are the blanks sent by the second timer tick. The script reads them
        // separately so that the log ends up with both keep-alive forms in order.
        log.Add(test::ReadBytes(fd, 4));
        log.Add(test::ReadUntil(fd, "<presence/>"));
        test::ReadAll(fd);
    });
    ConnectTo(server.Port());
    ASSERT_TRUE(WaitEvent(u"connected"_s));
    EXPECT_EQ(stream->AliveMode(), 1);
    timer->Fire();
    // Both conditions are needed. The flag only says that the server has written its reply, while
    // the mode drops from 1 to 0 when the client has handled it. Firing the timer earlier would
    // send a second alive element instead of blanks.
    ASSERT_TRUE(PumpUntil([&] { return serverAliveSent.load() && stream->AliveMode() == 0; }));
    EXPECT_FALSE(events.contains(u"xml:<alive/>"_s)); // dropped, not passed on
    timer->Fire();
    // Read after the second tick, so that the difference counts only the restart caused by the
    // send below.
    const int startsBefore = timer->Starts();
    stream->Send(u"<presence/>"_s);
    EXPECT_EQ(timer->Starts(), startsBefore + 1); // every send restarts the count
    ASSERT_TRUE(PumpUntil([&] { return log.Get().endsWith("<presence/>"); }));
    EXPECT_EQ(log.Get(), QByteArray("<alive/>    <presence/>"));
    EXPECT_EQ(sent, (QStringList{u"<alive/>"_s, u"    "_s, u"<presence/>"_s}));
}

TEST_F(SocketStreamTest, HttpProxyRefusalFailsTheConnection)
{
    TestServer proxy([](int fd) {
        // Reads up to the blank line that ends an HTTP request head, then answers with a refusal.
        // The stream must report this like any other failed connection, without "connected".
        test::ReadUntil(fd, "\r\n\r\n");
        test::SendBytes(fd, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    });
    profile.SocksType = ProxyHttpConnect;
    profile.SocksHost = u"127.0.0.1"_s;
    profile.SocksPort = proxy.Port();
    ConnectTo(80);
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    EXPECT_EQ(events, (QStringList{u"commerror"_s, u"disconnected"_s}));
}

TEST_F(SocketStreamTest, TlsThroughAnHttpTunnelVerifiesTheXmppDomain)
{
    test::TestPki pki("IP:127.0.0.9");
    ServerLog log;
    // One server plays proxy and XMPP server: the tunnel reply, then TLS on the same socket.
    auto tls = test::TlsScript(pki, [&](SSL* ssl) {
        test::TlsSend(ssl, kSocketServerHeader + "<stream:features/>");
        log.Add(test::TlsReadUntil(ssl, "<iq/>"));
        char c;
        // Blocks until the client closes or sends more, which keeps the TLS session open while the
        // test makes its checks.
        SSL_read(ssl, &c, 1);
    });
    TestServer server([&](int fd) {
        // The tunnel request goes into the same log as the later stanza, so the log starts with
        // the CONNECT line and ends with the iq that came through TLS.
        log.Add(test::ReadUntil(fd, "\r\n\r\n"));
        test::SendBytes(fd, "HTTP/1.0 200 Connection established\r\n\r\n");
        tls(fd);
    });
    profile.Server = u"127.0.0.9"_s;
    profile.Ssl = true;
    profile.SocksType = ProxyHttpConnect;
    profile.SocksHost = u"127.0.0.1"_s;
    profile.SocksPort = server.Port();
    profile.SocksAuth = true;
    profile.SocksUsername = u"u"_s;
    profile.SocksPassword = u"p"_s;
    TSocketStreamSettings settings;
    settings.CaFile = pki.CaFile();
    ConnectTo(80, settings);
    ASSERT_TRUE(WaitEvent(u"xml:<stream:features/>"_s)) << Trace();
    EXPECT_EQ(events.first(), u"connected"_s) << Trace();
    ASSERT_FALSE(received.isEmpty()) << Trace();
    // The TLS status is reported through the same channel as received text, ahead of the first
    // stream data.
    EXPECT_TRUE(received.first().startsWith(u"SSL status: "_s)) << Trace();
    stream->Send(u"<iq/>"_s);
    ASSERT_TRUE(PumpUntil([&] { return log.Get().endsWith("<iq/>"); })) << log.Get().toStdString();
    EXPECT_TRUE(log.Get().startsWith("CONNECT 127.0.0.9:80 HTTP/1.1\r\n")) << log.Get().toStdString();
    EXPECT_TRUE(log.Get().contains("Proxy-Authorization: Basic dTpw\r\n")) << log.Get().toStdString();
}

TEST_F(SocketStreamTest, UntrustedCertificateFailsTheConnection)
{
    test::TestPki pki("IP:127.0.0.1");
    TestServer server(test::TlsScript(pki, [](SSL*) {}));
    profile.Ssl = true;
    TSocketStreamSettings settings;
    // The certificate does match the address, so trust in its issuer is the one thing left that
    // can fail.
    settings.CaFile = pki.OtherCaFile();
    ConnectTo(server.Port(), settings);
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{u"commerror"_s, u"disconnected"_s}));
    EXPECT_FALSE(events.contains(u"connected"_s));
}

TEST_F(SocketStreamTest, FreeingAConnectedStreamEndsItsReader)
{
    std::atomic<bool> closed{false};
    TestServer server([&](int fd) {
        test::SendBytes(fd, kSocketServerHeader);
        test::ReadAll(fd);
        closed = true;
    });
    ConnectTo(server.Port());
    ASSERT_TRUE(WaitEvent(u"connected"_s));
    // Taken before the stream goes, so the reader can still be asked whether it has finished.
    std::shared_ptr<TParseThread> reader = stream->ReaderThread();
    stream.reset(); // the reader is blocked in a read or a hand-over
    // Waits for both ends: the reader has stopped, and the server has seen the connection close.
    EXPECT_TRUE(PumpUntil([&] { return reader->WaitFinished(0) && closed.load(); }));
    EXPECT_FALSE(events.contains(u"disconnected"_s)); // nothing reaches a freed stream
}

TEST_F(SocketStreamTest, AServerThatTakesNothingNeitherHoldsTheSenderNorKeepsTheConnection)
{
    test::ManualClock clock;
    TestServer server([](int fd) {
        test::SendBytes(fd, kSocketServerHeader);
        test::HoldWithoutReading(fd);
    });
    TSocketStreamSettings settings;
    // The stall limit runs on the manual clock, so it passes when the test says so and costs no
    // real waiting.
    settings.Timers = clock.Source();
    ConnectTo(server.Port(), settings);
    ASSERT_TRUE(WaitEvent(u"connected"_s));
    // Large messages fill the socket buffers in few sends once the server has stopped reading.
    const QString message = u"<message><body>"_s + QString(16 * 1024, u'x') + u"</body></message>"_s;
    ASSERT_TRUE(test::SendUntilStalled({ [&] { stream->Send(message); }, [&] { return stream->SendStalled(); },
        [&] { return stream->PendingSend(); } }));
    // Sending and the keep-alive go on returning at once.
    stream->Send(u"<presence/>"_s);
    timer->Fire();
    EXPECT_GT(stream->PendingSend(), 0);
    EXPECT_FALSE(events.contains(u"disconnected"_s));
    // Twice the limit is surely past it, wherever within the stall the count began. Until this
    // step the connection had to stay up, as checked just above.
    clock.Advance(2 * qint64(settings.SendStallLimitMs));
    ASSERT_TRUE(WaitEvent(u"disconnected"_s)) << Trace();
    EXPECT_FALSE(stream->Active());
}

TEST_F(SocketStreamTest, WhatWasSentBeforeADisconnectStillGoesOut)
{
    ServerLog log;
    TestServer server([&](int fd) {
        test::SendBytes(fd, kSocketServerHeader);
        // Returns when the client closes, so the log is filled once with all that arrived.
        log.Add(test::ReadAll(fd));
    });
    ConnectTo(server.Port());
    ASSERT_TRUE(WaitEvent(u"connected"_s));
    stream->Send(u"<presence type='unavailable'/>"_s);
    stream->Send(u"</stream:stream>"_s);
    stream->Disconnect();
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    // The client may report "disconnected" before the script has stored its bytes, so the log has
    // to be polled as well.
    ASSERT_TRUE(PumpUntil([&] { return !log.Get().isEmpty(); }));
    EXPECT_EQ(log.Get(), QByteArray("<presence type='unavailable'/></stream:stream>"));
}

TEST_F(SocketStreamTest, SendBeforeConnectOrAfterTheEndDoesNothingHarmful)
{
    // Builds the stream without connecting it, to cover a send with no connection behind it. The
    // second half repeats the send, and adds a timer tick, after a failed connection.
    Make();
    stream->Send(u"<iq/>"_s); // no client yet
    EXPECT_TRUE(sent.isEmpty());
    ConnectTo(test::UnusedPort());
    ASSERT_TRUE(WaitEvent(u"disconnected"_s));
    stream->Send(u"<iq/>"_s);
    timer->Fire();
    EXPECT_TRUE(sent.isEmpty());
}

} // namespace
} // namespace rilo
