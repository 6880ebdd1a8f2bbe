/*
 * Speaks the client side of SOCKS 4, SOCKS 5, HTTP CONNECT and TLS over one blocking socket, so
 * that tests can check each answer byte by byte. A proxy handshake comes first, then optionally
 * TLS, then the test's own text. Sending and receiving go through two methods that switch to TLS
 * once the TLS object exists, which leaves the other methods unaware of it. Bytes received beyond
 * what a caller asked for wait in a buffer for the next read, and that buffer must be empty when
 * TLS starts.
 */
#include "raw_client.h"

#include "peer_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

namespace rilo::peers {

namespace {

// Guards against a peer that never answers; answers normally come within milliseconds.
constexpr int kReadGuardSeconds = 30;

// Takes the oldest entry off OpenSSL's error queue, so a second call reports the next one.
std::string OpenSslError()
{
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

// Gives the port high byte first, as the SOCKS messages need it: 80 becomes 00 50. The braces make
// a string of exactly two characters, so a zero byte does not cut it short.
std::string PortBytes(uint16_t port)
{
    return {static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
}

std::string AddressBytes(const std::string& host)
{
    in_addr address {};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1)
        throw PeerError("not an IPv4 address: " + host);
    return std::string(reinterpret_cast<const char*>(&address), 4);
}

} // namespace

RawClient::RawClient(const std::string& host, uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw PeerError("cannot make a socket");
    // Makes a blocked read fail after the guard time, which ReadSome reports as a peer that did
    // not answer, instead of hanging the test run.
    timeval guard {kReadGuardSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    // Sends small messages at once instead of holding them back to be joined with later ones.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const std::string bytes = AddressBytes(host);
    std::memcpy(&address.sin_addr, bytes.data(), 4);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Taken before close, which may change errno. The socket has to be closed by hand here, as
        // no destructor runs for an object whose constructor throws.
        const std::string reason = std::strerror(errno);
        ::close(fd_);
        throw PeerError("cannot connect to " + host + ":" + std::to_string(port) + ": " + reason);
    }
}

RawClient::~RawClient()
{
    // The TLS object does not own the socket given to it by SSL_set_fd, so the descriptor is
    // closed separately, after the objects that use it.
    if (ssl_)
        SSL_free(ssl_);
    if (context_)
        SSL_CTX_free(context_);
    if (fd_ >= 0)
        ::close(fd_);
}

void RawClient::Send(std::string_view data)
{
    size_t done = 0;
    // One call may take only part of the data, so the loop goes on from the first unsent byte. On
    // the plain path MSG_NOSIGNAL turns a closed peer into an error instead of a signal that would
    // end the test program.
    while (done < data.size()) {
        ssize_t n;
        if (ssl_)
            n = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
        else
            n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && !ssl_ && errno == EINTR)
            continue;
        if (n <= 0)
            throw PeerError("cannot send to the peer");
        done += static_cast<size_t>(n);
    }
}

size_t RawClient::ReadSome(char* buffer, size_t size)
{
    for (;;) {
        if (ssl_) {
            const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
            if (n > 0)
                return static_cast<size_t>(n);
            const int error = SSL_get_error(ssl_, n);
            // A TLS close message and a connection that breaks off both count as the peer's close,
            // just as a reset does on the plain path.
            if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL)
                return 0;
            // On this blocking socket it means that the read guard ran out, not that the caller
            // should try again.
            if (error == SSL_ERROR_WANT_READ)
                throw PeerError("the peer did not answer");
            throw PeerError("TLS read failed: " + OpenSslError());
        }
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            throw PeerError("the peer did not answer");
        if (errno == ECONNRESET)
            return 0;
        throw PeerError(std::string("cannot read from the peer: ") + std::strerror(errno));
    }
}

std::string RawClient::ReadUntil(std::string_view marker)
{
    char buffer[4096];
    size_t found;
    // Searches the whole buffer again after each read, because a marker can arrive split over two
    // of them. What follows the marker stays for the next call: "ab\r\ncd" with the marker "\r\n"
    // returns "ab\r\n" and keeps "cd".
    while ((found = received_.find(marker)) == std::string::npos) {
        const size_t n = ReadSome(buffer, sizeof buffer);
        if (n == 0)
            throw PeerError("the peer closed the connection before sending \"" + std::string(marker)
                            + "\"; it sent: " + received_);
        received_.append(buffer, n);
    }
    std::string text = received_.substr(0, found + marker.size());
    received_.erase(0, found + marker.size());
    return text;
}

std::string RawClient::ReadToClose()
{
    char buffer[4096];
    size_t n;
    while ((n = ReadSome(buffer, sizeof buffer)) > 0)
        received_.append(buffer, n);
    // Hands out the text and leaves the buffer empty in one step.
    return std::exchange(received_, {});
}

std::string RawClient::ReadExact(size_t count)
{
    char buffer[512];
    while (received_.size() < count) {
        // Asks for no more than is missing: with 3 of 8 bytes held, at most 5. Bytes behind a
        // SOCKS reply thus stay in the socket, where a TLS handshake can find them.
        const size_t n = ReadSome(buffer, std::min(sizeof buffer, count - received_.size()));
        if (n == 0)
            throw PeerError("the proxy closed the connection during its handshake");
        received_.append(buffer, n);
    }
    std::string text = received_.substr(0, count);
    received_.erase(0, count);
    return text;
}

int RawClient::Socks4Connect(const std::string& host, uint16_t port, const std::string& userId, bool byName)
{
    std::string request = "\x04\x01" + PortBytes(port);
    request += byName ? std::string("\0\0\0\x01", 4) : AddressBytes(host);
    request += userId + '\0';
    if (byName)
        request += host + '\0';
    Send(request);
    const std::string reply = ReadExact(8);
    return static_cast<unsigned char>(reply[1]);
}

int RawClient::Socks5Connect(const std::string& host, uint16_t port, const std::string& user,
                             const std::string& password)
{
    const bool withUser = !user.empty();
    // Offers a single method, 2 for a login or 0 for none, so a server that wants the other one
    // has to refuse.
    Send(withUser ? std::string("\x05\x01\x02", 3) : std::string("\x05\x01\x00", 3));
    const std::string choice = ReadExact(2);
    if (choice[0] != 5 || static_cast<unsigned char>(choice[1]) != (withUser ? 2 : 0))
        return -1;
    if (withUser) {
        std::string login = "\x01";
        // The length goes into one byte, so a user name or password may hold at most 255 bytes.
        login += static_cast<char>(user.size());
        login += user;
        login += static_cast<char>(password.size());
        login += password;
        Send(login);
        const std::string verdict = ReadExact(2);
        if (verdict[1] != 0)
            return -1;
    }
    Send(std::string("\x05\x01\x00\x01", 4) + AddressBytes(host) + PortBytes(port));
    const std::string reply = ReadExact(4);
    // The fourth byte tells how long the rest is: 4 + 2 bytes for IPv4, 16 + 2 for IPv6, or a
    // length byte, that many characters and 2 for a name. It is read even when the code reports a
    // failure; left unread, it would run into the tunnel's data.
    const int code = static_cast<unsigned char>(reply[1]);
    // The rest of the reply: the bound address (IPv4 here) and port.
    if (reply[3] == 1)
        ReadExact(6);
    else if (reply[3] == 4)
        ReadExact(18);
    else if (reply[3] == 3)
        ReadExact(static_cast<unsigned char>(ReadExact(1)[0]) + 2u);
    return code;
}

std::string RawClient::HttpConnect(const std::string& host, uint16_t port, const std::string& user,
                                   const std::string& password)
{
    const std::string target = host + ":" + std::to_string(port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!user.empty()) {
        const std::string value = Base64(user + ":" + password);
        // The same login goes into both headers, so it reaches a proxy that reads either of them.
        request += "Authorization: Basic " + value + "\r\nProxy-Authorization: Basic " + value + "\r\n";
    }
    Send(request + "\r\n");
    // May take in bytes behind the header. They stay in received_, where the next read returns
    // them and StartTls refuses them.
    const std::string header = ReadUntil("\r\n\r\n");
    return header.substr(0, header.find("\r\n"));
}

void RawClient::StartTls(const std::string& caFile, const std::string& ipAddress)
{
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_)
        throw PeerError("cannot make a TLS context: " + OpenSslError());
    // SSL_new copies the context's settings, so the version limit, the authority and the verify
    // mode must be set before it.
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    if (SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr) != 1)
        throw PeerError("cannot load the authority " + caFile + ": " + OpenSslError());
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(context_);
    // Compares the certificate with the IP address; without it a certificate of the same authority
    // for another host would pass.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), ipAddress.c_str());
    SSL_set_fd(ssl_, fd_);
    // Bytes already read belong to the proxy's answer, never to the TLS handshake.
    if (!received_.empty())
        throw PeerError("unread bytes before the TLS handshake: " + received_);
    if (SSL_connect(ssl_) != 1) {
        // Read before SSL_free, as the result lives in the TLS object. A failed certificate check
        // gives a clearer reason than the error queue, so it comes first.
        const long verdict = SSL_get_verify_result(ssl_);
        std::string reason = verdict != X509_V_OK ? X509_verify_cert_error_string(verdict) : OpenSslError();
        SSL_free(ssl_);
        // Keeps the destructor from freeing the object a second time; the context is left for it
        // to free.
        ssl_ = nullptr;
        throw PeerError("TLS handshake failed: " + reason);
    }
}

std::string Base64(std::string_view bytes)
{
    // Every started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a zero byte. For
    // 5 bytes that is 4 * (7 / 3) + 1 = 9, and the resize then cuts it to the 8 characters
    // reported.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Sha1(std::string_view bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    ::SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // The digest is raw bytes and may hold zeros, so the length is passed instead of relying on a
    // terminator.
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

} // namespace rilo::peers
