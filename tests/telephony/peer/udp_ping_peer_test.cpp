#include "telephony/udp_ping.h"

#include "loopback_lease.h"
#include "udp_probe_responder.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <optional>

namespace rilo::test {
namespace {

using peers::LoopbackLease;
using peers::UdpProbeResponder;

// The probe against responders on a loopback address of its own, its wait in simulated time.
class UdpPingPeerTest : public ::testing::Test {
protected:
    UdpPingPeerTest() { EnsureApplication(); }

    void Answering(bool first, bool second)
    {
        if (first)
            sip.emplace(address.Host(), 5060);
        if (second)
            relay.emplace(address.Host(), TUDPPing::kSecondPort);
    }

    // Runs the probe; whatever the test queued runs inside its wait. A probe that never ends
    // on its own is ended after a generous real bound, with the clock far past its wait.
    bool Probe()
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] { clock.Advance(60000); });
        guard.start(30000);
        TUDPPing ping(clock.Source());
        ping.SetTimeout(TUDPPing::kDefaultTimeoutMs);
        ping.SetTarget(QString::fromStdString(address.Host()), 5060);
        ping.Activate();
        return ping.Ping();
    }

    // Inside the wait: once the answering ports answered every probe and the answers were
    // read, the clock moves to 1 ms before the time-out, then to the time-out.
    void ThenRunOutTheWait()
    {
        QTimer::singleShot(0, &steps, [this] {
            for (auto* responder : { &sip, &relay })
                if (*responder)
                    (*responder)->WaitForProbe(3);
            QCoreApplication::processEvents();
            clock.Advance(TUDPPing::kDefaultTimeoutMs - 1);
            QTimer::singleShot(0, &steps, [this] { clock.Advance(1); });
        });
    }

    const LoopbackLease address = LoopbackLease::Address();
    ManualClock clock;
    // The queued steps go with the test.
    QObject steps;
    std::optional<UdpProbeResponder> sip;
    std::optional<UdpProbeResponder> relay;
};

TEST_F(UdpPingPeerTest, UdpWorksAsSoonAsBothPortsAnsweredTheirThreeProbes)
{
    Answering(true, true);
    EXPECT_FALSE(Probe());
    // No time passed: the answers ended the wait.
    EXPECT_EQ(clock.Now(), 0);
    sip->WaitForProbe(3);
    relay->WaitForProbe(3);
    EXPECT_EQ(sip->Probes().size(), 3u);
    EXPECT_EQ(relay->Probes().size(), 3u);
}

struct SilentCase {
    const char* name;
    bool first;
    bool second;
};
void PrintTo(const SilentCase& ports, std::ostream* out)
{
    *out << ports.name;
}

class UdpPingSilentTest : public UdpPingPeerTest, public ::testing::WithParamInterface<SilentCase> { };

// Any port silent: UDP counts as blocked, and only once the whole wait is over.
TEST_P(UdpPingSilentTest, CountsAsBlockedAtTheTimeOut)
{
    Answering(GetParam().first, GetParam().second);
    ThenRunOutTheWait();
    EXPECT_TRUE(Probe());
    EXPECT_EQ(clock.Now(), TUDPPing::kDefaultTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Ports, UdpPingSilentTest,
    ::testing::Values(SilentCase { "OnlyTheFirstAnswers", true, false },
        SilentCase { "OnlyTheSecondAnswers", false, true }, SilentCase { "NeitherAnswers", false, false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rilo::test
