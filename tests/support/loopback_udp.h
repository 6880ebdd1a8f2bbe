#pragma once

// The peer datagram controller of a test client: on loopback, its timers and ticks on the
// test's simulated clock, and UDP that can be blocked as by a firewall.

#include "media/vexa_udp_controller.h"

#include "support/manual_clock.h"

namespace rilo::test {

inline TUdpControllerOptions LoopbackUdpOptions(ManualClock& clock)
{
    TUdpControllerOptions options;
    options.BindAddress = QHostAddress(QHostAddress::LocalHost);
    options.Timers = clock.Source();
    options.Now = [&clock] { return clock.Now(); };
    options.HostAddress = [] { return QStringLiteral("127.0.0.1"); };
    return options;
}

// Every datagram the controller reads is dropped.
inline void BlockUdp(TVexaUDPController& controller)
{
    controller.SetReceiveFilter([](const QByteArray&, const QHostAddress&, quint16) { return false; });
}

} // namespace rilo::test
