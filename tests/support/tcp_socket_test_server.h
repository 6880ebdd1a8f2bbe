#pragma once

// A small TCP server on 127.0.0.1 for tests: it accepts connections on a thread of its own
// and runs a scripted conversation on each.

#include "platform/tcp_socket.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rilo::test {

// Reads exactly count bytes; fewer when the peer closes first.
inline QByteArray ReadBytes(int fd, qsizetype count)
{
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < count) {
        const ssize_t got = ::recv(fd, buffer,
            static_cast<size_t>(std::min<qsizetype>(count - bytes.size(), sizeof buffer)), 0);
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// Reads until the bytes end with the marker, or the peer closes.
inline QByteArray ReadUntil(int fd, const QByteArray& marker)
{
    QByteArray bytes;
    char c;
    while (!bytes.endsWith(marker)) {
        if (::recv(fd, &c, 1, 0) <= 0)
            break;
        bytes.append(c);
    }
    return bytes;
}

// The client's side: reads until the bytes end with the marker, or the peer closes.
inline QByteArray ReadUntil(TByteChannel& channel, const QByteArray& marker, qsizetype chunk)
{
    QByteArray bytes;
    while (!bytes.endsWith(marker)) {
        const QByteArray got = channel.ReadSome(chunk);
        if (got.isEmpty())
            break;
        bytes += got;
    }
    return bytes;
}

// Reads until the peer closes the connection.
inline QByteArray ReadAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

inline void SendBytes(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
            MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        done += sent;
    }
}

// Takes nothing from the client: waits until the connection is shut down at either end.
inline void HoldWithoutReading(int fd)
{
    pollfd wait { fd, POLLRDHUP, 0 };
    while (::poll(&wait, 1, -1) < 0 && errno == EINTR) { }
}

class TestServer {
public:
    using Script = std::function<void(int fd)>;

    // Listens on 127.0.0.1 at a free port; each accepted connection runs the next script
    // (the last one repeats), then is closed.
    explicit TestServer(std::vector<Script> scripts, int backlog = 8)
        : scripts_(std::move(scripts))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(fd_, backlog) != 0)
            throw std::runtime_error("test server cannot listen");
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (!scripts_.empty())
            thread_ = std::thread([this] { Loop(); });
    }
    explicit TestServer(Script script)
        : TestServer(std::vector<Script>{std::move(script)})
    {
    }
    ~TestServer()
    {
        stop_.store(true);
        ::shutdown(fd_, SHUT_RDWR);
        // A script still waiting on its client ends now.
        {
            std::lock_guard<std::mutex> guard(clientLock_);
            if (client_ >= 0)
                ::shutdown(client_, SHUT_RDWR);
        }
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }

private:
    void Loop()
    {
        size_t index = 0;
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++accepted_;
            {
                std::lock_guard<std::mutex> guard(clientLock_);
                client_ = client;
                if (stop_.load())
                    ::shutdown(client, SHUT_RDWR);
            }
            const Script& script = scripts_[std::min(index, scripts_.size() - 1)];
            ++index;
            script(client);
            {
                std::lock_guard<std::mutex> guard(clientLock_);
                client_ = -1;
            }
            ::close(client);
        }
    }

    std::vector<Script> scripts_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex clientLock_;
    int client_ = -1;
    std::thread thread_;
};

// A port on 127.0.0.1 where nobody listens.
inline int UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace rilo::test
