#pragma once

// A plain blocking TCP client for talking to the peers byte by byte in tests: proxy
// handshakes, TLS with a given authority, raw stream text.

#include <cstdint>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace rilo::peers {

class RawClient {
public:
    // Connects; throws PeerError when the connection is refused.
    RawClient(const std::string& host, uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Send(std::string_view data);
    // Reads until the text received since the last read contains the marker; returns that
    // text up to and including the marker. Throws PeerError when the peer closes first.
    std::string ReadUntil(std::string_view marker);
    // Reads until the peer closes the connection; returns the text received since the last read.
    std::string ReadToClose();

    // SOCKS 4 CONNECT to an IPv4 address, or SOCKS 4A naming the host (byName). Returns the
    // reply code (90 granted).
    int Socks4Connect(const std::string& host, uint16_t port, const std::string& userId, bool byName);
    // SOCKS 5 CONNECT to an IPv4 address, with user name and password when the user is not
    // empty. Returns the reply code (0 succeeded), or -1 when the proxy refused the
    // authentication (method or credentials).
    int Socks5Connect(const std::string& host, uint16_t port, const std::string& user, const std::string& password);
    // HTTP CONNECT with basic authentication when the user is not empty; returns the status
    // line of the reply, whose header is read whole.
    std::string HttpConnect(const std::string& host, uint16_t port, const std::string& user,
                            const std::string& password);

    // TLS over the connection, verifying the server's certificate against the authority in
    // caFile and the IP address. Throws PeerError with OpenSSL's reason on failure.
    void StartTls(const std::string& caFile, const std::string& ipAddress);

private:
    std::string ReadExact(size_t count);
    size_t ReadSome(char* buffer, size_t size);   // 0 at the peer's close

    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string received_;   // received and not yet returned
};

// Base64 (standard alphabet, "=" filled) and SHA-1 helpers for tests that build protocol text.
std::string Base64(std::string_view bytes);
std::string Sha1(std::string_view bytes);   // the 20-byte digest

} // namespace rilo::peers
