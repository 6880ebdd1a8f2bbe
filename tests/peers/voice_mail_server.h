#pragma once

// The local service's voice-mail store (service/voice_mail_server.py) for tests, on a loopback
// port of its own, keeping its files in a folder of its own; started and waited for by the
// constructor and killed by the destructor.
//
//     rilo::peers::VoiceMailServer store;
//     upload to store.Url("/UnloadFile/fileupload"), then store.Stored("{...}.sqa")

#include "loopback_lease.h"
#include "peer_process.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rilo::peers {

// One request the store received; for a POST the body's length and SHA-256 (hexadecimal).
struct VoiceMailRequest {
    std::string method;
    std::string target;
    int64_t length = -1;
    std::string sha256;
    std::string contentType;
};

class VoiceMailServer {
public:
    explicit VoiceMailServer(std::string program = "/usr/bin/python3");
    ~VoiceMailServer();
    VoiceMailServer(const VoiceMailServer&) = delete;
    VoiceMailServer& operator=(const VoiceMailServer&) = delete;

    const std::string& Host() const { return lease_.Host(); }
    uint16_t Port() const { return lease_.PortNumber(); }
    // "host:port", as the XMPP server names the store.
    std::string HostPort() const;
    // "http://host:port" + path.
    std::string Url(const std::string& path) const;

    // The bytes of a stored file, nothing when the store has no such file.
    std::optional<std::string> Stored(const std::string& name) const;
    // The recipient a file was uploaded for.
    std::string RecipientOf(const std::string& name) const;
    // Puts a file into the store as an upload would.
    void Put(const std::string& name, const std::string& recipient, const std::string& bytes);
    // The names of the stored files.
    std::vector<std::string> Files() const;

    std::vector<VoiceMailRequest> Requests() const;
    // What the store found wrong with refused uploads, in order.
    std::vector<std::string> UploadErrors() const;

private:
    LoopbackLease lease_;
    TempDir dir_;
    std::string root_;
    std::unique_ptr<PeerProcess> process_;
};

} // namespace rilo::peers
