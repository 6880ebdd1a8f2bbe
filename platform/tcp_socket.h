#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace rilo {

// Why a socket operation failed.
enum class TSocketErrorKind {
    TimedOut,      // connect or handshake time-out
    ClosedLocally, // the socket was shut down or cancelled by its owner
    Refused,       // nobody listens there
    NotResolved,   // the host name has no address
    Proxy,         // the proxy refused or broke the handshake
    Tls,           // handshake or certificate verification failed
    Other,
};

class ESocketError : public std::runtime_error {
public:
    ESocketError(TSocketErrorKind kind, const QString& message)
        : std::runtime_error(message.toStdString())
        , kind_(kind)
    {
    }
    TSocketErrorKind Kind() const { return kind_; }

private:
    TSocketErrorKind kind_;
};

// A connected byte stream: plain TCP, or TLS on top of it.
class TByteChannel {
public:
    virtual ~TByteChannel() = default;
    // Writes every byte or throws ESocketError.
    virtual void WriteAll(const QByteArray& bytes) = 0;
    // Blocks until bytes arrive; at most maxBytes. Empty when the peer closed the connection
    // in an orderly way. Throws ESocketError.
    virtual QByteArray ReadSome(qsizetype maxBytes) = 0;
};

// A TCP client socket. One thread may read while another writes; Cancel may be called from
// any thread and wakes every wait at once.
class TTcpSocket : public TByteChannel {
public:
    TTcpSocket();
    ~TTcpSocket() override;
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    // Connects to the first address of the host that answers. Throws ESocketError (TimedOut
    // when no address answered within timeoutMs).
    void Connect(const QString& host, int port, int timeoutMs);

    void WriteAll(const QByteArray& bytes) override;
    QByteArray ReadSome(qsizetype maxBytes) override;

    // Ends the connection from any thread: waits in progress fail with ClosedLocally, and so
    // does every later operation. The descriptor itself is closed by the destructor.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    bool IsConnected() const { return connected_.load() && !cancelled_.load(); }

    void SetNoDelay(bool on);
    // Time a write may wait for room in the send buffer.
    void SetWriteTimeout(int timeoutMs) { writeTimeoutMs_ = timeoutMs; }

    // The local IP address of the connection; empty when not connected.
    QString LocalAddress() const;
    int Descriptor() const { return fd_; }

    // Waits until the descriptor is readable (or writable); false on time-out (timeoutMs < 0
    // waits without limit). Throws ClosedLocally when cancelled.
    bool WaitReadable(int timeoutMs);
    bool WaitWritable(int timeoutMs);

private:
    bool Wait(short events, int timeoutMs);
    void ConnectAddress(const void* address, unsigned length, int family, int timeoutMs);

    std::atomic<int> fd_{-1};
    int cancelFd_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<bool> cancelled_{false};
    int writeTimeoutMs_ = 60000;
};

// Resolves a host to its IPv4 address (four bytes). Throws ESocketError NotResolved.
QByteArray ResolveIPv4(const QString& host);

// Milliseconds left until the deadline, 0 once it has passed.
int RemainingMs(std::chrono::steady_clock::time_point deadline);

} // namespace rilo
