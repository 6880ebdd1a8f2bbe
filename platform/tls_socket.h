#pragma once

#include "platform/tcp_socket.h"

#include <QString>

#include <functional>
#include <mutex>

struct ssl_ctx_st;
struct ssl_st;

namespace rilo {

struct TTlsOptions {
    // The name (or IP literal) the server's certificate must be issued for.
    QString VerifyName;
    // PEM file of trusted root certificates; empty for the system's store.
    QString CaFile;
    int HandshakeTimeoutMs = 30000;
    // Status texts of the handshake (on the thread that runs it).
    std::function<void(const QString& text)> OnStatus;
};

// TLS 1.2 or newer on a connected TCP socket, the server's certificate verified against the
// trusted roots and the name. Every call into the connection is serialised, so one thread may
// read while another writes.
class TTlsSocket : public TByteChannel {
public:
    // The socket must outlive this object.
    explicit TTlsSocket(TTcpSocket& socket);
    ~TTlsSocket() override;
    TTlsSocket(const TTlsSocket&) = delete;
    TTlsSocket& operator=(const TTlsSocket&) = delete;

    // Throws ESocketError: Tls when the handshake or the verification fails, TimedOut,
    // ClosedLocally when the socket was cancelled.
    void Handshake(const TTlsOptions& options);

    void WriteAll(const QByteArray& bytes) override;
    // Empty when the peer ended the connection.
    QByteArray ReadSome(qsizetype maxBytes) override;

    // The negotiated protocol ("TLSv1.3"); empty before the handshake.
    QString Protocol() const;

private:
    static void InfoCallback(const ssl_st* ssl, int where, int ret);

    TTcpSocket& socket_;
    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
    std::function<void(const QString&)> onStatus_;
    mutable std::mutex io_;
    int writeTimeoutMs_ = 60000;
};

// Frees what the TLS library keeps for the calling thread (its random generators, error
// queue). A worker thread calls it as its last step, so that a program ending right after
// the worker reported its end finds nothing of it left.
void ReleaseTlsThreadState();

} // namespace rilo
