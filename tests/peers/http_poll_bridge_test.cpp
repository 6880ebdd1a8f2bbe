/*
 * Tests the bridge with a small polling client against a real Prosody server. Post makes one raw
 * HTTP exchange, KeyChain supplies the keys, and PollingClient joins the two into a session that
 * remembers its id and renews its keys. OpenSession brings such a session up to the server's
 * features for tests that need a working stream, while the key and malformed-request tests write
 * the request bodies by hand. Polls run one after another, so the client's count of them is also
 * the number of the last request the bridge has to report.
 */
#include "http_poll_bridge.h"
#include "prosody_server.h"
#include "rig_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace rilo::peers {
namespace {

using testing::StreamHeader;

struct HttpAnswer {
    int status = 0;
    std::string cookie;   // the value of "ID", or "(none)"
    std::string body;
};

// Sends one request on a connection of its own and takes the reply apart by hand. "Connection:
// close" matters, because the end of the reply is recognised by the server closing the connection.
HttpAnswer Post(const HttpPollBridge& bridge, const std::string& body)
{
    RawClient client(bridge.Host(), bridge.Port());
    client.Send("POST / HTTP/1.1\r\nHost: " + bridge.Host() + ":" + std::to_string(bridge.Port())
                + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    const std::string reply = client.ReadToClose();
    HttpAnswer answer;
    // In "HTTP/1.1 200 OK" the first space is at index 8, so the three characters from index 9 are
    // the status.
    answer.status = std::stoi(reply.substr(reply.find(' ') + 1, 3));
    const size_t headerEnd = reply.find("\r\n\r\n");
    const std::string header = reply.substr(0, headerEnd);
    answer.body = reply.substr(headerEnd + 4);
    const size_t cookie = header.find("Set-Cookie: ID=");
    answer.cookie = "(none)";
    if (cookie != std::string::npos) {
        // "Set-Cookie: ID=" is 15 characters long; the value runs from there to a ";" or the end
        // of the header line, or to the end of the header when neither follows.
        const size_t start = cookie + 15;
        answer.cookie = header.substr(start, header.find_first_of(";\r", start) - start);
    }
    return answer;
}

// A polling client's key chain: K1 from a seed, each next key the Base64 of the SHA-1 of
// the one before; used from the last to the first.
class KeyChain {
public:
    // With a count of 3, keys_ holds K1, K2 and K3, where K2 is the hash of K1 and K3 the hash of
    // K2. Next() then gives K3, K2 and K1, so hashing a key just received must give the key before
    // it, which is what lets the receiver check it.
    explicit KeyChain(size_t count, const std::string& seed)
    {
        keys_.push_back(Base64(Sha1(seed)));
        while (keys_.size() < count)
            keys_.push_back(Base64(Sha1(keys_.back())));
        next_ = count;
    }
    bool UsedUp() const { return next_ == 0; }
    // The index is lowered before the read, so the first call gives the last key. Check UsedUp()
    // before calling again: after K1 there is nothing left to give.
    std::string Next() { return keys_.at(--next_); }

private:
    std::vector<std::string> keys_;
    size_t next_ = 0;
};

// Speaks the polling protocol with chains of three keys, renewing the chain when used up.
class PollingClient {
public:
    explicit PollingClient(const HttpPollBridge& bridge)
        : bridge_(bridge)
    {
    }

    // Sends "session;key,payload", or "session;key;newkey,payload" when the key just taken was the
    // last of its chain. The first chain gives K3 and K2 to polls 1 and 2; poll 3 sends K1
    // together with the top key of the next chain.
    HttpAnswer Poll(const std::string& payload)
    {
        std::string head = session_ + ";" + chain_.Next();
        if (chain_.UsedUp()) {
            // The number in the seed gives each chain different keys. The announced key is taken
            // from the new chain at once, which leaves two for the following polls.
            chain_ = KeyChain(3, "seed " + std::to_string(++chains_));
            head += ";" + chain_.Next();
        }
        HttpAnswer answer = Post(bridge_, head + "," + payload);
        ++polls_;
        // Only the opening answer sets the id. Later cookies, including error cookies, leave
        // session_ alone, so a test can compare them with it and go on polling under the old id.
        if (session_ == "0")
            session_ = answer.cookie;
        return answer;
    }

    // Polls until the collected answers, after the given start, hold the marker (or the guard
    // runs out); returns them.
    std::string PollUntil(const std::string& marker, std::string collected = {})
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The whole collected text is searched each time, so a marker split over two answers is
        // still found. If the starting text already holds it, no poll is made.
        while (collected.find(marker) == std::string::npos && std::chrono::steady_clock::now() < guard) {
            const HttpAnswer answer = Poll("");
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.cookie, session_);
            // A wrong status or cookie ends the loop early; the expectations above have recorded
            // the failure, and the caller gets what was collected so far.
            if (answer.status != 200 || answer.cookie != session_)
                break;
            collected += answer.body;
            // An empty answer means nothing was waiting, so a short pause keeps the loop from
            // flooding the bridge.
            if (answer.body.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return collected;
    }

    const std::string& Session() const { return session_; }
    size_t Polls() const { return polls_; }

private:
    const HttpPollBridge& bridge_;
    KeyChain chain_ {3, "seed 0"};
    int chains_ = 0;
    size_t polls_ = 0;
    std::string session_ = "0";
};

// A session whose stream is open and whose server features have arrived.
struct OpenSession {
    // The order of the members matters: the bridge needs the server's address and the client needs
    // the bridge. Destruction runs the other way, so the server outlives both.
    ProsodyServer server;
    HttpPollBridge bridge {server.Host(), server.Port()};
    PollingClient client {bridge};
    std::string opening;

    OpenSession()
    {
        const HttpAnswer first = client.Poll(StreamHeader(server.Host()) + "\r\n");
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(first.status, 200);
        // The first answer may already carry part of the server's opening, so its body is the
        // start of the search.
        opening = client.PollUntil("</stream:features>", first.body);
    }
};

TEST(HttpPollBridgeTest, RelaysPollsBetweenTheClientAndTheServer)
{
    OpenSession session;
    const std::string& sid = session.client.Session();
    EXPECT_NE(sid, "0");
    EXPECT_NE(sid, "(none)");
    // Error cookies such as "-1:0" end in ":0", and the client would have taken one as its id, so
    // the id is checked for that ending.
    EXPECT_NE(sid.substr(sid.size() - 2), ":0");
    EXPECT_NE(session.opening.find("from='" + session.server.Host() + "'"), std::string::npos) << session.opening;

    // Stanzas go on after several key chains.
    session.server.AddAccount("123", "pw");
    const HttpAnswer sent = session.client.Poll(
        "<iq type='set' id='login'><query xmlns='jabber:iq:auth'><username>123</username>"
        "<password>pw</password><resource>r</resource></query></iq>\r\n");
    // The server writes a stanza at once, so the whole answer is there with its id.
    const std::string reply = session.client.PollUntil("id='login'", sent.body);
    EXPECT_NE(reply.find("type='result'"), std::string::npos) << reply;
    for (const std::string id : {"v1", "v2", "v3", "v4"}) {
        const HttpAnswer asked = session.client.Poll("<iq type='get' id='" + id + "' to='" + session.server.Host()
                                                     + "'><query xmlns='jabber:iq:version'/></iq>\r\n");
        EXPECT_NE(session.client.PollUntil("id='" + id + "'", asked.body).find("jabber:iq:version"), std::string::npos);
    }

    // The report of the last request can arrive after its answer; without this wait the snapshot
    // below could be one short.
    session.bridge.WaitForRequest(session.client.Polls());
    const std::vector<PollRequest> requests = session.bridge.Requests();
    ASSERT_EQ(requests.size(), session.client.Polls());
    // Header, login and four queries: at least six requests, two of them renewing the chain.
    ASSERT_GE(requests.size(), 6u);
    EXPECT_EQ(requests[0].session, "0");
    EXPECT_EQ(requests[0].verdict, "new-session");
    EXPECT_EQ(requests[0].payload, StreamHeader(session.server.Host()) + "\r\n");
    EXPECT_EQ(requests[0].cookie, sid);
    // Three keys: the third request announces a new chain, whose announced key counts as
    // used, so from then on every second request does.
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].newKey.empty(), i < 2 || i % 2 != 0) << "request " << requests[i].number;
    // Starts at 1 because the opening request carries session "0" and has a verdict of its own.
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].session, sid);
        EXPECT_EQ(requests[i].verdict, "ok") << "request " << requests[i].number;
    }
}

struct KeyCase {
    const char* name;
    int skip;            // keys skipped before the request (-1: repeat the last key)
};

class HttpPollKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HttpPollKeyTest, KeyOutOfSequenceIsAnsweredWithKeySequenceError)
{
    ProsodyServer server;
    HttpPollBridge bridge(server.Host(), server.Port());
    // Five keys leave room to skip: K5 opens the session, so K4 is the key the bridge expects
    // next.
    KeyChain chain(5, "some seed");
    const std::string first = chain.Next();
    const std::string sid = Post(bridge, "0;" + first + "," + StreamHeader(server.Host())).cookie;
    ASSERT_NE(sid, "(none)");

    std::string key;
    if (GetParam().skip < 0) {
        key = first;
    } else {
        // Runs skip + 1 times and keeps the last key: skip 1 takes K4 and K3 and sends K3, skip 2
        // goes on to K2. A skip of 0 would send K4, the correct key.
        for (int i = 0; i <= GetParam().skip; ++i)
            key = chain.Next();
    }
    const HttpAnswer answer = Post(bridge, sid + ";" + key + ",");
    // Protocol errors travel in the cookie, so the HTTP status stays 200.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.cookie, "-3:0");
    EXPECT_EQ(bridge.WaitForRequest(2).verdict, "bad-key");
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpPollKeyTest,
                         ::testing::Values(KeyCase {"RepeatedKey", -1}, KeyCase {"SkippedKey", 1},
                                           KeyCase {"KeyTwoAhead", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpPollBridgeTest, KeyOfAnAnnouncedChainIsCheckedAgainstTheAnnouncement)
{
    ProsodyServer server;
    HttpPollBridge bridge(server.Host(), server.Port());
    // A chain of one key is used up by the opening request, which therefore has to announce the
    // top key of the fresh chain.
    KeyChain old(1, "old");
    KeyChain fresh(3, "fresh");
    const std::string sid = Post(bridge, "0;" + old.Next() + ";" + fresh.Next() + ",").cookie;
    ASSERT_NE(sid, "(none)");
    const std::string next = fresh.Next();
    // This key does not hash to the announced one and is refused. The next post shows that the
    // refusal neither ended the session nor changed the key expected from it.
    EXPECT_EQ(Post(bridge, sid + ";" + Base64(Sha1("unrelated")) + ",").cookie, "-3:0");
    EXPECT_EQ(Post(bridge, sid + ";" + next + ",").cookie, sid);
}

TEST(HttpPollBridgeTest, MalformedRequestsAndUnknownSessionsAreBadRequests)
{
    ProsodyServer server;
    HttpPollBridge bridge(server.Host(), server.Port());
    // In turn: no comma, no key after the session id, too many fields before the comma, and a
    // well-formed request for a session that was not opened. All four get the same cookie, so only
    // the recorded verdict tells the last one apart.
    for (const std::string& body : {std::string("no comma at all"), std::string("0,<x/>"),
                                    std::string("a;b;c;d,"), std::string("f00d;" + Base64(Sha1("k")) + ",")}) {
        const HttpAnswer answer = Post(bridge, body);
        EXPECT_EQ(answer.status, 200) << body;
        EXPECT_EQ(answer.cookie, "-2:0") << body;
    }
    bridge.WaitForRequest(4);
    const std::vector<PollRequest> requests = bridge.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].verdict, "unknown-session");
}

TEST(HttpPollBridgeTest, ClosedServerConnectionIsAnsweredWithServerError)
{
    OpenSession session;
    session.client.Poll("</stream:stream>\r\n");
    // The server's own end tag comes first, then the error once the connection is gone.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string cookie;
    while (std::chrono::steady_clock::now() < guard) {
        cookie = session.client.Poll("").cookie;
        // If the cookie does not change before the guard runs out, it still holds the session id
        // and the check below fails.
        if (cookie != session.client.Session())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(cookie, "-1:0");
}

struct FaultCase {
    const char* name;
    // A plain function pointer, so the lambdas in the case list must not capture anything.
    void (*order)(HttpPollBridge&);
    int status;
    const char* cookie;   // "other": another id than the session's; "session": the session's
};

class HttpPollFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HttpPollFaultTest, OrderedFaultSpoilsOnlyTheNextAnswer)
{
    OpenSession session;
    const std::string sid = session.client.Session();
    // No poll is in flight here, since Post returns only after reading its whole reply, so the
    // fault falls on the very next poll.
    GetParam().order(session.bridge);

    const HttpAnswer spoiled = session.client.Poll("");
    EXPECT_EQ(spoiled.status, GetParam().status);
    const std::string expected = GetParam().cookie;
    if (expected == "other") {
        EXPECT_NE(spoiled.cookie, sid);
        EXPECT_NE(spoiled.cookie, "(none)");
        // A changed id must look like an ordinary session id, not like one of the error cookies.
        EXPECT_NE(spoiled.cookie.substr(spoiled.cookie.size() - 2), ":0");
    } else if (expected == "session") {
        EXPECT_EQ(spoiled.cookie, sid);
    } else {
        EXPECT_EQ(spoiled.cookie, GetParam().cookie);
    }
    // The spoiled poll used up a key as usual. This one sends the next key under the unchanged id,
    // and getting the session's cookie back shows that the bridge's session moved on in step.
    const HttpAnswer after = session.client.Poll("");
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.cookie, sid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpPollFaultTest,
    ::testing::Values(FaultCase {"ChangedSessionId", [](HttpPollBridge& b) { b.ChangeSessionIdNext(); }, 200, "other"},
                      FaultCase {"ErrorCookie", [](HttpPollBridge& b) { b.ErrorCookieNext("-1:0"); }, 200, "-1:0"},
                      FaultCase {"OtherErrorCookie", [](HttpPollBridge& b) { b.ErrorCookieNext("7:0"); }, 200, "7:0"},
                      FaultCase {"Status", [](HttpPollBridge& b) { b.StatusNext(503); }, 503, "session"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpPollBridgeTest, RefusesFaultOrdersItCannotCarry)
{
    ProsodyServer server;
    HttpPollBridge bridge(server.Host(), server.Port());
    // An empty value, a cookie separator and a status below 100 are each refused by the bridge
    // object itself, before a command is written.
    EXPECT_THROW(bridge.ErrorCookieNext(""), PeerError);
    EXPECT_THROW(bridge.ErrorCookieNext("a;b"), PeerError);
    EXPECT_THROW(bridge.StatusNext(42), PeerError);
}

TEST(HttpPollBridgeTest, TwoBridgesRelayToTheirOwnServers)
{
    OpenSession first;
    OpenSession second;
    EXPECT_NE(first.bridge.Port(), second.bridge.Port());
    EXPECT_NE(first.opening.find("from='" + first.server.Host() + "'"), std::string::npos);
    EXPECT_NE(second.opening.find("from='" + second.server.Host() + "'"), std::string::npos);
}

} // namespace
} // namespace rilo::peers
