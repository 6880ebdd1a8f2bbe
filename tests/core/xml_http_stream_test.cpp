/*
 * Drives TXMLHttpStream against a small HTTP server in the same process. The server runs on its
 * own thread, records each request and answers through a handler the test supplies, while the
 * stream's thread polls it and hands events to the test's thread, which must pump the event loop
 * to get them. The fixture gathers these events in trace, and the tests compare that list with the
 * requests the server recorded. The stream is ended before its server is taken down.
 */
#include "core/xml_http_stream.h"

#include "core/jabber_profile.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "platform/registry_store.h"
#include "platform/system_text.h"

#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/scoped_env.h"
#include "support/test_folders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace rilo {
namespace {

using test::EnsureApplication;
using test::PumpUntil;

const QString kRoot = u"stream:stream"_s;
const QString kHeader = u"<stream:stream to='127.0.0.1' xmlns='jabber:client' "
                        "xmlns:stream='http://etherx.jabber.org/streams'>"_s;
// The root element stays open, as it does for the whole life of an XMPP stream.
const QByteArray kServerHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                 "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='127.0.0.1'>";

// A key that was sent must be the hash of the key sent after it, so tests compare HashOf(later)
// with the earlier key.
QString HashOf(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toLatin1(), QCryptographicHash::Sha1).toBase64());
}

// ---------------------------------------------------------------------------------------------
// A small HTTP/1.1 server on 127.0.0.1 that answers every request through a handler.

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // Gives an empty value for a header that was not sent. The name must be given in lower case,
    // since that is how the names are stored.
    QByteArray Header(const QByteArray& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? QByteArray() : found->second;
    }
    // The head and the texts of a poll request body.
    QByteArray Head() const { return body.left(body.indexOf(',')); }
    // Only the first comma separates, so commas inside the XML stay part of the texts.
    QByteArray Texts() const { return body.mid(body.indexOf(',') + 1); }
};

struct HttpReply {
    int status = 200;
    // "HTTP/1.0" also makes the server close the connection after the reply.
    QByteArray version = "HTTP/1.1";
    QByteArray cookie; // the value of the "ID" cookie; none when empty
    QByteArray body;
};

// One thread accepts, reads and answers for all connections, so handlers run one at a time on that
// thread and a handler that blocks holds up every connection. The test's thread shares only the
// recorded requests with it, under a lock.
class TestHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest& request, int index)>;

    // The thread starts last, when the listener, the pipe and the port are ready. Connections made
    // before it runs wait in the listen queue.
    explicit TestHttpServer(Handler handler)
        : handler_(std::move(handler))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        address.sin_port = 0;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 8) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
            throw std::runtime_error("test server cannot listen");
        // Reads back the port that the system picked.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    // The byte in the pipe wakes the thread out of poll. It is joined before anything is closed,
    // because it uses the descriptors and the client list until it ends; a handler still blocked
    // would therefore block here too.
    ~TestHttpServer()
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(stopPipe_[1], &byte, 1);
        thread_.join();
        for (const auto& client : clients_)
            ::close(client.fd);
        ::close(listener_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }

    quint16 Port() const { return port_; }
    QString Url() const { return u"http://127.0.0.1:%1/poll"_s.arg(port_); }

    // Gives a copy, so the caller can look through it while the server goes on recording.
    std::vector<HttpRequest> Requests() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    // Cheap enough to be asked again and again from a waiting loop, as it copies no requests.
    int RequestCount() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int>(requests_.size());
    }

private:
    // The buffer keeps bytes between reads, because one read may bring part of a request or more
    // than one.
    struct Client {
        int fd;
        QByteArray buffer;
    };

    void Serve()
    {
        for (;;) {
            // Built anew each round, as clients come and go: the stop pipe at 0, the listener at
            // 1, and client n at n + 2.
            std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const auto& client : clients_)
                fds.push_back({client.fd, POLLIN, 0});
            // Waits without a time limit; the stop pipe is what ends the wait at shutdown.
            if (::poll(fds.data(), fds.size(), -1) < 0)
                return;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // The new client has no entry in fds yet. The loop below stops at the size of fds,
                // so it is first read in the next round.
                if (fd >= 0)
                    clients_.push_back({fd, {}});
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                Client& client = clients_[i - 2];
                char chunk[4096];
                const ssize_t count = ::read(client.fd, chunk, sizeof chunk);
                // Zero means the other side closed the connection, a negative count means an
                // error; both drop the client.
                if (count <= 0) {
                    ::close(client.fd);
                    // Only marked here. Erasing it now would shift the later clients and break the
                    // i - 2 mapping.
                    client.fd = -1;
                    continue;
                }
                client.buffer.append(chunk, count);
                // One read may have completed several requests, so this goes on until none is
                // complete or the client was closed.
                while (client.fd >= 0 && AnswerOne(client)) {
                }
            }
            std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
        }
    }

    // Answers the first complete request in the buffer; false when none is complete.
    bool AnswerOne(Client& client)
    {
        // The empty line ends the headers; its four bytes are counted separately below.
        const qsizetype headEnd = client.buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        HttpRequest request;
        const QList<QByteArray> lines = client.buffer.left(headEnd).split('\n');
        // Lines were split at the line feed, so trimming removes the carriage return that is left.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.version = requestLine.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // A colon in first place or none at all means there is no header name, and the line is
            // skipped.
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // Without the header this converts an empty value and gives 0, a request without a body.
        const qsizetype length = request.Header("content-length").toLongLong();
        // Nothing has been taken from the buffer yet, so the same request is parsed again once
        // more bytes are in.
        if (client.buffer.size() < headEnd + 4 + length)
            return false;
        request.body = client.buffer.mid(headEnd + 4, length);
        // Bytes of a following request stay in the buffer for the next call.
        client.buffer.remove(0, headEnd + 4 + length);

        int index;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Counts from 0 over all connections, so a handler's index is also the position in
            // Requests().
            index = static_cast<int>(requests_.size());
            // Recorded before the handler runs, so a test can see a request whose answer is still
            // held back.
            requests_.push_back(request);
        }
        // Called without the lock. A handler waiting at a gate would otherwise block the test's
        // calls to RequestCount.
        const HttpReply reply = handler_(request, index);
        QByteArray text = reply.version + ' ' + QByteArray::number(reply.status) + " Answer\r\n";
        text += "Content-Type: text/xml; charset=utf-8\r\n";
        // On a connection that stays open, the length is what tells the client where the body
        // ends.
        text += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        if (!reply.cookie.isEmpty())
            text += "Set-Cookie: ID=" + reply.cookie + "; path=/\r\n";
        // Decided by the reply's version and not the request's, so a test can force a new
        // connection for each request.
        const bool close = reply.version == "HTTP/1.0";
        if (close)
            text += "Connection: close\r\n";
        text += "\r\n" + reply.body;
        // A send may take only part of the text. MSG_NOSIGNAL turns a vanished client into an
        // error result, where SIGPIPE would end the test program.
        for (qsizetype sent = 0; sent < text.size();) {
            const ssize_t count = ::send(client.fd, text.constData() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += count;
        }
        if (close) {
            ::close(client.fd);
            // Ends the answering loop in Serve and marks the client for removal there.
            client.fd = -1;
        }
        return true;
    }

    Handler handler_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    quint16 port_ = 0;
    // Needs no lock: the server thread has it to itself until the destructor has joined that
    // thread.
    std::vector<Client> clients_;
    // Guards requests_; mutable so that the const readers can take it.
    mutable std::mutex lock_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

// Answers the scripted bodies in order with the session cookie, then empty bodies.
TestHttpServer::Handler Scripted(QByteArray cookie, QList<QByteArray> bodies = {})
{
    // Captures copies, since the handler outlives the arguments and runs on the server's thread.
    return [cookie, bodies](const HttpRequest&, int index) {
        HttpReply reply;
        reply.cookie = cookie;
        // An index past the end of the list gives an empty body, so polling can go on as long as
        // it likes.
        reply.body = bodies.value(index);
        return reply;
    };
}

// A gate a server handler can wait at until the test opens it.
class Gate {
public:
    // The gate stays open for good: later calls to Pass go straight through.
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            open_ = true;
        }
        cond_.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> guard(lock_);
        // The condition is checked under the lock, so an Open that came earlier is not missed and
        // a wake-up without cause goes back to waiting.
        cond_.wait(guard, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable cond_;
    bool open_ = false;
};

// ---------------------------------------------------------------------------------------------

class HttpStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }


    // The stream ends while the server still answers, so a request in progress can finish. Both
    // steps do nothing if a test has already done them.
    void TearDown() override
    {
        EndStream();
        server.reset();
    }

    void StartServer(TestHttpServer::Handler handler) { server = std::make_unique<TestHttpServer>(std::move(handler)); }

    // Connects a stream as the session does: the header goes out on "connected".
    void Connect(const QString& url, int poll, int numPollKeys = 256, const TPrefController* prefs = nullptr)
    {
        // pollTimer is null unless a test has set it, and moving it out leaves it null for the
        // next Connect.
        stream = std::make_unique<TXMLHttpStream>(kRoot, prefs, std::move(pollTimer));
        stream->RegisterStreamCallback([this](const QString& event, TXMLTag* tag) {
            if (tag) {
                trace.append(u"xml:"_s + tag->GetName());
                elements.append(tag->ToXml());
            } else {
                trace.append(event);
            }
            if (event == u"connected"_s) {
                // Takes the count at the moment of the event; -1 stands for a test without a
                // server.
                requestsAtConnected = server ? server->RequestCount() : -1;
                stream->Send(kHeader);
            }
            if (event == u"disconnected"_s)
                requestsAtDisconnected = server ? server->RequestCount() : -1;
        });
        // Raw text is traced in the same list as events and elements, so their order relative to
        // each other can be checked.
        stream->SetDataHandler([this](int direction, const QString& text) {
            trace.append((direction == stream_data_out ? u"out:"_s : u"in:"_s) + text);
        });
        profile.Url = url;
        profile.Poll = poll;
        profile.NumPollKeys = numPollKeys;
        stream->Connect(profile);
        // Fetched right after connecting, because the stream gives null once it has ended. The
        // shared pointer lets a test wait for the thread after that.
        reader = stream->ReaderThread();
    }

    bool Ended() const { return trace.contains(u"disconnected"_s); }

    bool WaitForRequests(int count)
    {
        // Events are pumped meanwhile, because the stream's thread hands its results to this
        // thread.
        return PumpUntil([&] { return server->RequestCount() >= count; });
    }

    // Frees the stream and lets its thread run out, answering its last hand-overs.
    void EndStream()
    {
        stream.reset();
        if (reader) {
            // Asks without blocking. A plain wait for the thread would keep this thread from
            // answering what the other one hands over.
            EXPECT_TRUE(PumpUntil([&] { return reader->WaitFinished(0); }));
        }
        // A later call, such as the one in TearDown, then finds nothing left to wait for.
        reader.reset();
    }

    // The proxy comes from the preferences only.
    test::ScopedEnv httpProxy{"http_proxy", std::nullopt};
    // Proxy variables are cleared in both spellings, so the settings of the machine cannot
    // redirect the test's requests.
    test::ScopedEnv httpProxyUpper{"HTTP_PROXY", std::nullopt};
    test::ScopedEnv noProxy{"no_proxy", std::nullopt};
    test::ScopedEnv noProxyUpper{"NO_PROXY", std::nullopt};
    std::unique_ptr<TestHttpServer> server;
    TJabberProfile profile{u"polling"_s};
    std::unique_ptr<TTimer> pollTimer; // the next stream's, when set
    std::unique_ptr<TXMLHttpStream> stream;
    std::shared_ptr<TParseThread> reader;
    QStringList trace;
    QStringList elements;
    // -2 means the event has not come, unlike -1 for no server.
    int requestsAtConnected = -2;
    int requestsAtDisconnected = -2;
};

TEST_F(HttpStreamTest, ReportsConnectedBeforeAnyRequest)
{
    StartServer(Scripted("sid-1"));
    Connect(server->Url(), 1000);
    EXPECT_EQ(requestsAtConnected, 0);
    EXPECT_TRUE(stream->Active());
    // No events were pumped, so both entries were made while Connect was still running.
    EXPECT_EQ(trace, (QStringList{u"connected"_s, u"out:"_s + kHeader}));
}

TEST_F(HttpStreamTest, FirstRequestIsSessionZeroTheLastKeyAndTheHeader)
{
    StartServer(Scripted("sid-1", {kServerHeader}));
    Connect(server->Url(), 1000);
    // The second request is needed to see the id and the key that follow from the first reply.
    ASSERT_TRUE(WaitForRequests(2));
    const std::vector<HttpRequest> requests = server->Requests();

    const HttpRequest& first = requests[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.target, "/poll");
    EXPECT_EQ(first.version, "HTTP/1.1");
    // Without "Expect: 100-continue" the body follows at once; this server would not answer such a
    // header.
    EXPECT_TRUE(first.Header("expect").isEmpty());
    const QList<QByteArray> firstHead = first.Head().split(';');
    ASSERT_EQ(firstHead.size(), 2);
    EXPECT_EQ(firstHead[0], "0");
    EXPECT_EQ(firstHead[1].size(), 28); // Base64 of a SHA-1 digest
    EXPECT_EQ(first.Texts(), kHeader.toUtf8() + "\r\n");

    // From the second request on: the server's id, and the cookie goes back to it.
    const HttpRequest& second = requests[1];
    const QList<QByteArray> secondHead = second.Head().split(';');
    ASSERT_EQ(secondHead.size(), 2);
    EXPECT_EQ(secondHead[0], "sid-1");
    // Keys are spent from the end of the chain, so the newer key hashes to the older one.
    EXPECT_EQ(HashOf(QString::fromLatin1(secondHead[1])), QString::fromLatin1(firstHead[1]));
    EXPECT_EQ(second.Header("cookie"), "ID=sid-1");
    EXPECT_EQ(second.Texts(), "");
}

TEST_F(HttpStreamTest, HandsReceivedTextToTheDataEventBeforeItsElements)
{
    const QByteArray features = "<stream:features><auth xmlns='http://jabber.org/features/iq-auth'/></stream:features>";
    // The message is cut in the middle of its text and again before its end tag, and it holds both
    // an escaped and a bare ">".
    const QByteArray part1 = "<message from='a@127.0.0.1'><body>1 &gt; 0 ";
    const QByteArray part2 = "and 2 > 1</body><x xmlns='jabber:x:event'><composing/></x>";
    const QByteArray part3 = "</message><presence from='b@127.0.0.1'/>";
    StartServer(Scripted("sid-1", {kServerHeader + features, part1, part2, part3}));
    Connect(server->Url(), 1000);
    // The presence is the last element sent, so everything before it has been handed over by then.
    ASSERT_TRUE(PumpUntil([&] { return trace.contains(u"xml:presence"_s); }));

    const QStringList expected = {
        u"connected"_s,
        u"out:"_s + kHeader,
        u"in:"_s + QString::fromUtf8(kServerHeader + features),
        u"xml:stream:stream"_s,
        u"xml:stream:features"_s,
        u"in:"_s + QString::fromUtf8(part1),
        u"in:"_s + QString::fromUtf8(part2),
        u"in:"_s + QString::fromUtf8(part3),
        u"xml:message"_s,
        u"xml:presence"_s,
    };
    // Each part's text is traced as it arrives, but the message appears only after the third part,
    // which closes it.
    EXPECT_EQ(trace, expected);
    // Position 2 is the message, after the stream header and the features.
    EXPECT_TRUE(elements.at(2).contains(u"<composing/>"_s)) << elements.at(2).toStdString();
}

TEST_F(HttpStreamTest, ReceivedTextKeepsOnlyWhatTheSystemCodePageHolds)
{
    const int codePage = SystemCodePage();
    SetSystemCodePage(936);
    const QString body = u"<message><body>你好 \U0001F600 ÿ</body></message>"_s;
    StartServer(Scripted("sid-1", {body.toUtf8()}));
    Connect(server->Url(), 1000);
    const bool arrived = PumpUntil([&] { return trace.contains(u"xml:message"_s); });
    // Put back before the check that may leave the test, so a failure does not change the code
    // page for later tests.
    SetSystemCodePage(codePage);
    ASSERT_TRUE(arrived);
    // The Chinese characters are in code page 936; the emoji and "ÿ" are not, and each becomes a
    // single question mark, even though the emoji takes two UTF-16 units.
    EXPECT_TRUE(trace.contains(u"in:<message><body>你好 ? ?</body></message>"_s)) << trace.join(u'|').toStdString();
}

TEST_F(HttpStreamTest, ServerRefusalsEndTheStreamWithCommError)
{
    const struct {
        const char* name;
        TestHttpServer::Handler handler;
        int requests; // made before the stream ends
    } cases[] = {
        {"changed id",
            [](const HttpRequest&, int index) {
                HttpReply reply;
                // Requests 0 and 1 agree on the id and request 2 changes it, which makes three
                // requests in all.
                reply.cookie = index < 2 ? "sid-1" : "sid-2";
                return reply;
            },
            3},
        {"error id", Scripted("-3:0"), 1},
        {"no id", Scripted(""), 1},
        {"status 500",
            [](const HttpRequest&, int) {
                HttpReply reply;
                reply.status = 500;
                reply.cookie = "sid-1";
                return reply;
            },
            1},
        {"status 404 after data",
            [](const HttpRequest&, int index) {
                HttpReply reply;
                // The first reply is accepted and its data handed over, so the refusal meets a
                // running stream.
                reply.status = index == 0 ? 200 : 404;
                reply.cookie = "sid-1";
                reply.body = index == 0 ? kServerHeader : QByteArray();
                return reply;
            },
            2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        StartServer(c.handler);
        // With a wait of 1 ms a thread that failed to stop would soon show itself by more
        // requests.
        Connect(server->Url(), 1);
        ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
        EXPECT_FALSE(stream->Active());
        EXPECT_EQ(trace.mid(trace.size() - 2), (QStringList{u"commerror"_s, u"disconnected"_s}));
        EXPECT_EQ(trace.count(u"disconnected"_s), 1);
        // The stream has let go of its thread, so only the fixture's pointer can still be used to
        // wait for it.
        EXPECT_EQ(stream->ReaderThread(), nullptr);
        // The thread ends by itself and makes no further request.
        ASSERT_TRUE(PumpUntil([&] { return reader->WaitFinished(0); }));
        EXPECT_EQ(server->RequestCount(), c.requests);
        // Text sent after the end goes nowhere.
        stream->Send(u"<presence/>"_s);
        // The data handler is not called either, so the text does not look as if it had been sent.
        EXPECT_FALSE(trace.contains(u"out:<presence/>"_s));
        // Each case needs its own server, and the old stream must be gone before that server is.
        EndStream();
        server.reset();
    }
}

TEST_F(HttpStreamTest, UnreachableServerEndsTheStreamWithCommError)
{
    // A port that was just free: nothing listens there.
    quint16 port;
    {
        // The probe takes a free port from the system and gives it back at the end of this block.
        TestHttpServer probe(Scripted("x"));
        port = probe.Port();
    }
    Connect(u"http://127.0.0.1:%1/poll"_s.arg(port), 1000);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    // The header is traced as outgoing when it is queued, although no request ever got through.
    EXPECT_EQ(trace, (QStringList{u"connected"_s, u"out:"_s + kHeader, u"commerror"_s, u"disconnected"_s}));
}

TEST_F(HttpStreamTest, RefusesAddressesThatAreNotWebAddresses)
{
    QTemporaryDir dir;
    // The folder exists, so the refusal does not depend on a bad path.
    Connect(u"file://"_s + dir.path() + u"/poll"_s, 1000);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    EXPECT_TRUE(trace.contains(u"commerror"_s));
}

TEST_F(HttpStreamTest, DisconnectSendsTheEndTagInALastRequest)
{
    StartServer(Scripted("sid-1", {kServerHeader}));
    // Ten minutes between polls keeps the number of requests small and easy to foresee.
    Connect(server->Url(), 600000);
    ASSERT_TRUE(PumpUntil([&] { return trace.contains(u"xml:stream:stream"_s); }));
    // The reply with data made the thread wait 250 ms; then one more poll comes.
    ASSERT_TRUE(WaitForRequests(2));
    const int before = server->RequestCount();

    stream->Disconnect();
    // Checked without pumping events: Disconnect has done all of this by the time it returns.
    EXPECT_FALSE(stream->Active());
    EXPECT_EQ(trace.mid(trace.size() - 2), (QStringList{u"out:</stream:stream>"_s, u"disconnected"_s}));
    // The end tag had gone out when "disconnected" came.
    EXPECT_EQ(requestsAtDisconnected, before + 1);
    const std::vector<HttpRequest> requests = server->Requests();
    const HttpRequest& last = requests.at(before);
    EXPECT_EQ(last.Texts(), "</stream:stream>\r\n");
    const QList<QByteArray> head = last.Head().split(';');
    ASSERT_EQ(head.size(), 2);
    EXPECT_EQ(head[0], "sid-1");
    // The end tag uses up a regular key of the chain, so the server's check holds for the last
    // request as well.
    EXPECT_EQ(HashOf(QString::fromLatin1(head[1])),
        QString::fromLatin1(requests.at(before - 1).Head().split(';').value(1)));

    ASSERT_TRUE(PumpUntil([&] { return reader->WaitFinished(0); }));
    // Counted only after the thread has finished, when no further poll can come.
    EXPECT_EQ(server->RequestCount(), before + 1);
}

TEST_F(HttpStreamTest, QueuedTextCutsTheWaitShort)
{
    // Replies without data leave the thread waiting for the whole poll value of ten minutes.
    StartServer(Scripted("sid-1"));
    Connect(server->Url(), 600000);
    // The header sent on "connected" already set the wake-up, so one more poll follows at once.
    ASSERT_TRUE(WaitForRequests(2));
    // The cast reaches the wait of the polling thread, which the general reader type is not used
    // for elsewhere in these tests.
    EXPECT_EQ(dynamic_cast<THttpThread&>(*reader).Interval(), 600000);

    stream->Send(u"<presence/>"_s);
    ASSERT_TRUE(WaitForRequests(3));
    // Arriving within the test's patience shows that the ten-minute wait was cut short.
    EXPECT_EQ(server->Requests().at(2).Texts(), "<presence/>\r\n");
}

TEST_F(HttpStreamTest, WaitsBetweenPollsRunOnThePollTimer)
{
    // Data in the first reply and in the seventh, empty replies otherwise.
    StartServer(Scripted("sid-1", {kServerHeader, {}, {}, {}, {}, {}, "<iq id='x'/>"}));
    test::ManualClock clock;
    std::unique_ptr<test::ManualTimer> owned = clock.MakeTimer();
    // The stream takes over the timer, so the test keeps a plain pointer to watch it.
    test::ManualTimer* timer = owned.get();
    pollTimer = std::move(owned);
    Connect(server->Url(), 1000);
    // The header queued on "connected" has set the wake-up: the second request follows the
    // first at once. From then on only the simulated clock lets the thread poll again.
    QList<int> waits;
    for (int i = 0; i < 7; ++i) {
        // A start of the timer means that the reply before it has been dealt with and the thread
        // is waiting.
        ASSERT_TRUE(PumpUntil([&] { return timer->Starts() > i; })) << i;
        // Two requests come before the first wait, and each wait that runs out adds exactly one.
        EXPECT_EQ(server->RequestCount(), i + 2) << i;
        EXPECT_TRUE(timer->SingleShot());
        waits.append(timer->Interval());
        // Moves the simulated time by just the wait in progress, which lets one more poll through.
        clock.Advance(timer->Interval());
    }
    // The data in the first reply set the wait to 250, but the wake-up skipped it, so the first
    // wait seen is 375 after the empty second reply. The data in the seventh reply brings it back
    // to 250, and the empty eighth raises it to 375 again.
    EXPECT_EQ(waits, (QList<int>{375, 562, 843, 1000, 1000, 250, 375}));
    EXPECT_TRUE(trace.contains(u"xml:iq"_s));

    // Queued text cuts the wait short without the clock.
    ASSERT_TRUE(PumpUntil([&] { return timer->Starts() > 7; }));
    stream->Send(u"<presence/>"_s);
    ASSERT_TRUE(WaitForRequests(10));
    EXPECT_EQ(server->Requests().at(9).Texts(), "<presence/>\r\n");
}

TEST_F(HttpStreamTest, SendsKeepTheirOrderAcrossRequests)
{
    StartServer(Scripted("sid-1", {kServerHeader}));
    Connect(server->Url(), 1);
    QByteArray expected = kHeader.toUtf8() + "\r\n";
    for (int i = 0; i < 300; ++i) {
        const QString text = u"<message id='m%1'><body>第%1</body></message>"_s.arg(i);
        stream->Send(text);
        expected += text.toUtf8() + "\r\n";
        if (i % 7 == 0) {
            // Waiting at every seventh text spreads the sends over many requests; without this
            // they could all leave in a few. The count is taken when the wait begins.
            ASSERT_TRUE(PumpUntil([&, count = server->RequestCount()] { return server->RequestCount() > count; }));
        }
    }
    // The end tag has been sent by the time this returns, so the recorded requests are complete.
    stream->Disconnect();
    expected += "</stream:stream>\r\n";

    QByteArray sent;
    for (const HttpRequest& request : server->Requests())
        sent += request.Texts();
    // How the texts fall into requests depends on timing, so only their joined order is compared.
    EXPECT_EQ(sent, expected);
    // The loop waited for a new request 43 times, for i from 0 to 294 in steps of 7.
    EXPECT_GT(server->RequestCount(), 40);
}

TEST_F(HttpStreamTest, SendDoesNotWaitForARequestInProgress)
{
    Gate gate;
    StartServer([&gate](const HttpRequest&, int index) {
        // Only the second request is held; the first must be answered so that the stream has its
        // session id.
        if (index == 1)
            gate.Pass();
        HttpReply reply;
        reply.cookie = "sid-1";
        return reply;
    });
    // Opens the gate should the test itself be stuck, so a fault fails instead of hanging.
    std::atomic<bool> sendReturned{false};
    std::atomic<bool> rescued{false};
    std::thread rescue([&] {
        // Gives up after 300 waits of 100 ms, about 30 seconds, and stops early once Send has
        // returned.
        for (int i = 0; i < 300 && !sendReturned; ++i)
            std::this_thread::sleep_for(100ms);
        if (!sendReturned) {
            rescued = true;
            gate.Open();
        }
    });

    Connect(server->Url(), 1);
    ASSERT_TRUE(WaitForRequests(2)); // the second request is held at the gate
    // The server's thread is stuck at the gate now, so a Send that waited for the reply could not
    // return until the rescue opened it.
    stream->Send(u"<presence/>"_s);
    sendReturned = true;
    gate.Open();
    rescue.join();
    // Had the rescue opened the gate, Send would have returned only because of that.
    EXPECT_FALSE(rescued);
    ASSERT_TRUE(WaitForRequests(3));
    // The text came too late for the request at the gate and goes out in the next one.
    EXPECT_EQ(server->Requests().at(2).Texts(), "<presence/>\r\n");
}

TEST_F(HttpStreamTest, KeyChainsHoldAcrossChainChanges)
{
    for (const int numPollKeys : {1, 3, 4}) {
        SCOPED_TRACE(numPollKeys);
        trace.clear();
        StartServer(Scripted("sid-1"));
        Connect(server->Url(), 1, numPollKeys);
        // Ten requests cross several changes: four with chains of three keys, three with chains of
        // four.
        ASSERT_TRUE(WaitForRequests(10));
        stream->Disconnect();

        const std::vector<HttpRequest> requests = server->Requests();
        // A chain has at least three keys, so a profile value of 1 behaves like 3.
        const int chain = std::max(numPollKeys, 3);
        QString previous;
        for (size_t i = 0; i < requests.size(); ++i) {
            // Drops the session id and leaves one key, or two where a chain ends.
            const QStringList keys = QString::fromLatin1(requests[i].Head()).split(u';').mid(1);
            // The request that uses a chain's first key announces the next chain, whose last
            // key is then already spent.
            const int first = chain - 1;
            // With four keys the first chain ends at request 3. Later chains have only three keys
            // left to send, so they end at 6, 9 and so on.
            const bool chainEnds = static_cast<int>(i) >= first && (static_cast<int>(i) - first) % (chain - 1) == 0;
            ASSERT_EQ(keys.size(), chainEnds ? 2 : 1) << i;
            if (!previous.isEmpty()) {
                ASSERT_EQ(HashOf(keys[0]), previous) << i;
            }
            // Where two keys were sent, the next request is checked against the announced one.
            previous = keys.constLast();
        }
        EndStream();
        server.reset();
    }
}

TEST_F(HttpStreamTest, RequestsStayHttpOneOneAfterAnHttpOneZeroReply)
{
    StartServer([](const HttpRequest&, int) {
        HttpReply reply;
        // The server closes the connection after each such reply, so every request here needs a
        // new one.
        reply.version = "HTTP/1.0";
        reply.cookie = "sid-1";
        return reply;
    });
    Connect(server->Url(), 1);
    ASSERT_TRUE(WaitForRequests(4));
    for (const HttpRequest& request : server->Requests())
        EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_FALSE(Ended());
}

// The preferences' own proxy, with a user: the test server stands in for the proxy.
TEST_F(HttpStreamTest, UsesTheProxyOfThePreferences)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        const test::TestFolders folders(dir.path());
        TRegistryStore registry(dir.filePath(u"registry.ini"_s));
        const TPrefEnvironment environment(dir.path());
        TPrefController prefs(dir.filePath(u"RILO.xml"_s), environment, &registry);
        StartServer(Scripted("sid-1", {kServerHeader}));
        prefs.SetInt(u"http_proxy_approach"_s, 2);
        prefs.SetString(u"http_proxy_host"_s, u"127.0.0.1"_s);
        prefs.SetInt(u"http_proxy_port"_s, server->Port());
        prefs.SetBool(u"http_proxy_auth"_s, true);
        prefs.SetString(u"http_proxy_user"_s, u"bob"_s);
        prefs.SetString(u"http_proxy_password"_s, u"s3cret"_s);

        // Only the proxy knows the way to this host.
        Connect(u"http://poll.invalid:5280/poll"_s, 1000, 256, &prefs);
        ASSERT_TRUE(PumpUntil([&] { return trace.contains(u"xml:stream:stream"_s); }));
        ASSERT_TRUE(WaitForRequests(2));
        const std::vector<HttpRequest> requests = server->Requests();
        // A proxy is given the full address in the request line, where a server is given just the
        // path.
        EXPECT_EQ(requests[0].target, "http://poll.invalid:5280/poll");
        // Basic authentication sends the user and the password, joined by a colon, in Base64.
        EXPECT_EQ(requests[0].Header("proxy-authorization"), "Basic " + QByteArray("bob:s3cret").toBase64());
        EXPECT_EQ(requests[1].Header("cookie"), "ID=sid-1");
        // The stream was given a pointer to the preferences, which are destroyed at the end of
        // this block, so it has to end first.
        EndStream();
    }
}

TEST_F(HttpStreamTest, FreeingTheStreamWhilePollingEndsTheThread)
{
    StartServer(Scripted("sid-1", {kServerHeader}));
    Connect(server->Url(), 1);
    ASSERT_TRUE(WaitForRequests(5));
    // Nothing is pumped between this copy and EndStream, so any difference must come from the time
    // after the stream was freed.
    const QStringList before = trace;
    // Pumps events until the thread has finished, so a late event would have had its chance to
    // show up in the trace.
    EndStream();
    EXPECT_EQ(trace, before); // no event reaches a freed stream
}

} // namespace
} // namespace rilo
