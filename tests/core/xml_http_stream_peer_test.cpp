// The polling stream against a real XMPP server, through the rig's polling bridge. Built into
// the peer test program (RILO_PEER_TESTS, label "peer"), which links the rig's fixtures.
#ifdef RILO_PEER_TESTS

#include "core/xml_http_stream.h"

#include "core/jabber_profile.h"
#include "core/xml_tag.h"
#include "peers/http_poll_bridge.h"
#include "peers/prosody_server.h"

#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace rilo {
namespace {

using test::EnsureApplication;
using test::PumpUntil;

// Runs one real server and one polling bridge per test. The stream's callback fills trace with
// event and tag names in order of arrival, and elements with the XML of each tag, so the tests
// wait on these lists while pumping the event loop.
class HttpStreamPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    // The server must exist first, because the bridge is built from its host and port.
    HttpStreamPeerTest()
    {
        server.AddAccount("123456789", "secret");
        bridge = std::make_unique<peers::HttpPollBridge>(server.Host(), server.Port());
        host = QString::fromStdString(server.Host());
    }

    // The stream goes first, so no callback reaches the fixture any more. Its thread may still be
    // running, so events are pumped until it has finished.
    ~HttpStreamPeerTest() override
    {
        stream.reset();
        if (reader)
            PumpUntil([&] { return reader->WaitFinished(0); });
    }

    // Connects as the session does: the stream header goes out on "connected".
    void Connect(int poll = 100, int numPollKeys = 256)
    {
        stream = std::make_unique<TXMLHttpStream>(u"stream:stream"_s);
        // An event without an element is traced by its name, an element as "xml:" and its tag
        // name.
        stream->RegisterStreamCallback([this](const QString& event, TXMLTag* tag) {
            trace.append(tag ? u"xml:"_s + tag->GetName() : event);
            if (tag)
                elements.append(tag->ToXml());
            // The callback runs inside Connect, so the stream pointer must already be set when
            // this event comes.
            if (event == u"connected"_s)
                stream->Send(u"<stream:stream to='%1' xmlns='jabber:client' "
                             "xmlns:stream='http://etherx.jabber.org/streams'>"_s.arg(host));
        });
        profile.Url = QString::fromStdString(bridge->Url());
        profile.Poll = poll;
        profile.NumPollKeys = numPollKeys;
        stream->Connect(profile);
        // The fixture shares ownership of the thread, so it can still wait for it after the stream
        // is gone.
        reader = stream->ReaderThread();
    }

    bool Received(const QString& marker) const
    {
        for (const QString& element : elements)
            if (element.contains(marker))
                return true;
        return false;
    }

    bool Ended() const { return trace.contains(u"disconnected"_s); }

    peers::ProsodyServer server;
    std::unique_ptr<peers::HttpPollBridge> bridge;
    QString host;
    TJabberProfile profile{u"polling"_s};
    std::unique_ptr<TXMLHttpStream> stream;
    std::shared_ptr<TParseThread> reader;
    QStringList trace;
    QStringList elements;
};

TEST_F(HttpStreamPeerTest, LogsInAndTalksThroughTheBridge)
{
    // Chains of three keys change often, and the bridge checks every key.
    Connect(100, 3);
    ASSERT_TRUE(PumpUntil([&] { return trace.contains(u"xml:stream:features"_s); }));
    EXPECT_TRUE(trace.contains(u"xml:stream:stream"_s));
    // The server's header names the host, which shows that the root element was handed over with
    // its attributes.
    EXPECT_TRUE(Received(u"from=\""_s + host + u'"'));

    stream->Send(u"<iq type='set' id='login'><query xmlns='jabber:iq:auth'><username>123456789</username>"
                 "<password>secret</password><resource>rilo</resource></query></iq>"_s);
    // The reply carries the id of the request, so this waits for the answer to the login and not
    // just for any element.
    ASSERT_TRUE(PumpUntil([&] { return Received(u"id=\"login\""_s); }));
    ASSERT_TRUE(Received(u"type=\"result\""_s)) << elements.join(u'\n').toStdString();

    const QString self = u"123456789@"_s + host + u"/rilo"_s;
    stream->Send(u"<presence/>"_s);
    // The message is addressed to this very session, so the server sends it back. The Chinese text
    // and the escaped "<" must survive both directions.
    stream->Send(u"<message to='%1' type='chat'><body>你好, 1 &lt; 2</body></message>"_s.arg(self));
    ASSERT_TRUE(PumpUntil([&] { return Received(u"<body>你好, 1 &lt; 2</body>"_s); }))
        << elements.join(u'\n').toStdString();

    stream->Disconnect();
    // Checked without pumping events: the stream has reported its end by the time Disconnect
    // returns.
    EXPECT_EQ(trace.constLast(), u"disconnected"_s);
    EXPECT_EQ(trace.count(u"disconnected"_s), 1);
    EXPECT_FALSE(trace.contains(u"commerror"_s));

    ASSERT_TRUE(PumpUntil([&] { return reader->WaitFinished(0); }));

    // The bridge reports each request after answering it: wait for them one by one, up to
    // the one that carried the end tag, which is the last the client made.
    std::vector<peers::PollRequest> requests;
    // Request numbers start at 1, so the size of the list plus one names the next request.
    do
        requests.push_back(bridge->WaitForRequest(requests.size() + 1));
    while (requests.back().payload != "</stream:stream>\r\n");
    EXPECT_GE(requests.size(), 6u);
    // The client has no session id yet, so it sends "0" and the bridge opens a session.
    EXPECT_EQ(requests.front().session, "0");
    EXPECT_EQ(requests.front().verdict, "new-session");
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].verdict, "ok") << "request " << requests[i].number;
    // Nothing was requested after the end tag.
    EXPECT_EQ(bridge->Requests().size(), requests.size());
}

TEST_F(HttpStreamPeerTest, ChangedSessionIdEndsTheStream)
{
    Connect();
    ASSERT_TRUE(PumpUntil([&] { return trace.contains(u"xml:stream:features"_s); }));
    // Set before the send, so that a coming reply carries another id than the one the stream
    // knows.
    bridge->ChangeSessionIdNext();
    stream->Send(u"<presence/>"_s);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    // The error is reported first and the end after it; these are the last two events.
    EXPECT_EQ(trace.mid(trace.size() - 2), (QStringList{u"commerror"_s, u"disconnected"_s}));
    EXPECT_FALSE(stream->Active());
}

TEST_F(HttpStreamPeerTest, ErrorCookieEndsTheStream)
{
    for (const std::string cookie : {"-1:0", "-2:0", "-3:0"}) {
        SCOPED_TRACE(cookie);
        // The fixture is reused for three streams, so an old "disconnected" would satisfy the wait
        // at once.
        trace.clear();
        elements.clear();
        // Must be set before Connect, so that it meets the very first reply.
        bridge->ErrorCookieNext(cookie);
        Connect();
        ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
        EXPECT_EQ(trace.mid(trace.size() - 2), (QStringList{u"commerror"_s, u"disconnected"_s}));
        // The stream ended before any XML was handed over.
        EXPECT_TRUE(elements.isEmpty());
        stream.reset();
        // Each thread runs out before the next Connect replaces the reader.
        ASSERT_TRUE(PumpUntil([&] { return reader->WaitFinished(0); }));
    }
}

TEST_F(HttpStreamPeerTest, ServerErrorStatusEndsTheStream)
{
    Connect();
    ASSERT_TRUE(PumpUntil([&] { return trace.contains(u"xml:stream:features"_s); }));
    bridge->StatusNext(503);
    stream->Send(u"<presence/>"_s);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    EXPECT_EQ(trace.mid(trace.size() - 2), (QStringList{u"commerror"_s, u"disconnected"_s}));
}

} // namespace
} // namespace rilo

#endif // RILO_PEER_TESTS
