#pragma once

// A real XMPP server for tests: Prosody on a loopback address of its own, port 80, with the
// project's module for what the service's servers do beyond a stock server. Its configuration
// and module are the local service's (service/), so tests and the run command share them.
//
//     rilo::peers::ProsodyServer server;            // started and listening
//     server.AddAccount("123456789", "secret");
//     connect to server.Host():80, domain server.Host(), JID server.Jid("123456789")
//
// Create fixtures on the test's main thread: their programs are tied to the thread that
// started them and end with it.

#include "loopback_lease.h"
#include "peer_process.h"
#include "tls_credentials.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rilo::peers {

// A contact of a stored roster, with the service's private attributes (empty: not stored).
struct RosterEntry {
    std::string jid {};
    std::string name {};
    std::string subscription = "both";
    std::string ask {};
    std::vector<std::string> groups {};
    std::string mobile {};
    std::string alias {};
    std::string action {};
};

struct ProsodyOptions {
    // Port 80 speaks TLS from the first byte instead of plain XMPP.
    bool directTls = false;
    // The server answers every <alive/> with <alive/>.
    bool aliveEcho = false;
    // Further Prosody modules for the virtual host.
    std::vector<std::string> extraModules;
    // Lines added to the global part of the configuration.
    std::string extraConfig;
    // The least level logged: tests read the debug log when they fail; a benchmark measures
    // the server as it is run.
    std::string logLevel = "debug";
    std::string program = "/usr/bin/prosody";
};

class ProsodyServer {
public:
    explicit ProsodyServer(ProsodyOptions options = {});
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    // The loopback address, which is also the XMPP domain.
    const std::string& Host() const { return lease_.Host(); }
    uint16_t Port() const { return 80; }
    std::string Jid(const std::string& user) const { return user + "@" + Host(); }

    // Creates or replaces an account; works before and while the server runs. User names
    // are what the server stores them as: lower-case letters, digits, ".", "_" and "-".
    void AddAccount(const std::string& user, const std::string& password);
    // Replaces the account's stored roster. Call it before anyone uses the account: the
    // server reads a roster once and keeps it.
    void SetRoster(const std::string& user, const std::vector<RosterEntry>& items);

    // The authority that signed the server's certificate (directTls only, else empty).
    const std::string& CaFile() const { return tls_.caFile; }
    const std::string& ConfigFile() const { return configFile_; }
    std::string Log() const;

    // Shuts the server down as an administrator would: clients are told and their streams
    // closed. The destructor just kills it, which is quicker.
    void Stop();
    // Starts a stopped server again with the same address, configuration and accounts, and
    // waits until it listens.
    void Start();

private:
    std::string AccountFile(const std::string& user) const;

    ProsodyOptions options_;
    LoopbackLease lease_;
    TempDir dir_;
    TlsFiles tls_;
    std::string configFile_;
    std::string logFile_;
    PeerProcess::Launch launch_;
    std::unique_ptr<PeerProcess> process_;
};

} // namespace rilo::peers
