// Two client sessions negotiate peer datagram tasks through the test Prosody and move data
// between their sockets on loopback; the service's probe responder tells each its endpoint.

#include "core/jabber_session.h"
#include "core/responders.h"
#include "core/xml_tag.h"
#include "media/vexa_udp_controller.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "udp_probe_responder.h"

#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <vector>

namespace rilo {
namespace {

using test::Q;

using peers::ProsodyServer;
using peers::UdpProbeResponder;
using test::ManualClock;
using test::PumpUntil;

const QString Loopback = QStringLiteral("127.0.0.1");

// Shows offers by recording them.
class RecordingOfferView : public TUdpOfferView {
public:
    // Text is copied out because the task and the stanza may be gone by the time a test looks at
    // the record. An offer without a "content" child is recorded with an empty first text.
    bool ShowTransferOffer(TVexaBaseUDPTask& task, const QString& stopKind, const QString& peerJid,
        const TXMLTag& offer) override
    {
        const TXMLTag* first = offer.FirstChild(QStringLiteral("content"));
        shown.push_back(
            { task.GuidText(), stopKind, peerJid, offer.ToXml(), first ? first->Text() : QString() });
        return true;
    }
    void WithdrawOffer(TVexaBaseUDPTask& task, bool notify) override
    {
        // The state is read during the call; the expiry test looks at it only after the task has
        // been freed.
        withdrawn.push_back({ task.GuidText(), task.OfferState, notify });
    }
    struct Shown {
        QString guid, stopKind, peer, xml, firstText;
    };
    struct Withdrawn {
        QString guid;
        int offerState;
        bool notify;
    };
    std::vector<Shown> shown;
    std::vector<Withdrawn> withdrawn;
};

// The program's media services as far as this transport goes.
class UdpMedia : public TMediaServices {
public:
    explicit UdpMedia(TVexaUDPController& controller)
        : controller_(controller)
    {
    }
    void HandleOobRequest(TXMLTag&) override { }
    // The one request these tests need: a negotiation stanza goes on to the controller, the other
    // kinds are swallowed.
    void HandleUdpNegotiation(TXMLTag& iq) override { controller_.HandleUdpNegotiation(iq); }
    void HandleVoiceStreamRequest(TXMLTag&) override { }
    void HandleIbbPacket(TXMLTag&) override { }

private:
    // Not owned. MediaClient frees the controller before this object, so nothing may call in here
    // after that; End() clears context.Media first for this reason.
    TVexaUDPController& controller_;
};

// A logged-in client with its responders and its datagram controller on loopback, timers on
// the test's simulated clock.
struct MediaClient : test::ProsodyClient {
    MediaClient(const QString& folder, const ProsodyServer& server, const QString& user, ManualClock& clock)
        : ProsodyClient(folder, server, user, QStringLiteral("secret"))
    {
        // Timers and Now come from the same manual clock, so timeouts pass only when a test
        // advances it, however long the sockets really take. The lambda refers to the clock, which
        // must therefore exist as long as the controller uses it.
        TUdpControllerOptions options;
        options.BindAddress = QHostAddress(Loopback);
        options.Timers = clock.Source();
        options.Now = [&clock] { return clock.Now(); };
        options.HostAddress = [] { return Loopback; };
        // Both clients ask for the same default port on one address, so the tests read the port
        // from Port() and do not assume it.
        controller = std::make_unique<TVexaUDPController>(context, TVexaUDPController::DefaultPort, options);
        controller->SetOfferView(&view);
        media = std::make_unique<UdpMedia>(*controller);
        context.Media = media.get();
        CreateResponders(*session, responders);
    }

    bool End() override
    {
        // Undoes the constructor before the session ends. The pointer goes first, so that no
        // stanza is led through media to a controller that is being freed.
        context.Media = nullptr;
        DestroyResponders(responders);
        controller.reset();
        return ProsodyClient::End();
    }

    QString Jid() const { return session->GetBareJid(); }
    QString FullJid() const { return session->GetFullJid(); }

    // A "Vexa:iq:udp" set to the other client; its id.
    QString SendQuery(const MediaClient& to, const QUuid& guid, const QString& type, const QStringList& hosts)
    {
        const QString id = session->NewID();
        auto iq = std::make_unique<TXMLTag>(QStringLiteral("iq"));
        iq->SetAttr(QStringLiteral("type"), QStringLiteral("set"));
        // The full JID is needed: a server answers an iq to a bare JID itself and does not pass it
        // to the client.
        iq->SetAttr(QStringLiteral("to"), to.FullJid());
        iq->SetAttr(QStringLiteral("id"), id);
        TXMLTag* query = iq->AddChild(QStringLiteral("query"));
        query->SetAttr(QStringLiteral("xmlns"), QStringLiteral("Vexa:iq:udp"));
        query->AddChildWithText(QStringLiteral("taskid"), GuidText(guid));
        // A query without a type is the answer to an offer and brings only the sender's hosts.
        if (!type.isEmpty())
            query->AddChildWithText(QStringLiteral("type"), type);
        // Both file kinds describe the same file; the tests look for this name and size on the
        // receiving side.
        if (type == QStringLiteral("file") || type == QStringLiteral("sharefile")) {
            TXMLTag* desc = query->AddChildWithText(QStringLiteral("desc"), QStringLiteral("photos"));
            desc->SetAttr(QStringLiteral("filename"), QStringLiteral("a.zip"));
            desc->SetAttr(QStringLiteral("filesize"), QStringLiteral("81920"));
        }
        for (const QString& host : hosts)
            query->AddChildWithText(QStringLiteral("host"), host);
        session->SendTag(std::move(iq));
        return id;
    }

    void SendCloseTo(const MediaClient& to, const QUuid& guid)
    {
        // The task is named by its id text alone, so a client can send a close for a task it does
        // not have, as carol does.
        controller->SendUdpTaskClose(to.FullJid(), GuidText(guid));
    }

    // Waits until what this client sent before has reached the other (a message to it and back
    // through the server keeps the order of the stanzas).
    bool Sync(MediaClient& to)
    {
        // A fresh id as the body keeps the marker apart from those of other Sync calls.
        const QString marker = session->NewID();
        bool seen = false;
        // The lambda refers to locals of this call, so the handle is local too. Once seen is true,
        // later messages leave it true.
        TListenerHandle listener
            = to.session->Listen(QStringLiteral("/packet/message"), [&](const QString&, TXMLTag* tag) {
                  seen = seen || (tag && tag->ChildText(QStringLiteral("body")) == marker);
              });
        auto message = std::make_unique<TXMLTag>(QStringLiteral("message"));
        message->SetAttr(QStringLiteral("to"), to.FullJid());
        message->AddChildWithText(QStringLiteral("body"), marker);
        session->SendTag(std::move(message));
        return PumpUntil([&] { return seen; });
    }

    std::unique_ptr<TVexaUDPController> controller;
    std::unique_ptr<UdpMedia> media;
    std::unique_ptr<TResponders> responders;
    RecordingOfferView view;
};

class VexaUdpPeerTest : public test::ProsodyClientTest {
protected:
    // The server and the probe responder serve the whole suite, while each test gets its own
    // clients in SetUp. The language strings are loaded first because tests compare offers and
    // errors with their Chinese wording.
    static void SetUpTestSuite()
    {
        LoadLanguageStrings(QString(), 936);
        server_ = std::make_unique<ProsodyServer>();
        server_->AddAccount("alice", "secret");
        server_->AddAccount("bob", "secret");
        server_->AddAccount("carol", "secret");
        probe_ = std::make_unique<UdpProbeResponder>(server_->Host());
    }
    static void TearDownTestSuite()
    {
        // The reverse of the setup order: the responder was made for the server's host and goes
        // before it.
        probe_.reset();
        server_.reset();
    }

    void SetUp() override
    {
        ProsodyClientTest::SetUp();
        // AddClient hands out references, so these pointers own nothing. Carol has an account but
        // is added only by the test that needs a third party.
        alice = &AddClient<MediaClient>(*server_, QStringLiteral("alice"), clock);
        bob = &AddClient<MediaClient>(*server_, QStringLiteral("bob"), clock);
        ASSERT_TRUE(alice->LogIn());
        ASSERT_TRUE(bob->LogIn());
    }

    // Alice offers a file; bob accepts it with his candidates and connects to hers, as the
    // transfer windows do.
    void OfferAndConnect()
    {
        sending = alice->controller->CreateTask(guid).lock();
        // The bare JID of the other side. Candidates and a close are taken for this task only from
        // that account.
        sending->PeerJid = bob->Jid();
        alice->SendQuery(*bob, guid, QStringLiteral("file"), alice->controller->GetLocalEndpoints());
        // Bob creates no task himself; the arriving offer makes it under the same id.
        ASSERT_TRUE(PumpUntil([&] { return bob->controller->FindTaskByGuid(guid).lock() != nullptr; }));
        receiving = bob->controller->FindTaskByGuid(guid).lock();
        // Stops the offer's time limit, as taking an offer does. The loss test may step the clock
        // by up to 400 seconds, which is beyond the 270 an open offer lasts.
        receiving->SetOfferTimeout(false, false);
        bob->SendQuery(*alice, guid, QString(), bob->controller->GetLocalEndpoints());
        // The candidates stay empty until bob's answer has been handled, so alice knows his hosts
        // before he connects. A later test runs the opposite order.
        ASSERT_TRUE(PumpUntil([&] { return !sending->Candidates.isEmpty(); }));
        receiving->Connect(receiving->OfferHosts);
        ASSERT_TRUE(PumpUntil([&] { return sending->Connected && receiving->Connected; }));
    }

    static inline std::unique_ptr<ProsodyServer> server_;
    static inline std::unique_ptr<UdpProbeResponder> probe_;
    ManualClock clock;
    MediaClient* alice = nullptr;
    MediaClient* bob = nullptr;
    // Made anew for each test, so a stanza left over from an earlier one cannot match.
    const QUuid guid = QUuid::createUuid();
    // These references keep a task alive after its controller has dropped it. A test that waits
    // for a task to be freed must therefore reset them and watch a weak_ptr.
    std::shared_ptr<TVexaBaseUDPTask> sending;
    std::shared_ptr<TVexaBaseUDPTask> receiving;
};

TEST_F(VexaUdpPeerTest, ProbeLearnsThePublicEndpointFromTheServer)
{
    TVexaUDPController& controller = *alice->controller;
    const QString endpoint = Loopback + u':' + QString::number(controller.Port());
    EXPECT_EQ(controller.GetLocalEndpoints(), QStringList { endpoint });
    ASSERT_TRUE(PumpUntil([&] { return controller.PublicKnown; }));
    EXPECT_EQ(controller.PublicIp, Loopback);
    // No address translation lies between the two on loopback, so the endpoint the responder saw
    // is the bound one.
    EXPECT_EQ(controller.PublicPort, controller.Port());
    EXPECT_EQ(controller.ProbeAddress, Q(server_->Host()));
    EXPECT_FALSE(controller.ProbeOutstanding);

    // Thirty seconds of silence: the probe goes again.
    const size_t before = probe_->Probes().size();
    // The timer fires inside this call, so the probe is outstanding at once. The reply needs the
    // event loop and cannot come before the wait below.
    clock.Seconds(31);
    EXPECT_TRUE(controller.ProbeOutstanding);
    ASSERT_TRUE(PumpUntil([&] { return !controller.ProbeOutstanding; }));
    // Both clients' probes went.
    probe_->WaitForProbe(before + 2);
    // Only entries from the old count onward are searched, since alice's first probe left the same
    // endpoint in the list. The order of the two clients' probes is not fixed, hence a search.
    const std::vector<std::string> probes = probe_->Probes();
    EXPECT_NE(
        std::find(probes.begin() + static_cast<std::ptrdiff_t>(before), probes.end(), endpoint.toStdString()),
        probes.end());
}

TEST_F(VexaUdpPeerTest, OfferedTaskCarriesBlocksAcrossLossAndReordering)
{
    OfferAndConnect();
    ASSERT_EQ(bob->view.shown.size(), 1u);
    EXPECT_EQ(bob->view.shown[0].stopKind, QStringLiteral("filestop"));
    EXPECT_EQ(bob->view.shown[0].firstText, alice->Jid() + QStringLiteral(" 发送了一个文件"));
    EXPECT_EQ(bob->view.shown[0].peer, alice->Jid());
    EXPECT_EQ(receiving->FileName, QStringLiteral("a.zip"));
    EXPECT_EQ(receiving->FileSize, 81920);
    EXPECT_EQ(sending->Candidates, bob->controller->GetLocalEndpoints());

    // Every fourth data datagram is lost once; the one before each loss is held back and
    // arrives again after the loss is mended, out of order.
    int data = 0;
    std::vector<QByteArray> held;
    // Returning false drops the datagram. Anything undecodable, with sequence 0, of another kind
    // or without payload passes uncounted, so only block data is disturbed. Of data datagrams 1 to
    // 4, the first two pass, the third passes and is also kept for a second delivery, and the
    // fourth is lost. Resent datagrams are counted as well.
    bob->controller->SetReceiveFilter([&](const QByteArray& datagram, const QHostAddress&, quint16) {
        const auto header = DecodeUdpHeader(datagram);
        if (!header || header->Seq == 0 || header->Kind != UdpKindData || header->Length == 0)
            return true;
        ++data;
        if (data % 4 == 3)
            held.push_back(datagram);
        return data % 4 != 0;
    });
    std::vector<QByteArray> received;
    receiving->OnBlock = [&](TVexaBaseUDPTask&, const QByteArray& block) { received.push_back(block); };

    std::vector<QByteArray> blocks;
    for (int i = 0; i < 12; ++i) {
        // Sizes run from 1000 to 8700 bytes, so with at most 1413 bytes in a datagram the first
        // block fits into one and the last needs seven.
        QByteArray block(1000 + i * 700, '\0');
        // Whole 32-bit words are written; each size is a multiple of four, so no byte is left
        // unfilled. With random content, parts put together in the wrong order do not compare
        // equal.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        blocks.push_back(block);
        sending->SendBlock(block);
    }
    const QHostAddress from(Loopback);
    // Each round runs the event loop for a short while, with a condition that never holds. The
    // count of rounds bounds the test if blocks stop arriving.
    for (int round = 0; round < 400 && received.size() < blocks.size(); ++round) {
        const int before = data;
        PumpUntil([] { return false; }, 20);
        // Handed in directly with alice's address and port, as though it had come from her socket
        // again.
        for (const QByteArray& late : held)
            bob->controller->ProcessDatagram(late, from, alice->controller->Port());
        held.clear();
        // Simulated time moves only when no data came in during the round, which lets the resend
        // timers run. While data flows the clock stands still, so nothing times out early.
        if (data == before)
            clock.Second();
    }
    ASSERT_EQ(received.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(received[i], blocks[i]) << i;
    // The blocks total 58200 bytes, which takes at least 42 datagrams of 1413 bytes even before
    // any are resent.
    EXPECT_GT(data, 40);

    // The end frees the receiving task.
    std::weak_ptr<TVexaBaseUDPTask> handle = receiving;
    // The test's own reference has to go first, or the handle could not expire when the controller
    // lets the task go.
    receiving.reset();
    sending->SendEnd();
    ASSERT_TRUE(PumpUntil([&] { return handle.expired(); }));
    EXPECT_EQ(bob->controller->TaskCount(), 0);
}

TEST_F(VexaUdpPeerTest, AnAnswerThatComesAfterThePeersConnectLeavesTheConnectionAsItIs)
{
    sending = alice->controller->CreateTask(guid).lock();
    sending->PeerJid = bob->Jid();
    alice->SendQuery(*bob, guid, QStringLiteral("file"), alice->controller->GetLocalEndpoints());
    ASSERT_TRUE(PumpUntil([&] { return bob->controller->FindTaskByGuid(guid).lock() != nullptr; }));
    receiving = bob->controller->FindTaskByGuid(guid).lock();
    receiving->SetOfferTimeout(false, false);
    // Bob connects before his answer with his hosts is sent.
    receiving->Connect(receiving->OfferHosts);
    // Alice has no candidates at this point; she learns bob's address from the datagrams he sends
    // her.
    ASSERT_TRUE(PumpUntil([&] { return sending->Connected && receiving->Connected; }));
    EXPECT_EQ(sending->PeerPort, bob->controller->Port());
    // Port 9 is not where bob listens, so if alice moved to it the block below would not reach
    // him.
    bob->SendQuery(*alice, guid, QString(), { Loopback + QStringLiteral(":9") });
    std::vector<QByteArray> received;
    receiving->OnBlock = [&](TVexaBaseUDPTask&, const QByteArray& block) { received.push_back(block); };
    // The answer is handled before the block that follows it on the same stream.
    const QByteArray block(700, 'k');
    ASSERT_TRUE(PumpUntil([&] { return bob->controller->TaskCount() == 1 && sending->Connected; }));
    sending->SendBlock(block);
    ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0], block);
    EXPECT_TRUE(sending->Connected);
    EXPECT_EQ(sending->PeerPort, bob->controller->Port());
    EXPECT_TRUE(sending->Candidates.isEmpty());
}

TEST_F(VexaUdpPeerTest, UnansweredFileOfferIsWithdrawnWithACloseAfterItsTime)
{
    sending = alice->controller->CreateTask(guid).lock();
    sending->PeerJid = bob->Jid();
    alice->SendQuery(*bob, guid, QStringLiteral("file"), alice->controller->GetLocalEndpoints());
    ASSERT_TRUE(PumpUntil([&] { return !bob->view.shown.empty(); }));
    receiving = bob->controller->FindTaskByGuid(guid).lock();
    ASSERT_TRUE(receiving);
    EXPECT_TRUE(receiving->OfferTimerActive());
    std::weak_ptr<TVexaBaseUDPTask> offered = receiving;
    receiving.reset();

    // The two steps enclose the limit of 270 seconds: at 269000 ms the offer still stands, at
    // 270001 ms it is gone.
    clock.Advance(269000);
    EXPECT_FALSE(offered.expired());
    clock.Advance(1001);
    EXPECT_TRUE(offered.expired());
    ASSERT_EQ(bob->view.withdrawn.size(), 1u);
    EXPECT_EQ(bob->view.withdrawn[0].offerState, 1);
    EXPECT_TRUE(bob->view.withdrawn[0].notify);

    // The close reaches alice's task, which goes.
    std::weak_ptr<TVexaBaseUDPTask> handle = sending;
    // Released so that the controller's reference is the last one and the close can free the task.
    sending.reset();
    ASSERT_TRUE(PumpUntil([&] { return handle.expired(); }));
    EXPECT_EQ(alice->controller->TaskCount(), 0);
}

TEST_F(VexaUdpPeerTest, OnlyTheTasksPeerMayCloseOrMoveIt)
{
    OfferAndConnect();
    auto& carol = AddClient<MediaClient>(*server_, QStringLiteral("carol"), clock);
    ASSERT_TRUE(carol.LogIn());
    const QStringList peer = sending->Candidates;

    // Another account's candidates and close are not taken.
    carol.SendQuery(*alice, guid, QString(), { QStringLiteral("127.0.0.1:9") });
    carol.SendCloseTo(*bob, guid);
    // A refusal leaves nothing to wait for. The markers prove that carol's stanzas have arrived
    // before the unchanged state is checked.
    ASSERT_TRUE(carol.Sync(*alice));
    ASSERT_TRUE(carol.Sync(*bob));
    EXPECT_EQ(sending->Candidates, peer);
    EXPECT_FALSE(receiving->Destroyed());
    EXPECT_EQ(bob->controller->TaskCount(), 1);

    // The peer's close is: handed to the window running the task, else it ends the task.
    int handed = 0;
    // While a handler is set, the close only calls it and the task lives on. Setting it to null
    // below brings back the default, where the same stanza ends the task.
    receiving->OnPeerClose = [&](TVexaBaseUDPTask&) { ++handed; };
    alice->SendCloseTo(*bob, guid);
    ASSERT_TRUE(PumpUntil([&] { return handed == 1; }));
    EXPECT_FALSE(receiving->Destroyed());
    receiving->OnPeerClose = nullptr;
    std::weak_ptr<TVexaBaseUDPTask> handle = receiving;
    receiving.reset();
    alice->SendCloseTo(*bob, guid);
    ASSERT_TRUE(PumpUntil([&] { return handle.expired(); }));
}

TEST_F(VexaUdpPeerTest, SharedFileRequestOfAnUnsharedContactIsRefusedWithTheRequestsId)
{
    // With this off, being outside the roster is no ground for refusal, so the refusal comes from
    // the UnShares list alone. Emptying that list later lets the next request through.
    alice->session->Prefs().SetBool(QStringLiteral("UnShare_nonroster"), false);
    alice->session->Prefs().SetStringList(QStringLiteral("UnShares"), { bob->Jid() });
    std::vector<QString> errors;
    TListenerHandle listener = bob->session->Listen(
        QStringLiteral("/packet/iq[@type=\"error\"]"), [&](const QString&, TXMLTag* iq) {
            // Only errors sent by alice's client count, not those the server might return.
            if (iq->GetAttr(QStringLiteral("from")) == alice->FullJid())
                errors.push_back(iq->ToXml());
        });
    const QString id
        = bob->SendQuery(*alice, guid, QStringLiteral("sharefile"), { QStringLiteral("127.0.0.1:5") });
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    // The reply has to carry the id of the request, as that is how the asking side matches the
    // two.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("id=\"%1\"").arg(id))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("<error>您没有获取该用户共享文件的权限</error>")))
        << errors[0].toStdString();
    EXPECT_EQ(alice->controller->TaskCount(), 0);
    EXPECT_TRUE(alice->view.shown.empty());

    // Shared: the request is shown and, unanswered, only dropped when its time is up.
    alice->session->Prefs().SetStringList(QStringLiteral("UnShares"), {});
    const QUuid second = QUuid::createUuid();
    bob->SendQuery(*alice, second, QStringLiteral("sharefile"), { QStringLiteral("127.0.0.1:5") });
    ASSERT_TRUE(PumpUntil([&] { return !alice->view.shown.empty(); }));
    EXPECT_EQ(alice->view.shown[0].stopKind, QStringLiteral("filenamestop"));
    EXPECT_EQ(alice->view.shown[0].firstText, QStringLiteral("请求下载您共享的\"a.zip\"文件?"));
    // One millisecond beyond the limit of 270 seconds.
    clock.Advance(270001);
    EXPECT_EQ(alice->controller->TaskCount(), 0);
    EXPECT_TRUE(alice->view.withdrawn.empty());
    // Anything alice sent when the request expired would have reached bob by now, so the count of
    // one below shows that she sent no further error.
    ASSERT_TRUE(alice->Sync(*bob));
    ASSERT_TRUE(bob->Sync(*alice));
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(VexaUdpPeerTest, OffersNobodyTakesExpireUnansweredAndAFileOfferIsClosed)
{
    // No chat window and no voice chat: nothing takes the offers.
    alice->controller->SetOfferView(nullptr);
    // Lets bob's "sharefile" request past the sharing check, so that it too becomes a waiting
    // task.
    alice->session->Prefs().SetBool(QStringLiteral("UnShare_nonroster"), false);
    struct Case {
        QString type;
        bool closedAtSender;
    };
    const Case cases[] = {
        { QStringLiteral("file"), true },
        { QStringLiteral("sharefile"), false },
        { QStringLiteral("audio"), false },
    };
    // Holding bob's tasks here allows Destroyed() to be asked after his controller has let go of
    // them.
    std::vector<std::shared_ptr<TVexaBaseUDPTask>> offered;
    for (const Case& c : cases) {
        const QUuid id = QUuid::createUuid();
        offered.push_back(bob->controller->CreateTask(id).lock());
        offered.back()->PeerJid = alice->Jid();
        bob->SendQuery(*alice, id, c.type, { QStringLiteral("127.0.0.1:7") });
    }
    ASSERT_TRUE(bob->Sync(*alice));
    // Without a view the offers are still kept as tasks until their time is up.
    ASSERT_EQ(alice->controller->TaskCount(), 3);

    clock.Advance(269000);
    EXPECT_EQ(alice->controller->TaskCount(), 3);
    clock.Advance(1001);
    EXPECT_EQ(alice->controller->TaskCount(), 0);

    // Brings any close alice sent at expiry to bob before his tasks are examined. Only the "file"
    // offer is closed at the sender; the other two lapse silently.
    ASSERT_TRUE(alice->Sync(*bob));
    for (size_t i = 0; i < offered.size(); ++i)
        EXPECT_EQ(offered[i]->Destroyed(), cases[i].closedAtSender) << cases[i].type.toStdString();
}

TEST_F(VexaUdpPeerTest, OfferTypesAreTakenByKind)
{
    std::vector<QStringList> calls;
    // Flattens each call into one list of task id, sender, stanza id and hosts, so that a single
    // comparison at the end covers them all.
    alice->controller->SetAudioRequestHandler(
        [&](TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts) {
            calls.push_back(QStringList { task.GuidText(), from, id } + hosts);
        });
    struct Case {
        QString type;
        bool kept;
    };
    const Case cases[] = {
        { QStringLiteral("audio"), true },
        { QStringLiteral("video"), true },
        { QStringLiteral("balance"), false },
        { QStringLiteral("fax"), false },
        { QString(), false },
    };
    QString audioId;
    const QUuid audio = QUuid::createUuid();
    std::vector<QUuid> ids;
    for (const Case& c : cases) {
        // The audio offer gets an id known beforehand, because the recorded call is compared with
        // it.
        ids.push_back(c.type == QStringLiteral("audio") ? audio : QUuid::createUuid());
        const QString id = bob->SendQuery(*alice, ids.back(), c.type, { QStringLiteral("127.0.0.1:7") });
        if (c.type == QStringLiteral("audio"))
            audioId = id;
    }
    // One marker after the five queries is enough, as stanzas keep their order on the way.
    ASSERT_TRUE(bob->Sync(*alice));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(alice->controller->FindTaskByGuid(ids[i]).lock() != nullptr, cases[i].kept)
            << cases[i].type.toStdString();
    // The video offer is kept as a task too, but it does not reach the audio handler.
    ASSERT_EQ(calls.size(), 1u);
    // The handler is given bob's bare JID, though his client sent the query from a full one.
    EXPECT_EQ(
        calls[0], (QStringList { GuidText(audio), bob->Jid(), audioId, QStringLiteral("127.0.0.1:7") }));
}

} // namespace
} // namespace rilo
