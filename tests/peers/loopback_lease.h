#pragma once

// Loopback addresses and ports shared out among the test processes that run side by side.
// A lease is a lock file under /tmp held with flock: it is released when the lease goes, or
// when its process dies. A leased address or port is also checked to be free for binding,
// so a stray listener from outside the rig is passed over.

#include <cstdint>
#include <string>

namespace rilo::peers {

class LoopbackLease {
public:
    // 127.0.0.N (N from 2 to 254) whose port 80 is free: the address is this lease's alone.
    static LoopbackLease Address();
    // A free port on 127.0.0.1, outside the kernel's range for outgoing ports.
    static LoopbackLease Port();

    LoopbackLease(LoopbackLease&& other) noexcept;
    LoopbackLease& operator=(LoopbackLease&& other) noexcept;
    LoopbackLease(const LoopbackLease&) = delete;
    LoopbackLease& operator=(const LoopbackLease&) = delete;
    ~LoopbackLease();

    const std::string& Host() const { return host_; }
    uint16_t PortNumber() const { return port_; }

private:
    LoopbackLease(int fd, std::string host, uint16_t port);
    int fd_ = -1;
    std::string host_;
    uint16_t port_ = 0;
};

// The rig's folder for lock files and machine-wide secrets (root only).
std::string PeerLockDir();

} // namespace rilo::peers
