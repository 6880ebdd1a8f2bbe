#pragma once

// The local service's update web server (service/update_server.py) for tests, on a loopback
// port of its own, serving a folder of its own; started and waited for by the constructor and
// killed by the destructor.
//
//     rilo::peers::UpdateServer server;
//     server.Publish("patch/v1.rilo", bytes);
//     server.SetRule("/patch/v1.rilo", "drop", "5000");     // the first answer breaks off
//     download server.Url("/patch/v1.rilo")

#include "loopback_lease.h"
#include "peer_process.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rilo::peers {

// One request the server received: method, target as sent, and its header lines.
struct UpdateRequest {
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    // The value of the first header of that name (case-insensitive), or empty.
    std::string Header(const std::string& name) const;
};

class UpdateServer {
public:
    explicit UpdateServer(std::string program = "/usr/bin/python3");
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    const std::string& Host() const { return lease_.Host(); }
    uint16_t Port() const { return lease_.PortNumber(); }
    // "http://host:port" + path.
    std::string Url(const std::string& path) const;
    // The folder served.
    const std::string& Root() const { return root_; }

    // Writes a file below the folder (folders made as needed), with a modification time
    // when one is given (seconds since the epoch).
    void Publish(const std::string& relativePath, const std::string& bytes, int64_t modified = -1);
    // Makes the server answer requests for the path as the flag says (see the script:
    // status, redirect, loop, drop, badrange, norange, nolength); rules add up per path.
    void SetRule(const std::string& path, const std::string& flag, const std::string& value);
    void ClearRules();

    // Every request received so far, in order.
    std::vector<UpdateRequest> Requests() const;

private:
    void WriteRules();

    LoopbackLease lease_;
    TempDir dir_;
    std::string root_;
    std::map<std::string, std::map<std::string, std::string>> rules_;
    std::unique_ptr<PeerProcess> process_;
};

} // namespace rilo::peers
