#pragma once

// The SIP authorisation service (service/sip_auth_server.py) on 127.0.0.1 and a free port,
// speaking the client's SOAP call and cipher. It grants the accounts the test gives (their SIP
// user is their id) with the proxy given, and refuses, faults or garbles the callees chosen.
//
//     rilo::peers::SipAuthServer auth({.key = key, .proxy = registrar.Uri(""),
//                                      .accounts = {{"100001001", "secret"}},
//                                      .refusals = {{"400", 2104}}});
//     settings.AuthHost = auth.Address();
//     auth.WaitForRequest(1)["to"] == "400"

#include "peer_process.h"
#include "script_channel.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rilo::peers {

struct SipAuthServerOptions {
    std::string key;                              // 48 hexadecimal digits
    std::string proxy = "sip:127.0.0.1";          // the grants' ProxyURI
    std::map<std::string, std::string> accounts;  // caller id -> SIP password
    std::map<std::string, int> refusals;          // callee -> state code
    std::set<std::string> faults;                 // callees answered with a SOAP fault
    std::set<std::string> garbled;                // callees whose reply has no numeric state code
    std::map<std::string, std::string> extensions; // callee -> the grant's DTMF digits (Ext)
    std::string portalHost = "127.0.0.21";        // names the interface's namespace
    std::string digestConstant = "Rl02";
    int timeoutMinutes = 60;
    std::string program = "/usr/bin/python3";
};

class SipAuthServer {
public:
    explicit SipAuthServer(SipAuthServerOptions options);
    ~SipAuthServer();
    SipAuthServer(const SipAuthServer&) = delete;
    SipAuthServer& operator=(const SipAuthServer&) = delete;

    // "127.0.0.1:port": the client's authorisation host.
    std::string Address() const;
    // The number-th request (1 = first), waiting for it: from, to, transaction, computer and mac
    // (the machine identifiers it carried), answer (the state code, "fault" or "garbled") and
    // errors (what was wrong with it; empty for nothing).
    ScriptEvent WaitForRequest(size_t number);
    // The requests so far.
    size_t RequestCount() const;
    // Requests wait unanswered from now on until Release.
    void Hold();
    void Release();

private:
    TempDir dir_;
    std::unique_ptr<PeerProcess> process_;
    std::unique_ptr<ScriptChannel> events_;
    std::string port_;
};

} // namespace rilo::peers
