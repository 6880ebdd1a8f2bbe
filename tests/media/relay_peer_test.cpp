// Two client sessions of the test Prosody agree on a relay over XMPP and talk through the
// local service's relay server.

#include "media/qe_vts_session.h"
#include "media/vexa_udp_controller.h"

#include "core/jabber_iq.h"
#include "core/responders.h"
#include "core/session_services.h"
#include "core/xml_tag.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"

#include "relay_server.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rilo {
namespace {

using test::PumpUntil;

// One party: its client, the voice window and transfer windows as the relay sees them, and the
// media handler its session's responders call.
class RelayParty : public TRelayOwner, public TRelayWindows, public TMediaServices {
public:
    // The context keeps a plain pointer to this party, so the party must stay at one address and
    // clear the pointer when it goes. The client needs its session already, since the responders
    // are created on it.
    explicit RelayParty(test::ProsodyClient& client)
        : client(client)
    {
        client.context.Media = this;
        CreateResponders(*client.session, responders);
    }
    ~RelayParty() override
    {
        // The negotiation and the socket go first because their callbacks use this party's
        // counters and lists. The context's pointer is cleared last, after the responders that
        // call through it are gone.
        negotiation.reset();
        udp.reset();
        DestroyResponders(responders);
        client.context.Media = nullptr;
    }

    TJabberSession& Session() { return *client.session; }
    QString Jid() const { return client.session->GetFullJid(); }

    // Caller: asks the peer for a relay of the kind, as voice chat does or as file transfer
    // does (fileVariant).
    void Call(const RelayParty& peer, const QString& kind = QStringLiteral("voice"), bool fileVariant = false,
        const QString& vsid = {})
    {
        // A further call replaces the earlier negotiation and the link it owns.
        negotiation = std::make_unique<TQeVTSSession>(Session(), kind);
        // Without an id the negotiation keeps its own. A file transfer passes its task's GUID, by
        // which the peer finds the matching transfer.
        if (!vsid.isEmpty())
            negotiation->Vsid = vsid;
        negotiation->Peer = peer.Jid();
        negotiation->Owner = this;
        // The owner and the event callback are set before the request goes out, so that no early
        // event is missed.
        negotiation->OnEvent = [this](int code) { events.push_back(code); };
        if (fileVariant)
            negotiation->RequestFileRelay(kind);
        else
            negotiation->RequestRelay(kind);
    }

    // Runs for the caller and for the callee, each time with that party's own link. Codes from the
    // link land in the same list as those of the negotiation, so a test that expects an empty list
    // covers both.
    void AttachRelayLink(TVTSSession& link, const QString& kind) override
    {
        linkKind = kind;
        link.OnEvent = [this](int code) { events.push_back(code); };
        link.OnSignal = [this](const TVtsHeader&) { ++signalCount; };
        link.OnMedia = [this](const QByteArray& payload) { media.append(payload); };
        link.OnDisconnected = [this] { ++disconnects; };
    }

    TRelayOwner* VoiceWindow(QString& peerJid) override
    {
        // An empty voicePeer stands for a closed voice window, and the null result makes the relay
        // code refuse the call. Otherwise the peer written here is the one party whose request is
        // accepted.
        peerJid = voicePeer;
        return voicePeer.isEmpty() ? nullptr : this;
    }
    TRelayOwner* FindTaskOwnerWindow(const QString& guid, QString& peerJid) override
    {
        // The peer is filled in even when nothing matches, so the result decides. An empty
        // taskGuid means no transfer and must not match an empty id; the comparison is exact,
        // including case and braces.
        peerJid = taskPeer;
        return !taskGuid.isEmpty() && guid == taskGuid ? this : nullptr;
    }
    void AdoptRelaySession(TRelayOwner&, std::unique_ptr<TQeVTSSession> adopted) override
    {
        // The callee's side of a negotiation arrives here once a request is accepted, and this
        // party owns it from then on. Tests therefore read a null negotiation on the callee as a
        // refused request.
        negotiation = std::move(adopted);
    }
    void CloseAudio() override { ++closeAudio; }

    void HandleOobRequest(TXMLTag&) override { }
    void HandleUdpNegotiation(TXMLTag&) override { }
    void HandleVoiceStreamRequest(TXMLTag& iq) override
    {
        // The qualified name is needed: inside the class the plain name would find this member
        // instead of the free function. The party itself serves as the set of windows to look in.
        rilo::HandleVoiceStreamRequest(Session(), *this, iq);
    }
    void HandleIbbPacket(TXMLTag&) override { }

    // Waits until the peer has handled everything this party sent it before: asks the peer's
    // version and waits for the answer.
    bool RoundTrip(const RelayParty& peer)
    {
        // XMPP delivers stanzas from one sender to one recipient in order, so the answer proves
        // that the earlier ones have been handled. Tests use this before checking that something
        // did not happen, where there is no event to wait for.
        bool answered = false;
        TJabberIQ* iq = TJabberIQ::Create(
            Session(), 30, [&answered](const QString&, TXMLTag*) { answered = true; }, Session().NewID());
        iq->Namespace = QStringLiteral("jabber:iq:version");
        iq->Type = QStringLiteral("get");
        iq->To = peer.Jid();
        iq->Send();
        return PumpUntil([&] { return answered; });
    }

    // Null while there is no negotiation or it has no link yet. A link that failed or was dropped
    // is still returned, so callers ask IsConnected() as well.
    TVTSSession* Link() const { return negotiation ? negotiation->Link.get() : nullptr; }

    // This party's datagram socket on loopback, its timers on the simulated clock; every
    // datagram it reads is dropped, as behind a firewall that blocks UDP.
    TVexaUDPController& StartBlockedUdp(test::ManualClock& clock)
    {
        TUdpControllerOptions options;
        options.BindAddress = QHostAddress(QHostAddress::LocalHost);
        // Timeouts pass only when the test moves the clock. The clock is captured by reference and
        // must outlive the controller.
        options.Timers = clock.Source();
        options.Now = [&clock] { return clock.Now(); };
        options.HostAddress = [] { return QStringLiteral("127.0.0.1"); };
        udp = std::make_unique<TVexaUDPController>(client.context, TVexaUDPController::DefaultPort, options);
        // Returning false drops the datagram. The count shows that it did arrive at the socket,
        // which tells a blocked path from one where nothing was sent.
        udp->SetReceiveFilter([this](const QByteArray&, const QHostAddress&, quint16) {
            ++droppedDatagrams;
            return false;
        });
        return *udp;
    }

    test::ProsodyClient& client;
    std::unique_ptr<TResponders> responders;
    // Made by Call() on the calling side and handed over through AdoptRelaySession() on the called
    // side. It owns the relay link.
    std::unique_ptr<TQeVTSSession> negotiation;
    std::unique_ptr<TVexaUDPController> udp;
    int droppedDatagrams = 0;
    // The full JID that the voice window talks to; empty means there is no such window.
    QString voicePeer;
    // A file transfer task of this party: its GUID text and its peer.
    QString taskGuid;
    QString taskPeer;
    QString linkKind;
    std::vector<int> events;
    // One entry per media frame, in order of arrival, so tests can check frame counts as well as
    // content.
    QList<QByteArray> media;
    int signalCount = 0;
    int disconnects = 0;
    int closeAudio = 0;
};

class RelayPeerTest : public test::ProsodyClientTest {
protected:
    // The test server, started with the first party; it lists the configured relays.
    peers::ProsodyServer& Server()
    {
        // The server reads relayList when it is first needed. A test that wants other relays must
        // change the list before it adds a party or calls Server(); later changes have no effect.
        if (!server) {
            peers::ProsodyOptions options;
            options.extraConfig = relayList;
            server.emplace(options);
        }
        return *server;
    }

    RelayParty& AddParty(const std::string& user)
    {
        // The account must exist before the client logs in with it.
        Server().AddAccount(user, "pw");
        test::ProsodyClient& client = AddClient(*server, QString::fromStdString(user), QStringLiteral("pw"));
        EXPECT_TRUE(client.LogIn()) << client.Events();
        // Parties are held by pointer, so the references handed out stay valid while the vector
        // grows.
        parties.push_back(std::make_unique<RelayParty>(client));
        return *parties.back();
    }
    void TearDown() override
    {
        // The parties use their clients and sessions while being destroyed, so they must go before
        // the base class takes those down.
        parties.clear();
        test::ProsodyClientTest::TearDown();
    }

    test::ManualClock clock;
    // Must stay declared before relayList, whose initial value is taken from it.
    peers::RelayServer relay;
    std::string relayList = relay.RelayListConfig();
    std::optional<peers::ProsodyServer> server;
    std::vector<std::unique_ptr<RelayParty>> parties;
};

TEST_F(RelayPeerTest, NegotiatesARelayAndForwardsFramesBothWaysUntilClosed)
{
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    RelayParty& carol = AddParty("carol");
    bob.voicePeer = alice.Jid();

    alice.Call(bob);
    // A signal can be counted only on an attached link, so one on each side shows that both links
    // are attached and receive from the relay.
    ASSERT_TRUE(PumpUntil([&] { return alice.signalCount == 1 && bob.signalCount == 1; }))
        << alice.events.size() << " " << bob.events.size() << "\n"
        << server->Log() << relay.Log();
    EXPECT_EQ(bob.linkKind, QStringLiteral("voice"));
    EXPECT_EQ(bob.negotiation->Vsid, alice.negotiation->Vsid);
    EXPECT_EQ(bob.negotiation->RelayHost.toStdString(), relay.Host());
    EXPECT_EQ(bob.negotiation->RelayPort, relay.Port());
    QString bare = alice.negotiation->Vsid;
    // The id is a GUID in braces, 38 characters long; mid(1, 36) takes off the braces, as the
    // relay logs it without them.
    EXPECT_NE(relay.Log().find("joined " + bare.mid(1, 36).toStdString()), std::string::npos) << relay.Log();

    alice.Link()->Send(VtsMediaFrame("to bob"));
    bob.Link()->Send(VtsMediaFrame("to alice"));
    // A payload of exactly the cap must still pass whole, in a single frame.
    alice.Link()->Send(VtsMediaFrame(QByteArray(VtsMaxPayload, 'a')));
    ASSERT_TRUE(PumpUntil([&] { return alice.media.size() == 1 && bob.media.size() == 2; }));
    EXPECT_EQ(alice.media.first(), QByteArray("to alice"));
    EXPECT_EQ(bob.media, (QList<QByteArray> { "to bob", QByteArray(VtsMaxPayload, 'a') }));

    // Only the negotiating peer ends the call.
    SendCloseAudio(carol.Session(), bob.Jid());
    // The wait makes sure that bob has handled carol's notice; without it the zero could merely
    // mean that the notice was still on its way.
    ASSERT_TRUE(carol.RoundTrip(bob));
    EXPECT_EQ(bob.closeAudio, 0);
    SendCloseAudio(alice.Session(), bob.Jid());
    ASSERT_TRUE(PumpUntil([&] { return bob.closeAudio == 1; }));

    // Dropping the caller's negotiation drops its link; the relay then drops the other.
    alice.negotiation.reset();
    ASSERT_TRUE(PumpUntil([&] { return bob.disconnects == 1; }));
    // Bob still owns the negotiation, so his link can be asked although the relay has closed it.
    EXPECT_FALSE(bob.Link()->IsConnected());
    // The orderly end shows up in disconnects and leaves no event code on either side.
    EXPECT_TRUE(alice.events.empty());
    EXPECT_TRUE(bob.events.empty());
}

TEST_F(RelayPeerTest, BlocksThatUdpCannotCarryGoThroughTheRelayIntact)
{
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    TVexaUDPController& aliceUdp = alice.StartBlockedUdp(clock);
    TVexaUDPController& bobUdp = bob.StartBlockedUdp(clock);

    // The transfer's task at both ends, each connecting to the other's candidates: nothing
    // gets through, and both give up once the candidates are spent.
    const QUuid guid = QUuid::createUuid();
    // The controller hands out weak references. Holding both tasks here keeps them readable after
    // they have failed.
    const auto sending = aliceUdp.CreateTask(guid).lock();
    const auto receiving = bobUdp.CreateTask(guid).lock();
    std::vector<QString> failures;
    const TVexaBaseUDPTask::TTaskEvent failed
        = [&](TVexaBaseUDPTask& task) { failures.push_back(task.State); };
    sending->OnFail = failed;
    receiving->OnFail = failed;
    sending->Connect(bobUdp.GetLocalEndpoints());
    receiving->Connect(aliceUdp.GetLocalEndpoints());
    // Each turn first lets real socket traffic run for a moment, with a condition that never
    // becomes true, and then moves the simulated clock by one second. The loop ends after both
    // failures or 30 simulated seconds.
    for (int second = 0; second < 30 && failures.size() < 2; ++second) {
        PumpUntil([] { return false; }, 20);
        clock.Second();
    }
    ASSERT_EQ(
        failures, (std::vector<QString> { QStringLiteral("connecting"), QStringLiteral("connecting") }));
    EXPECT_FALSE(sending->Connected);
    EXPECT_FALSE(receiving->Connected);
    // Both sides did receive datagrams, so the failures come from the filter and not from silence.
    EXPECT_GT(alice.droppedDatagrams, 0);
    EXPECT_GT(bob.droppedDatagrams, 0);

    // The same transfer asks for a relay over XMPP.
    bob.taskGuid = sending->GuidText();
    bob.taskPeer = alice.Jid();
    // The task's GUID serves as the relay session id. It equals bob's taskGuid, and the call comes
    // from his taskPeer, so his transfer window is found and the request accepted.
    alice.Call(bob, QStringLiteral("file"), true, sending->GuidText());
    ASSERT_TRUE(PumpUntil([&] { return alice.signalCount == 1 && bob.signalCount == 1; }))
        << server->Log() << relay.Log();

    // Twelve blocks of 1,000 to 8,700 bytes, each cut into frames of at most the payload cap.
    std::vector<QByteArray> blocks;
    int frames = 0;
    for (int i = 0; i < 12; ++i) {
        QByteArray block(1000 + i * 700, '\0');
        // The fill works in words of four bytes. The sizes 1000, 1700 and so on up to 8700 are all
        // divisible by four, so no byte at the end is left zero.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        // The last piece of a block may be shorter, as mid() stops at the end. With a cap of
        // 1,000, the block of 1,700 bytes would go as frames of 1,000 and 700, and frames would
        // grow by two.
        for (qsizetype at = 0; at < block.size(); at += VtsMaxPayload, ++frames)
            alice.Link()->Send(VtsMediaFrame(block.mid(at, VtsMaxPayload)));
        blocks.push_back(block);
    }
    // Waiting for the exact frame count shows that the relay neither merged nor split frames.
    ASSERT_TRUE(PumpUntil([&] { return bob.media.size() == frames; })) << bob.media.size() << "/" << frames;
    QByteArray received;
    for (const QByteArray& payload : bob.media) {
        EXPECT_LE(payload.size(), VtsMaxPayload);
        received += payload;
    }
    // Cut back into the blocks by their lengths, as the receiving transfer does.
    qsizetype start = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(received.mid(start, blocks[i].size()), blocks[i]) << i;
        start += blocks[i].size();
    }
    // The blocks account for all the bytes received, so nothing was added after the last one.
    EXPECT_EQ(start, received.size());
    EXPECT_TRUE(alice.events.empty());
    EXPECT_TRUE(bob.events.empty());
}

TEST_F(RelayPeerTest, ARequestWithoutAWindowForItIsRefusedWithTheCodeOfTheVariant)
{
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    // Bob has neither a voice peer nor a task here, so both of his window lookups return null. The
    // code depends on the variant as well as the kind, and a voice request sent in the file
    // variant ends without any code.
    struct Case {
        QString kind;
        bool fileVariant;
        std::vector<int> events;
    } cases[] = {
        { QStringLiteral("voice"), false, { VtsVoiceRefused } },
        { QStringLiteral("file"), false, { VtsOtherRefused } },
        { QStringLiteral("file"), true, { VtsFileRefused } },
        { QStringLiteral("voice"), true, {} },
    };
    for (const Case& c : cases) {
        alice.events.clear();
        alice.Call(bob, c.kind, c.fileVariant);
        // The wait is for the end of the negotiation and not for an event, because the last case
        // produces none.
        ASSERT_TRUE(PumpUntil([&] { return alice.negotiation->Ended(); })) << c.kind.toStdString();
        EXPECT_EQ(alice.events, c.events) << c.kind.toStdString() << c.fileVariant;
        EXPECT_EQ(bob.negotiation, nullptr);
    }
}

TEST_F(RelayPeerTest, AFileRelayIsAcceptedOnlyFromTheTasksPeer)
{
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    RelayParty& carol = AddParty("carol");
    bob.taskGuid = QStringLiteral("{9A7B3C2D-1E0F-4A5B-8C7D-6E5F4A3B2C1D}");
    bob.taskPeer = alice.Jid();

    // Carol names the right transfer; what gets her refused is that she is not its peer.
    carol.Call(bob, QStringLiteral("file"), true, bob.taskGuid);
    ASSERT_TRUE(PumpUntil([&] { return carol.negotiation->Ended(); }));
    EXPECT_EQ(carol.events, (std::vector<int> { VtsFileRefused }));
    EXPECT_EQ(bob.negotiation, nullptr);

    // The same id is accepted from alice afterwards, so the refused attempt did not use up the
    // transfer.
    alice.Call(bob, QStringLiteral("file"), true, bob.taskGuid);
    ASSERT_TRUE(PumpUntil([&] { return alice.signalCount == 1 && bob.signalCount == 1; }));
    EXPECT_EQ(bob.linkKind, QStringLiteral("file"));
    alice.Link()->Send(VtsMediaFrame("file bytes"));
    ASSERT_TRUE(PumpUntil([&] { return bob.media.size() == 1; }));
    EXPECT_EQ(bob.media.first(), QByteArray("file bytes"));
}

TEST_F(RelayPeerTest, WithoutListedRelaysTheCallerReportsNoRelay)
{
    // Cleared before the first party is added, since that starts the server with the list as it
    // then stands.
    relayList.clear();
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    // Bob would accept the call, which leaves the empty list as the reason for the failure.
    bob.voicePeer = alice.Jid();
    alice.Call(bob);
    ASSERT_TRUE(PumpUntil([&] { return !alice.events.empty(); }));
    EXPECT_EQ(alice.events, (std::vector<int> { VtsNoRelayListed }));
    EXPECT_EQ(bob.Link(), nullptr);
}

TEST_F(RelayPeerTest, TheCalleeThatReachesNoListedRelayAnswersConnectFailed)
{
    // The server lists one relay where nobody listens.
    const peers::LoopbackLease unused = peers::LoopbackLease::Port();
    relayList = "rilo_relays = { { vid = \"1\", host = \"127.0.0.1\", port = "
        + std::to_string(unused.PortNumber()) + ", persons = 0 } }";
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    bob.voicePeer = alice.Jid();
    alice.Call(bob);
    // The callee's link object exists even though its connection failed, so the test waits for the
    // event as well.
    ASSERT_TRUE(PumpUntil([&] { return bob.Link() != nullptr && bob.events.size() == 1; }));
    EXPECT_EQ(bob.events, (std::vector<int> { VtsConnectFailed }));
    // The no-relay answer reached alice, who connects nowhere.
    ASSERT_TRUE(bob.RoundTrip(alice));
    EXPECT_EQ(alice.Link(), nullptr);
    EXPECT_TRUE(alice.events.empty());
}

// A relay list offer as the caller sends it, under the request's id: the relays in order.
std::unique_ptr<TXMLTag> RelayListOffer(
    const QString& to, const QString& id, const std::vector<std::pair<std::string, int>>& relays)
{
    auto iq = std::make_unique<TXMLTag>(QStringLiteral("iq"));
    iq->SetAttr(QStringLiteral("type"), QStringLiteral("set"));
    iq->SetAttr(QStringLiteral("id"), id);
    iq->SetAttr(QStringLiteral("to"), to);
    TXMLTag* query = iq->AddChild(QStringLiteral("query"));
    query->SetAttr(QStringLiteral("xmlns"), QStringLiteral("c1:voip:vtslist"));
    for (size_t i = 0; i < relays.size(); ++i) {
        TXMLTag* vts = query->AddChild(QStringLiteral("vts"));
        // The ids count from 1 in the order of the list.
        vts->SetAttr(QStringLiteral("vid"), QString::number(i + 1));
        vts->SetAttr(QStringLiteral("host"), QString::fromStdString(relays[i].first));
        vts->SetAttr(QStringLiteral("port"), QString::number(relays[i].second));
        vts->SetAttr(QStringLiteral("persons"), QStringLiteral("0"));
    }
    return iq;
}

// The offer of the one test relay.
std::unique_ptr<TXMLTag> RelayOffer(const QString& to, const QString& id, const peers::RelayServer& relay)
{
    return RelayListOffer(to, id, { { relay.Host(), relay.Port() } });
}

// Alice's voice request, as bob's session hands it over.
std::unique_ptr<TXMLTag> VoiceRequest(const QString& from, const QString& id)
{
    auto request = std::make_unique<TXMLTag>(QStringLiteral("iq"));
    request->SetAttr(QStringLiteral("from"), from);
    request->SetAttr(QStringLiteral("id"), id);
    request->SetAttr(QStringLiteral("type"), QStringLiteral("set"));
    TXMLTag* query = request->AddChild(QStringLiteral("query"));
    query->SetAttr(QStringLiteral("xmlns"), QStringLiteral("c1:voip:voicestream"));
    query->SetAttr(QStringLiteral("type"), QStringLiteral("voice"));
    // A fresh GUID in upper case and braces, the form the callee accepts. Tests that need another
    // id overwrite this attribute.
    query->SetAttr(QStringLiteral("vsid"), QUuid::createUuid().toString().toUpper());
    return request;
}

// The callee reads at most sixteen relays of an offer: behind sixteen that nobody answers, the
// live relay is never dialled; as the sixteenth it is.
TEST_F(RelayPeerTest, TheCalleeReadsAtMostSixteenRelaysOfAnOffer)
{
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    bob.voicePeer = alice.Jid();
    const peers::LoopbackLease unused = peers::LoopbackLease::Port();
    for (const int live : { 16, 17 }) {
        SCOPED_TRACE(live);
        bob.events.clear();
        // For 16 there are 15 dead entries and the live relay is the sixteenth; for 17 there are
        // 16 dead ones and it falls just outside the limit.
        std::vector<std::pair<std::string, int>> relays(
            static_cast<size_t>(live - 1), { unused.Host(), unused.PortNumber() });
        relays.emplace_back(relay.Host(), relay.Port());
        const QString id = QStringLiteral("relay-%1").arg(live);
        // The request is handed to bob directly so that the test knows its id, which the offer
        // must repeat. In the second round the new negotiation replaces the one from the first.
        bob.HandleVoiceStreamRequest(*VoiceRequest(alice.Jid(), id));
        ASSERT_NE(bob.negotiation, nullptr);
        alice.Session().SendTag(RelayListOffer(bob.Jid(), id, relays));
        if (live == 16) {
            ASSERT_TRUE(PumpUntil([&] { return bob.Link() && bob.Link()->IsConnected(); })) << relay.Log();
            EXPECT_EQ(bob.negotiation->RelayPort, relay.Port());
            EXPECT_TRUE(bob.events.empty());
        } else {
            ASSERT_TRUE(PumpUntil([&] { return bob.Link() != nullptr && !bob.events.empty(); }));
            EXPECT_EQ(bob.events, (std::vector<int> { VtsConnectFailed }));
            EXPECT_FALSE(bob.Link()->IsConnected());
        }
    }
}

// A voice request is taken only with a GUID for its relay session id: anything longer would
// reach the relay as frames of its own.
TEST_F(RelayPeerTest, TheCalleeTakesOnlyAGuidAsTheRelaySessionId)
{
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    bob.voicePeer = alice.Jid();
    const QString guid = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    // The wrong ids are an empty one, a GUID without braces, one whose last digit is not
    // hexadecimal, and a valid GUID with a long tail, which a check of just the beginning would
    // let through.
    struct Case {
        QString vsid;
        bool taken;
    } cases[] = {
        { guid, true },
        { QString(), false },
        { guid.mid(1, 36), false },
        { QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950X}"), false },
        { guid + QString(70000, u'A'), false },
    };
    for (const Case& c : cases) {
        // Forty characters hold the whole GUID of 38 and keep the long case from flooding the
        // output.
        SCOPED_TRACE(c.vsid.left(40).toStdString());
        // Dropped before each case, so that a negotiation found afterwards belongs to that case.
        bob.negotiation.reset();
        auto request = VoiceRequest(alice.Jid(), QStringLiteral("relay-guid"));
        request->FirstChild(QStringLiteral("query"))->SetAttr(QStringLiteral("vsid"), c.vsid);
        bob.HandleVoiceStreamRequest(*request);
        EXPECT_EQ(bob.negotiation != nullptr, c.taken);
    }
    // A file request under such an id finds no transfer and is refused.
    bob.taskGuid = guid + QString(70000, u'A');
    bob.taskPeer = alice.Jid();
    auto request = VoiceRequest(alice.Jid(), QStringLiteral("relay-file"));
    TXMLTag* query = request->FirstChild(QStringLiteral("query"));
    query->SetAttr(QStringLiteral("type"), QStringLiteral("file"));
    query->SetAttr(QStringLiteral("vsid"), bob.taskGuid);
    bob.negotiation.reset();
    bob.HandleVoiceStreamRequest(*request);
    EXPECT_EQ(bob.negotiation, nullptr);
}

TEST_F(RelayPeerTest, TheCalleeTakesTheRelayListOnlyFromTheNegotiatingPeer)
{
    RelayParty& alice = AddParty("alice");
    RelayParty& bob = AddParty("bob");
    RelayParty& carol = AddParty("carol");
    bob.voicePeer = alice.Jid();

    // Alice's request, as bob's session hands it over.
    TXMLTag request(QStringLiteral("iq"));
    request.SetAttr(QStringLiteral("from"), alice.Jid());
    request.SetAttr(QStringLiteral("id"), QStringLiteral("relay-1"));
    request.SetAttr(QStringLiteral("type"), QStringLiteral("set"));
    TXMLTag* query = request.AddChild(QStringLiteral("query"));
    query->SetAttr(QStringLiteral("xmlns"), QStringLiteral("c1:voip:voicestream"));
    query->SetAttr(QStringLiteral("type"), QStringLiteral("voice"));
    query->SetAttr(QStringLiteral("vsid"), QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
    bob.HandleVoiceStreamRequest(request);
    ASSERT_NE(bob.negotiation, nullptr);

    // The offer has the right id and a relay that works; only its sender is wrong.
    carol.Session().SendTag(RelayOffer(bob.Jid(), QStringLiteral("relay-1"), relay));
    ASSERT_TRUE(carol.RoundTrip(bob));
    EXPECT_EQ(bob.Link(), nullptr);

    // The identical offer now succeeds, so carol's attempt neither ended the negotiation nor
    // changed it.
    alice.Session().SendTag(RelayOffer(bob.Jid(), QStringLiteral("relay-1"), relay));
    ASSERT_TRUE(PumpUntil([&] { return bob.Link() && bob.Link()->IsConnected(); }));
    EXPECT_EQ(bob.negotiation->RelayPort, relay.Port());
}

TEST_F(RelayPeerTest, TheCallerDialsOnlyARelayItOffered)
{
    RelayParty& alice = AddParty("alice");
    // A callee of its own making: it takes the call and names a relay alice never offered.
    Server().AddAccount("mallory", "pw");
    // A plain client without a RelayParty, so the answers come from the listeners set up below.
    test::ProsodyClient& mallory = AddClient(*server, QStringLiteral("mallory"), QStringLiteral("pw"));
    ASSERT_TRUE(mallory.LogIn()) << mallory.Events();
    const peers::LoopbackLease elsewhere = peers::LoopbackLease::Port();
    QTcpServer rogue;
    // Something really listens at the address that was never offered; if alice dialled it, the
    // connection would be made and seen at the end.
    ASSERT_TRUE(rogue.listen(QHostAddress(QString::fromStdString(elsewhere.Host())), elsewhere.PortNumber()));
    // Answers a request under its own id and back to its sender, which is how the caller matches
    // the reply. The callback adds what differs between the two answers.
    const auto answer = [&mallory](const TXMLTag& request, const std::function<void(TXMLTag&)>& fill) {
        auto iq = std::make_unique<TXMLTag>(QStringLiteral("iq"));
        iq->SetAttr(QStringLiteral("type"), QStringLiteral("result"));
        iq->SetAttr(QStringLiteral("id"), request.GetAttr(QStringLiteral("id")));
        iq->SetAttr(QStringLiteral("to"), request.GetAttr(QStringLiteral("from")));
        TXMLTag* query = iq->AddChild(QStringLiteral("query"));
        query->SetAttr(QStringLiteral("xmlns"), QStringLiteral("c1:voip:voicestream"));
        fill(*query);
        mallory.session->SendTag(std::move(iq));
    };
    int offers = 0;
    TListenerHandle request = mallory.session->Listen(
        QStringLiteral(R"(/packet/iq[@type="set"]/query[@xmlns="c1:voip:voicestream"])"),
        [&](const QString&, TXMLTag* tag) {
            answer(*tag, [](TXMLTag& query) { query.SetAttr(QStringLiteral("type"), QStringLiteral("voice")); });
        });
    TListenerHandle list = mallory.session->Listen(
        QStringLiteral(R"(/packet/iq[@type="set"]/query[@xmlns="c1:voip:vtslist"])"), [&](const QString&, TXMLTag* tag) {
            // Counted to show that alice did send her list and that the call got as far as the
            // choice of a relay.
            ++offers;
            answer(*tag, [&](TXMLTag& query) {
                TXMLTag* used = query.AddChild(QStringLiteral("vts-used"));
                used->SetAttr(QStringLiteral("host"), QString::fromStdString(elsewhere.Host()));
                used->SetAttr(QStringLiteral("port"), QString::number(elsewhere.PortNumber()));
            });
        });

    // Set up by hand because Call() takes a RelayParty as the peer. The steps match those of a
    // voice call there.
    alice.negotiation = std::make_unique<TQeVTSSession>(alice.Session(), QStringLiteral("voice"));
    alice.negotiation->Peer = mallory.session->GetFullJid();
    alice.negotiation->Owner = &alice;
    alice.negotiation->OnEvent = [&alice](int code) { alice.events.push_back(code); };
    alice.negotiation->RequestRelay(QStringLiteral("voice"));
    ASSERT_TRUE(PumpUntil([&] { return !alice.events.empty(); }));
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(alice.events, (std::vector<int> { VtsNoRelayReached }));
    EXPECT_EQ(alice.Link(), nullptr);
    // With a wait of zero this looks for a connection without blocking; alice has already given up
    // by now.
    EXPECT_FALSE(rogue.waitForNewConnection(0));
}

} // namespace
} // namespace rilo
