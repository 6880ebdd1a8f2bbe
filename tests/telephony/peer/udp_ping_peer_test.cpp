#include "telephony/udp_ping.h"

#include "loopback_lease.h"
#include "udp_probe_responder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>

namespace rilo::test {
namespace {

using peers::LoopbackLease;
using peers::UdpProbeResponder;

bool Probe(const std::string& host, int timeoutMs)
{
    TUDPPing ping;
    ping.SetTimeout(timeoutMs);
    ping.SetTarget(QString::fromStdString(host), 5060);
    ping.Activate();
    return ping.Ping();
}

TEST(UdpPingPeerTest, UdpWorksWhenBothPortsAnswerAndEachGotThreeProbes)
{
    const LoopbackLease address = LoopbackLease::Address();
    UdpProbeResponder sip(address.Host(), 5060);
    UdpProbeResponder relay(address.Host(), TUDPPing::kSecondPort);
    EXPECT_FALSE(Probe(address.Host(), 3000));
    sip.WaitForProbe(3);
    relay.WaitForProbe(3);
    EXPECT_EQ(sip.Probes().size(), 3u);
}

// Only one port answers: UDP counts as blocked once the wait is over (a short wait here).
TEST(UdpPingPeerTest, OnePortSilentMeansBlocked)
{
    const LoopbackLease address = LoopbackLease::Address();
    UdpProbeResponder sip(address.Host(), 5060);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(Probe(address.Host(), 300));
    EXPECT_GE(elapsed.elapsed(), 300);
    sip.WaitForProbe(3);
}

} // namespace
} // namespace rilo::test
