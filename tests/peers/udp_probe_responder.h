#pragma once

// The local service's UDP endpoint probe (service/) on port 6688 of the XMPP host: answers each
// probe with the endpoint it came from.
//
//     rilo::peers::ProsodyServer server;
//     rilo::peers::UdpProbeResponder probe(server.Host());

#include "peer_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rilo::peers {

class ScriptChannel;

class UdpProbeResponder {
public:
    explicit UdpProbeResponder(
        const std::string& host, uint16_t port = 6688, const std::string& program = "/usr/bin/python3");
    ~UdpProbeResponder();
    UdpProbeResponder(const UdpProbeResponder&) = delete;
    UdpProbeResponder& operator=(const UdpProbeResponder&) = delete;

    // Waits for the probe with this number (1 = first) and gives the endpoint it answered.
    std::string WaitForProbe(size_t number);
    // The endpoints answered so far.
    std::vector<std::string> Probes() const;

private:
    TempDir dir_;
    std::unique_ptr<PeerProcess> process_;
    std::unique_ptr<ScriptChannel> events_;
};

} // namespace rilo::peers
