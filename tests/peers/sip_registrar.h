#pragma once

// A real SIP registrar and proxy for tests: kamailio on a loopback address of its own, UDP port
// 5060, with digest authentication against the accounts the test gives, registered users
// reached by their location, and numbers that always get one final answer. Its configuration
// is the local service's (service/kamailio.cfg.in), so tests and the run command share it.
//
//     rilo::peers::SipRegistrar registrar({.accounts = {{"1001", "secret"}, {"farend", "pw"}},
//                                          .fixedAnswers = {{"486", 486}}});
//     rilo::peers::SipFarEnd farEnd(registrar.Host(), {.user = "farend", .password = "pw"});
//     an agent registers sip:1001@registrar.Host() with "secret" and dials farEnd.User()

#include "loopback_lease.h"
#include "peer_process.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rilo::peers {

struct SipAccount {
    std::string user;      // letters, digits, ".", "_" and "-"
    std::string password;  // any printable text
};

struct SipRegistrarOptions {
    std::vector<SipAccount> accounts {};
    // Numbers the proxy answers itself with this final status (404, 486, 408, ...), whether
    // or not someone registered them; 407 is a fresh challenge however good the credentials.
    std::map<std::string, int> fixedAnswers {};
    std::string program = "/usr/sbin/kamailio";
};

class SipRegistrar {
public:
    explicit SipRegistrar(SipRegistrarOptions options = {});
    ~SipRegistrar();
    SipRegistrar(const SipRegistrar&) = delete;
    SipRegistrar& operator=(const SipRegistrar&) = delete;

    // The loopback address, which is also the SIP domain and the authentication realm.
    const std::string& Host() const { return lease_.Host(); }
    uint16_t Port() const { return 5060; }
    std::string Uri(const std::string& user) const { return "sip:" + user + "@" + Host(); }
    std::string Log() const;

private:
    SipRegistrarOptions options_;
    LoopbackLease lease_;
    TempDir dir_;
    std::unique_ptr<PeerProcess> process_;
};

} // namespace rilo::peers
