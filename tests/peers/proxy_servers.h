#pragma once

// Proxies for tests, each on 127.0.0.1 and a port of its own, started and waited for by
// the constructor and stopped by the destructor. They relay only to loopback addresses.
//
//     rilo::peers::ProsodyServer server;
//     rilo::peers::DanteOptions options;
//     options.requireUser = true;
//     rilo::peers::DanteProxy socks(options);
//     profile: socks host socks.Host(), port socks.Port(), user socks.User(), password socks.Password()

#include "loopback_lease.h"
#include "peer_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rilo::peers {

class ScriptChannel;

// The system account the SOCKS server checks user names and passwords against. Made on
// first use with a random password kept in a root-only file, so parallel tests share it.
struct SystemCredentials {
    std::string user;
    std::string password;
};
SystemCredentials SocksSystemUser();

// A packaged proxy program on a loopback port of its own, with its working folder; the
// process ends with the object.
class ProxyProcess {
public:
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    const std::string& Host() const { return lease_.Host(); }
    uint16_t Port() const { return lease_.PortNumber(); }
    // The program's log files, one after the other.
    std::string Log() const;

protected:
    ProxyProcess(const std::string& folderName, std::vector<std::string> logFiles);
    ~ProxyProcess();

    LoopbackLease lease_;
    TempDir dir_;
    std::unique_ptr<PeerProcess> process_;

private:
    std::vector<std::string> logFiles_;
};

struct DanteOptions {
    // SOCKS 5 with user name and password (checked against SocksSystemUser); without it
    // SOCKS 4 and SOCKS 5 without authentication.
    bool requireUser = false;
    std::string program = "/usr/sbin/danted";
};

// The SOCKS 4 and 5 server dante.
class DanteProxy : public ProxyProcess {
public:
    explicit DanteProxy(DanteOptions options = {});

    // Empty without requireUser.
    const std::string& User() const { return credentials_.user; }
    const std::string& Password() const { return credentials_.password; }

private:
    DanteOptions options_;
    SystemCredentials credentials_;
};

struct MicroSocksOptions {
    // SOCKS 5 with this user name and password; empty: no authentication.
    std::string user = "rilo";
    std::string password = "";   // empty with a user: a random one is made
    std::string program = "/usr/bin/microsocks";
};

// The SOCKS 5 server microsocks.
class MicroSocksProxy : public ProxyProcess {
public:
    explicit MicroSocksProxy(MicroSocksOptions options = {});

    const std::string& User() const { return options_.user; }
    const std::string& Password() const { return options_.password; }

private:
    MicroSocksOptions options_;
};

struct TinyProxyOptions {
    // Basic authentication with this user name and password; empty: none.
    std::string user = "rilo";
    std::string password = "";   // empty with a user: a random one is made
    std::string program = "/usr/bin/tinyproxy";
};

// The HTTP proxy tinyproxy, allowing CONNECT to port 80.
class TinyProxy : public ProxyProcess {
public:
    explicit TinyProxy(TinyProxyOptions options = {});

    const std::string& User() const { return options_.user; }
    const std::string& Password() const { return options_.password; }

private:
    TinyProxyOptions options_;
};

// One request the SOCKS 4 and 4A server received.
struct Socks4Request {
    int version = 0;          // 4
    std::string userId;
    std::string address;      // the dotted address of a SOCKS 4 request, empty for 4A
    std::string hostName;     // the name of a SOCKS 4A request, empty for 4
    uint16_t port = 0;
    bool granted = false;
};

struct Socks4Options {
    // Only requests with this user id are granted; empty: any.
    std::string userId;
    std::string program = "/usr/bin/python3";
};

// A SOCKS 4 and 4A server of the rig's own (the packaged servers do not resolve 4A names).
// It records every request it receives.
class Socks4Proxy {
public:
    explicit Socks4Proxy(Socks4Options options = {});
    ~Socks4Proxy();
    Socks4Proxy(const Socks4Proxy&) = delete;
    Socks4Proxy& operator=(const Socks4Proxy&) = delete;

    std::string Host() const { return "127.0.0.1"; }
    uint16_t Port() const { return port_; }
    // Waits until the request with this number (1 = first) has been answered.
    Socks4Request WaitForRequest(size_t number);

private:
    Socks4Options options_;
    TempDir dir_;
    std::unique_ptr<PeerProcess> process_;
    std::unique_ptr<ScriptChannel> events_;
    uint16_t port_ = 0;
};

} // namespace rilo::peers
