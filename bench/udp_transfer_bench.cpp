// A file-sized stream of blocks between two datagram tasks on loopback, against what the
// protocol allows: one datagram of at most 1,413 payload bytes in flight, so at most 1,413
// bytes per round trip. The round trip is measured first with two plain sockets echoing a
// 27-byte datagram through the same event loop. Counters: bytes per second of the transfer,
// the round trip, the window's bound and the share of it reached.

#include "media/vexa_udp_controller.h"

#include "support/event_loop.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <memory>

namespace {

using namespace rilo;

const QString Loopback = QStringLiteral("127.0.0.1");
constexpr int BlockBytes = 4096;
constexpr int Blocks = 1024; // 4 MiB

class LoopbackLink : public TUdpSessionLink {
public:
    bool Active() const override { return true; }
    QString LocalAddress() const override { return Loopback; }
    QString ServerHost() const override { return Loopback; }
};

// Microseconds per round trip of a header-sized datagram between two sockets.
double RoundTripMicros()
{
    QUdpSocket a;
    QUdpSocket b;
    a.bind(QHostAddress(Loopback), 0);
    b.bind(QHostAddress(Loopback), 0);
    QObject::connect(&b, &QUdpSocket::readyRead, [&] {
        while (b.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = b.receiveDatagram();
            b.writeDatagram(datagram.data(), QHostAddress(Loopback), a.localPort());
        }
    });
    int answered = 0;
    QObject::connect(&a, &QUdpSocket::readyRead, [&] {
        while (a.hasPendingDatagrams()) {
            a.receiveDatagram();
            ++answered;
            a.writeDatagram(QByteArray(27, 'x'), QHostAddress(Loopback), b.localPort());
        }
    });
    constexpr int trips = 2000;
    QElapsedTimer clock;
    clock.start();
    a.writeDatagram(QByteArray(27, 'x'), QHostAddress(Loopback), b.localPort());
    test::PumpUntil([&] { return answered >= trips; }, 30000, 0);
    return double(clock.nsecsElapsed()) / 1000.0 / trips;
}

void BM_UdpTaskTransfer(benchmark::State& state)
{
    test::EnsureApplication();
    const double rttMicros = RoundTripMicros();
    LoopbackLink link;
    TSessionContext context;
    TUdpControllerOptions options;
    options.BindAddress = QHostAddress(Loopback);
    options.Session = &link;
    TVexaUDPController a(context, TVexaUDPController::DefaultPort, options);
    TVexaUDPController b(context, TVexaUDPController::DefaultPort, options);
    const QString endpointA = Loopback + u':' + QString::number(a.Port());
    const QString endpointB = Loopback + u':' + QString::number(b.Port());
    const QByteArray block(BlockBytes, 'd');

    qint64 bytes = 0;
    qint64 nanos = 0;
    for (auto _ : state) {
        const QUuid guid = QUuid::createUuid();
        const auto sender = a.CreateTask(guid).lock();
        const auto receiver = b.CreateTask(guid).lock();
        receiver->OfferHosts = { endpointA };
        int received = 0;
        receiver->OnBlock
            = [&](TVexaBaseUDPTask&, const QByteArray& data) { received += data.size() == BlockBytes; };
        sender->Connect({ endpointB });
        test::PumpUntil([&] { return sender->Connected; }, 30000, 0);
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < Blocks; ++i)
            sender->SendBlock(block);
        if (!test::PumpUntil([&] { return received == Blocks; }, 120000, 0)) {
            state.SkipWithError("the transfer stalled");
            return;
        }
        nanos += elapsed.nsecsElapsed();
        bytes += qint64(Blocks) * BlockBytes;
        sender->Destroy();
        receiver->Destroy();
    }
    state.SetBytesProcessed(bytes);
    const double bound = UdpMaxPayload / (rttMicros / 1e6);
    state.counters["rtt_us"] = rttMicros;
    state.counters["window_bound_Bps"] = bound;
    // The transfer's own time, connecting left out.
    state.counters["share_of_bound"] = nanos > 0 ? double(bytes) / (double(nanos) / 1e9) / bound : 0.0;
}
BENCHMARK(BM_UdpTaskTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
