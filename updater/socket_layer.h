#pragma once

// The downloader's own TCP layer: every blocking step waits at most a given time, received
// bytes pass through a ring-buffered reader, and a thread-local last error says why an
// operation failed. On top of it sit the SOCKS 4, 4a and 5 requests and replies.

#include <QByteArray>

#include <netinet/in.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

namespace rilo::updater {

using TSock = int;
inline constexpr TSock kInvalidSock = -1;

// Last-error values beyond the system's error numbers.
inline constexpr int kSockErrTimedOut = ETIMEDOUT;
inline constexpr int kSockErrWouldBlock = EWOULDBLOCK;
// The peer closed the connection while a step still waited for it.
inline constexpr int kSockErrClosed = ECONNRESET;
// A proxy refused the request or answered out of protocol.
inline constexpr int kSockErrProxy = ECONNREFUSED;
// A request field does not fit its length byte.
inline constexpr int kSockErrTooLong = ENAMETOOLONG;
// A host name without an address.
inline constexpr int kSockErrHostNotFound = EHOSTUNREACH;

// The graceful close waits this long for the peer's end each time.
inline constexpr int kSockCloseWaitMs = 4000;

int SockStartup();
int SockGetLastError();
void SockSetLastError(int code);

// A socket with address reuse on, or -1.
TSock SockCreate(int family, int type, int protocol);
// Immediate: just close. Otherwise: shut down sending, read until the peer's end (each wait at
// most waitMs), shut down both ways, close.
void SockClose(TSock sock, bool immediate, int waitMs = kSockCloseWaitMs);
// 0 or -1.
int SockConnect(TSock sock, const sockaddr_in& address, int timeoutMs);
// IPv4 address in network order, or INADDR_NONE. The lookup runs on the calling thread.
in_addr_t SockResolve(const QByteArray& name, bool useLookupThread);
int SockConnectTo(TSock sock, const QByteArray& name, uint16_t port, int timeoutMs, bool useLookupThread);
// Count, 0 when the peer closed, or -1.
int SockRecv(TSock sock, char* buffer, int length, int timeoutMs);
int SockSend(TSock sock, const char* buffer, int length, int timeoutMs);
// Bytes sent: all unless a send failed.
int SockSendAll(TSock sock, const char* buffer, int length, int timeoutMs);

// A ring buffer over one socket.
struct SockReader {
    TSock Socket = kInvalidSock;
    int Size = 0;
    std::vector<char> Data;
    int Count = 0;
    int ReadPos = 0;
    int WritePos = 0;
};

// The value of SockReadByte when nothing more can be read.
inline constexpr int kSockReadEnd = 256;

std::unique_ptr<SockReader> SockReaderCreate(TSock sock, int size);
// Frees the reader; closes its socket gracefully when asked.
void SockReaderFree(std::unique_ptr<SockReader> reader, bool closeSocket);
int SockReaderFill(SockReader& reader, int timeoutMs);
// 0 to 255, or kSockReadEnd.
int SockReadByte(SockReader& reader, int timeoutMs);
// Reads a line without its line feed (and a carriage return before it). state: 0 whole line,
// 1 cut at length - 1 bytes, -1 reading ended first (result -1). The buffer ends with 0.
int SockReadLine(SockReader& reader, char* buffer, int length, int& state, int timeoutMs);
// Bytes copied; fills the reader when it is empty.
int SockReadBlock(SockReader& reader, char* buffer, int length, int timeoutMs);

// ---------------------------------------------------------------------------------------------
// Proxy requests and replies.

enum class TProxyRequestKind {
    Socks4Connect,
    Socks4aConnect,
    Socks5Greeting,
    Socks5UserPassword,
    Socks5Connect
};

// SOCKS 5 address types.
inline constexpr uint8_t kSocks5IPv4 = 1;
inline constexpr uint8_t kSocks5HostName = 3;
inline constexpr uint8_t kSocks5IPv6 = 4;

// SOCKS 5 methods.
inline constexpr uint8_t kSocks5NoAuth = 0;
inline constexpr uint8_t kSocks5UserPassword = 2;

struct TProxyRequest {
    uint16_t Port = 0; // host order
    in_addr_t Address = 0; // IPv4, network order
    QByteArray Address6; // 16 bytes for address type 4
    uint8_t AddressType = kSocks5IPv4;
    QByteArray UserId; // SOCKS 4 and 4a
    QByteArray HostName; // SOCKS 4a, SOCKS 5 type 3
    QByteArray Methods; // SOCKS 5 greeting
    QByteArray User; // SOCKS 5 user/password
    QByteArray Password;
};

// The request's bytes; empty when a field does not fit (a name or password over 255 bytes).
QByteArray ProxyRequestBytes(TProxyRequestKind kind, const TProxyRequest& request);
// 0 or -1: builds the request and sends all of it.
int ProxySend(TSock sock, TProxyRequestKind kind, const TProxyRequest& request, int timeoutMs);

enum class TProxyReplyKind { Socks4, Socks5Method, Socks5UserPassword, Socks5Connect };

struct TProxyReply {
    uint8_t Version = 0;
    uint8_t Code = 0; // SOCKS 4 code, SOCKS 5 method, status or reply
    uint8_t AddressType = 0;
    QByteArray Address; // bound address as sent
    uint16_t Port = 0;
};

// 0 or -1 (reading ended first).
int ProxyReadReply(SockReader& reader, TProxyReplyKind kind, TProxyReply& reply, int timeoutMs);
bool ProxyReplyOk(const TProxyReply& reply, TProxyReplyKind kind);

// ---------------------------------------------------------------------------------------------
// A connection to a target, directly or through a proxy, as the download engine makes it.

enum class TProxyType { Direct = 0, Http = 1, Socks4 = 3, Socks4a = 4, Socks5 = 5 };

struct TProxySettings {
    int Type = 0; // a TProxyType value; others fail
    QByteArray Host;
    uint16_t Port = 0;
    bool Auth = false;
    QByteArray User;
    QByteArray Password;
};

struct TConnectTimeouts {
    int ConnectMs = 10000;
    int SendMs = 10000;
    int ReceiveMs = 100000;
};

enum class TConnectResult { Connected, NetworkError, Failure };

// Connects the socket to host:port directly or through the proxy, replies read through the
// reader. NetworkError may be retried; Failure (an unknown proxy type, a SOCKS 5 proxy that
// picks no method we offered) may not.
TConnectResult ProxyConnect(TSock sock, SockReader& reader, const TProxySettings& proxy,
    const QByteArray& host, uint16_t port, const TConnectTimeouts& timeouts);

} // namespace rilo::updater
