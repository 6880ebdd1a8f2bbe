// libFuzzer target for what a peer sends over the UDP transport: datagrams fed to a connected
// task of each kind (the header, sequences, block totals and payloads), and the offer link
// trailer with its task id text. A delivered block is never larger than its kind allows, and
// the header and link forms read back what they wrote. The input: one byte of task kind (file,
// voice, video), then datagrams, each behind its 16-bit length; a datagram whose first byte is
// odd is addressed to the task (its id written over the first 16 bytes). Built only by
// tools/fuzz.sh.

#include "core/session_context.h"
#include "fuzz_support.h"
#include "media/udp_offer_link.h"
#include "media/vexa_udp_controller.h"
#include "support/manual_clock.h"

#include <QCoreApplication>

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

namespace {

const QString Loopback = u"127.0.0.1"_s;
constexpr quint16 PeerPort = 40000;

class TLink : public TUdpSessionLink {
public:
    bool Active() const override { return true; }
    QString LocalAddress() const override { return u"127.0.0.3"_s; }
    // No server: probes go to an address nothing listens on.
    QString ServerHost() const override { return u"127.0.0.3"_s; }
};

struct TWorld {
    TWorld()
    {
        static int argc = 1;
        static char name[] = "udp_datagram_fuzz";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        TUdpControllerOptions options;
        options.BindAddress = QHostAddress(Loopback);
        options.Timers = clock.Source();
        options.Now = [this] { return clock.Now(); };
        options.HostAddress = [] { return Loopback; };
        options.Session = &link;
        controller = std::make_unique<TVexaUDPController>(context, 47000, options);
    }
    test::ManualClock clock;
    TLink link;
    TSessionContext context;
    std::unique_ptr<TVexaUDPController> controller;
};

TWorld& World()
{
    static TWorld* world = new TWorld;
    return *world;
}

void CheckHeaderForms(QByteArrayView datagram)
{
    const auto header = DecodeUdpHeader(datagram);
    if (!header)
        return;
    Check(header->Length <= UdpMaxPayload && datagram.size() >= UdpHeaderSize + header->Length);
    const QByteArray again = EncodeUdpDatagram(*header, UdpPayload(datagram, *header));
    Check(again == datagram.first(UdpHeaderSize + header->Length));
    Check(GuidFromText(GuidText(header->Guid)) == header->Guid);
}

void CheckOfferLink(const QString& text)
{
    const TOfferLink link = ParseOfferLink(text);
    if (!link.Valid)
        return;
    Check(link.GuidText.size() == 38 && link.Button.size() == 2);
    Check(link.Start >= 0 && link.Start <= 9999 && link.Length >= 0 && link.Length <= 9999);
    const auto made = MakeOfferLinkText(link.Text, link.GuidText, link.Start, link.Length, link.Button);
    Check(made && *made == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    TWorld& world = World();
    const int kind = data[0] % 3;
    CheckOfferLink(fuzz::DecodeText(data + 1, size - 1, true));

    const QUuid guid = QUuid::fromString(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}"_s);
    const std::shared_ptr<TVexaBaseUDPTask> task = world.controller->CreateTask(guid).lock();
    task->RealTime = kind != 0;
    if (kind == 1)
        task->BlockLimit = UdpMaxVoiceBlock;
    task->OfferHosts = { Loopback + u':' + QString::number(PeerPort) };
    qint64 largest = 0;
    task->OnBlock = [&largest](TVexaBaseUDPTask&, const QByteArray& block) {
        largest = std::max<qint64>(largest, block.size());
    };
    const std::uint32_t limit = task->MaxBlockTotal();
    // Connected as a peer's connect would leave it.
    world.controller->ProcessDatagram(EncodeUdpDatagram({ guid, 0, 0, 0, UdpKindData }), QHostAddress(Loopback), PeerPort);
    Check(task->Connected);

    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        at += 2;
        QByteArray datagram(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length));
        at += length;
        if (!datagram.isEmpty() && (datagram[0] & 1) && datagram.size() >= 16) {
            const QByteArray id = EncodeUdpDatagram({ guid, 0, 0, 0, UdpKindData }).left(16);
            datagram.replace(0, 16, id);
        }
        CheckHeaderForms(datagram);
        world.controller->ProcessDatagram(datagram, QHostAddress(Loopback), PeerPort);
        Check(largest <= limit);
        if (task->Destroyed())
            break;
    }
    world.clock.Advance(120000);
    task->OnBlock = nullptr;
    task->Destroy();
    Check(world.controller->TaskCount() == 0);
    return 0;
}
