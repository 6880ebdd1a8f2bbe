#pragma once

// The local service's relay server (service/relay_server.py) for tests, on a loopback port of
// its own, started and waited for by the constructor and killed by the destructor.
//
//     rilo::peers::RelayServer relay;
//     rilo::peers::ProsodyServer server({.extraConfig = relay.RelayListConfig()});
//     the server's "c1:voip:vtslist" answer lists relay.Host():relay.Port()

#include "loopback_lease.h"
#include "peer_process.h"

#include <cstdint>
#include <memory>
#include <string>

namespace rilo::peers {

// The XMPP server's configuration line that makes it list one relay at host:port.
std::string RelayListLine(const std::string& host, int port, int persons = 0);

class RelayServer {
public:
    explicit RelayServer(std::string program = "/usr/bin/python3");
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    const std::string& Host() const { return lease_.Host(); }
    uint16_t Port() const { return lease_.PortNumber(); }
    // The XMPP server's configuration line that makes it list this relay (persons as given).
    std::string RelayListConfig(int persons = 0) const;
    // What the relay logged: "listening", and "joined ID" for each pair it joined.
    std::string Log() const;

private:
    LoopbackLease lease_;
    TempDir dir_;
    std::unique_ptr<PeerProcess> process_;
};

} // namespace rilo::peers
