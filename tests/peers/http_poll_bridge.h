#pragma once

// An HTTP polling server for tests, relaying polling clients to an XMPP server's TCP port
// (nothing packaged speaks the polling protocol). It checks the session id and each
// request's key against the key chain, records every request, and can be told to answer
// the next request wrongly, to drive a client's error paths.
//
//     rilo::peers::ProsodyServer server;
//     rilo::peers::HttpPollBridge bridge(server.Host(), server.Port());
//     profile url: bridge.Url()

#include "peer_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rilo::peers {

class ScriptChannel;

// One request as the bridge saw and answered it.
struct PollRequest {
    size_t number = 0;        // 1 = first request the bridge received
    std::string session;      // the session id the client sent ("0" to open one)
    std::string key;
    std::string newKey;       // the last key of a new chain, when the client announced one
    std::string payload;      // the stream text the client sent
    // "new-session", "ok", "bad-key", "unknown-session", "bad-request" or "server-error"
    std::string verdict;
    int status = 0;           // the HTTP status answered
    std::string cookie;       // the value of the "ID" cookie answered
    std::string answer;       // the body answered
};

struct HttpPollBridgeOptions {
    std::string program = "/usr/bin/python3";
};

class HttpPollBridge {
public:
    HttpPollBridge(const std::string& xmppHost, uint16_t xmppPort, HttpPollBridgeOptions options = {});
    ~HttpPollBridge();
    HttpPollBridge(const HttpPollBridge&) = delete;
    HttpPollBridge& operator=(const HttpPollBridge&) = delete;

    std::string Host() const { return "127.0.0.1"; }
    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string Url() const;

    // Each applies to the next request that arrives after the call (queued in order):
    // the answer carries another session id in its cookie...
    void ChangeSessionIdNext();
    // ...the cookie "ID" set to this value (the protocol's errors are "-1:0", "-2:0", "-3:0")...
    void ErrorCookieNext(const std::string& value = "-1:0");
    // ...or this HTTP status with an empty body.
    void StatusNext(int status);

    // Waits until the request with this number (1 = first) has been answered.
    PollRequest WaitForRequest(size_t number);
    // Every request reported so far (a report may trail the answer a little: wait for the
    // last one expected first).
    std::vector<PollRequest> Requests() const;

private:
    HttpPollBridgeOptions options_;
    TempDir dir_;
    std::unique_ptr<PeerProcess> process_;
    std::unique_ptr<ScriptChannel> events_;
    uint16_t port_ = 0;
};

} // namespace rilo::peers
