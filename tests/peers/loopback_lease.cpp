/*
 * Finds a loopback address or port that no other test process holds, by trying candidates until
 * one can be both locked and bound. Scan chooses the order, TryLock claims the candidate's lock
 * file, and CanBind then probes it with a socket that is closed again at once. The lock is taken
 * before the probe and kept afterwards, so it is the lock that reserves the candidate between the
 * probe and its real use. The winning descriptor passes into the LoopbackLease, which closes it
 * exactly once.
 */
#include "loopback_lease.h"

#include "peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rilo::peers {

namespace {

constexpr int kFirstHost = 2;
constexpr int kLastHost = 254;
// Below the usual range of outgoing ports (32768 and up), so no client socket takes one.
constexpr int kFirstPort = 20000;
constexpr int kLastPort = 20999;

bool CanBind(const std::string& host, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Lets the probe succeed while old connections on the port are still in TIME_WAIT; on Linux a
    // listening socket still makes it fail.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The lock file's descriptor when the lock was free, else -1.
int TryLock(const std::string& name)
{
    const std::string path = PeerLockDir() + "/" + name;
    // Close-on-exec matters for the lock: a started program that inherited the descriptor would
    // keep it held after the lease is gone. The file stays in place after use, since deleting it
    // could let two processes lock different files of the same name.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PeerError("cannot open the lock file " + path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Candidates in turn, starting at a place that differs between processes, so that
// processes started together rarely contend for the same lock.
template<typename Try>
int Scan(int first, int last, Try&& attempt)
{
    const int count = last - first + 1;
    // For ports, process 1234 gives 1234 * 7919 % 1000 = 46 and begins at 20046; after 20999 the
    // scan wraps to 20000, so each candidate is tried once.
    const int start = static_cast<int>(::getpid() * 7919u % static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i) {
        const int candidate = first + (start + i) % count;
        if (attempt(candidate))
            return candidate;
    }
    return -1;
}

} // namespace

std::string PeerLockDir()
{
    const std::string dir = "/tmp/rilo-peer-locks";
    // An existing folder counts as success, as another process may have created it first.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw PeerError("cannot create " + dir + ": " + std::strerror(errno));
    return dir;
}

LoopbackLease::LoopbackLease(int fd, std::string host, uint16_t port)
    : fd_(fd), host_(std::move(host)), port_(port)
{
}

LoopbackLease LoopbackLease::Address()
{
    int fd = -1;
    std::string host;
    // The lambda leaves its last host and descriptor in the outer variables, so after a hit they
    // belong to the accepted candidate.
    const int n = Scan(kFirstHost, kLastHost, [&](int candidate) {
        host = "127.0.0." + std::to_string(candidate);
        fd = TryLock("address-" + host);
        if (fd < 0)
            return false;
        // A process without the right to bind port 80 fails here for each address and ends with
        // the error below.
        if (CanBind(host, 80))
            return true;
        ::close(fd);
        fd = -1;
        return false;
    });
    if (n < 0)
        throw PeerError("no loopback address 127.0.0.N with a free port 80 is left");
    return LoopbackLease(fd, host, 80);
}

LoopbackLease LoopbackLease::Port()
{
    int fd = -1;
    const int port = Scan(kFirstPort, kLastPort, [&](int candidate) {
        fd = TryLock("port-" + std::to_string(candidate));
        if (fd < 0)
            return false;
        if (CanBind("127.0.0.1", static_cast<uint16_t>(candidate)))
            return true;
        ::close(fd);
        fd = -1;
        return false;
    });
    if (port < 0)
        throw PeerError("no free port is left on 127.0.0.1");
    return LoopbackLease(fd, "127.0.0.1", static_cast<uint16_t>(port));
}

// The source is left with -1, so its destructor does not close the lock that has moved here.
LoopbackLease::LoopbackLease(LoopbackLease&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), host_(std::move(other.host_)), port_(other.port_)
{
}

LoopbackLease& LoopbackLease::operator=(LoopbackLease&& other) noexcept
{
    // Without this test, assigning a lease to itself would close its own lock. Otherwise the old
    // lock is released before the new one is taken over.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        host_ = std::move(other.host_);
        port_ = other.port_;
    }
    return *this;
}

LoopbackLease::~LoopbackLease()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace rilo::peers
