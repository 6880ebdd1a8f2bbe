/*
 * Checks the probe responder over real loopback sockets: one UDP socket sends datagrams, and the
 * answers it gets are compared with its own address and port and with the events the responder
 * reports. The sender's port has to be known before anything is sent, since the expected endpoint
 * is built from it.
 */
#include "loopback_lease.h"
#include "udp_probe_responder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace rilo::peers {
namespace {

// A UDP socket on 127.0.0.1 that sends to the responder and reads its answers.
class Prober {
public:
    Prober()
        : fd_(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname then reads back which one it was.
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t size = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
    }
    ~Prober() { close(fd_); }

    void Send(const std::string& host, uint16_t port, const std::string& bytes)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &to.sin_addr);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram, or nothing after a while; its source in from.
    std::string Receive(std::string* from, int waitMs)
    {
        // The wait is bounded, so an answer that does not come gives an empty string and leaves
        // "from" as it was.
        pollfd ready { fd_, POLLIN, 0 };
        if (poll(&ready, 1, waitMs) <= 0)
            return {};
        char buffer[2048];
        sockaddr_in source {};
        socklen_t size = sizeof source;
        const ssize_t got
            = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &size);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
        *from = std::string(text) + ":" + std::to_string(ntohs(source.sin_port));
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }
    uint16_t Port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

TEST(UdpProbeResponder, AnswersAProbeWithTheEndpointItCameFromAndIgnoresOtherDatagrams)
{
    // The responder keeps its default port 6688, so the test takes an address of its own rather
    // than a port.
    const LoopbackLease address = LoopbackLease::Address();
    UdpProbeResponder responder(address.Host());
    Prober prober;
    const std::string endpoint = "127.0.0.1:" + std::to_string(prober.Port());

    // One letter short of a probe, and sent first, so that a wrong answer to it would come before
    // the right one.
    prober.Send(address.Host(), 6688, "QUVO GET UDP INF");
    prober.Send(address.Host(), 6688, "QUVO GET UDP INFO");
    std::string from;
    EXPECT_EQ(prober.Receive(&from, 10000), endpoint);
    EXPECT_EQ(from, address.Host() + ":6688");
    EXPECT_EQ(responder.WaitForProbe(1), endpoint);
    // A second probe is the second answered: the short datagram got none.
    prober.Send(address.Host(), 6688, "QUVO GET UDP INFO");
    EXPECT_EQ(prober.Receive(&from, 10000), endpoint);
    EXPECT_EQ(responder.WaitForProbe(2), endpoint);
    // Both probes leave the same socket and so have the same endpoint; the count is what shows
    // that the short datagram was not taken for a probe, as it would then be 3.
    EXPECT_EQ(responder.Probes().size(), 2u);
}

} // namespace
} // namespace rilo::peers
