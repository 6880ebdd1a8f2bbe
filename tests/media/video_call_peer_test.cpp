// Two client sessions of the test Prosody call each other with the video chat: the caller's
// offer rings at the callee, who picks up; frames of the synthetic pattern are coded by the real
// coder library, cross loopback UDP and arrive decoded; hanging up ends both sides. Refusals,
// withdrawals and expiry free the offer's task.

#include "media/media_services.h"
#include "media/vexa_udp_task.h"
#include "media/video_chat.h"

#include "core/jabber_session.h"
#include "core/responders.h"
#include "text/language_strings.h"

#include "support/loopback_udp.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

// The synthetic pattern as the only camera; the test moves its frames on.
class TestCameras : public TVideoDevices {
public:
    QStringList DriverNames() override { return { QStringLiteral("pattern") }; }
    std::unique_ptr<TVideoFrameSource> OpenDriver(int index) override
    {
        ++opened;
        if (index != 0 || broken)
            return nullptr;
        // Frames come only when the test asks: the camera's clock never moves.
        auto source = std::make_unique<TSyntheticFrameSource>(still.Source());
        last = source.get();
        return source;
    }
    test::ManualClock still;
    TSyntheticFrameSource* last = nullptr;
    bool broken = false;
    int opened = 0;
};

// The two windows without widgets: what they show is recorded.
class HeadlessConnect : public TVideoConnectUi {
public:
    explicit HeadlessConnect(TVideoChat& chat)
        : chat_(chat)
    {
    }
    void ShowStatus(const QString& text) override { status = text; }
    void ShowButtons(bool pickupOn, bool hangupOn) override
    {
        pickup = pickupOn;
        hangup = hangupOn;
    }
    void CloseWindow() override
    {
        if (closed)
            return;
        closed = true;
        chat_.ConnectWindowClosing();
    }
    QString status;
    bool pickup = false;
    bool hangup = false;
    bool closed = false;

private:
    TVideoChat& chat_;
};

class HeadlessPanel : public TVideoPanelUi {
public:
    explicit HeadlessPanel(TVideoChat& chat)
        : chat_(chat)
    {
    }
    void ShowLocalFrame(const QImage&) override { ++localFrames; }
    void SetRemoteSize(QSize size) override { remoteSize = size; }
    void ShowRemoteFrame(const QImage& frame) override
    {
        if (!frame.isNull())
            remote = frame;
    }
    void ShowViews(bool visible) override { views = visible; }
    void ClosePanel() override
    {
        if (closed)
            return;
        closed = true;
        chat_.PanelClosing();
    }
    int localFrames = 0;
    QSize remoteSize;
    QImage remote;
    bool views = false;
    bool closed = false;

private:
    TVideoChat& chat_;
};

class HeadlessHost : public TVideoHost {
public:
    TVideoConnectUi* OpenConnectWindow(TVideoChat& chat) override
    {
        connects.push_back(std::make_unique<HeadlessConnect>(chat));
        return connects.back().get();
    }
    TVideoPanelUi* OpenPanel(TVideoChat& chat) override
    {
        panels.push_back(std::make_unique<HeadlessPanel>(chat));
        return panels.back().get();
    }
    void ShowVideoPage() override { page = QStringLiteral("video"); }
    void ShowPageAfterVideo() override { page = QStringLiteral("roster"); }
    void Toast(const QString& text) override { toasts << text; }
    void BringMainWindowToFront() override { ++fronts; }

    HeadlessConnect* Connect() const { return connects.empty() ? nullptr : connects.back().get(); }
    HeadlessPanel* Panel() const { return panels.empty() ? nullptr : panels.back().get(); }

    std::vector<std::unique_ptr<HeadlessConnect>> connects;
    std::vector<std::unique_ptr<HeadlessPanel>> panels;
    QString page;
    QStringList toasts;
    int fronts = 0;
};

// A logged-in client with the video chat on its datagram controller (loopback, the test's
// clock) and the coder library of the program folder.
struct VideoClient : test::ProsodyClient {
    VideoClient(const QString& folder, const peers::ProsodyServer& server, const QString& user,
        test::ManualClock& clock, bool withVideo = true)
        : ProsodyClient(folder, server, user, QStringLiteral("pw"))
    {
        media = std::make_unique<TClientMedia>(
            context, TVexaUDPController::DefaultPort, relays, test::LoopbackUdpOptions(clock));
        if (withVideo) {
            video = std::make_unique<TVideoChat>(context, cameras, host);
            video->Codec().SetLibraryPath(
                QDir(QStringLiteral(RILO_PROGRAM_DIR)).filePath(QString::fromLatin1(XvidLibraryName)));
            static_cast<TClientMediaServices&>(media->Services()).OnVideoStop
                = [this](const QString& from) { video->PeerStoppedVideo(from); };
            video->SetController(&media->Controller());
        }
        CreateResponders(*session, responders);
    }

    bool End() override
    {
        DestroyResponders(responders);
        video.reset();
        media.reset();
        return ProsodyClient::End();
    }

    TVexaUDPController& Udp() { return media->Controller(); }

    TNoRelayWindows relays;
    TestCameras cameras;
    HeadlessHost host;
    std::unique_ptr<TClientMedia> media;
    std::unique_ptr<TVideoChat> video;
    std::unique_ptr<TResponders> responders;
};

double MeanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
    return sum / (double(x.width()) * x.height() * 3);
}

class VideoCallPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        server.emplace();
        for (const char* user : { "alice", "bob", "carol" })
            server->AddAccount(user, "pw");
        alice = &Party(u"alice"_s);
        bob = &Party(u"bob"_s);
    }

    // A logged-in client of the account, with or without the video chat.
    VideoClient& Party(const QString& user, bool withVideo = true)
    {
        VideoClient& client = AddClient<VideoClient>(*server, user, clock, withVideo);
        EXPECT_TRUE(client.LogIn()) << client.Events();
        return client;
    }

    // Alice offers video to bob, whose set-up window rings.
    void Ring()
    {
        alice->video->StartVideoChat(bob->session->GetFullJid());
        ASSERT_TRUE(alice->host.Connect());
        EXPECT_EQ(alice->host.Connect()->status, LangStr("P2P", "110"));
        EXPECT_TRUE(alice->host.Connect()->hangup);
        EXPECT_FALSE(alice->host.Connect()->pickup);
        ASSERT_TRUE(alice->host.Panel());
        EXPECT_TRUE(alice->video->VideoActive());
        EXPECT_TRUE(alice->video->VideoCodecOpen());
        ASSERT_TRUE(PumpUntil([&] { return bob->video->Ringing(); }));
        ASSERT_TRUE(bob->host.Connect());
        EXPECT_TRUE(bob->host.Connect()->pickup);
        EXPECT_FALSE(bob->video->VideoActive());
    }

    // Bob picks up; both tasks connect.
    void PickUp()
    {
        bob->video->ibtPickupClick();
        EXPECT_TRUE(bob->video->VideoActive());
        EXPECT_TRUE(bob->host.Connect()->closed);
        ASSERT_TRUE(PumpUntil([&] { return alice->host.Connect()->closed; }));
        EXPECT_EQ(alice->host.page, QStringLiteral("video"));
        ASSERT_TRUE(PumpUntil([&] {
            const auto a = alice->video->Task();
            const auto b = bob->video->Task();
            return a && b && a->Connected && b->Connected;
        }));
    }

    // One frame from the sender's camera, pumped until the receiver decoded it.
    void SendFrame(VideoClient& from, VideoClient& to)
    {
        const auto idle = [&] { return !from.video->Task()->Sending; };
        ASSERT_TRUE(PumpUntil(idle));
        const int before = to.video->FramesDecoded();
        from.cameras.last->EmitFrame();
        ASSERT_TRUE(PumpUntil([&] { return to.video->FramesDecoded() == before + 1 && idle(); }));
    }

    test::ManualClock clock;
    std::optional<peers::ProsodyServer> server;
    VideoClient* alice = nullptr;
    VideoClient* bob = nullptr;
};

TEST_F(VideoCallPeerTest, FramesOfThePatternArriveDecodedBothWaysAndHangingUpEndsBothSides)
{
    Ring();
    PickUp();
    for (int n = 0; n < 12; ++n)
        SendFrame(*alice, *bob);
    const QSize size(TVideoChat::CameraWidth, TVideoChat::CameraHeight);
    EXPECT_EQ(bob->video->ReceivedSize(), size);
    EXPECT_EQ(bob->host.Panel()->remoteSize, size);
    ASSERT_EQ(bob->video->LastDecoded().size(), size);
    const QImage sent = TSyntheticFrameSource::Pattern(size, alice->cameras.last->FramesEmitted() - 1);
    EXPECT_LT(MeanDifference(sent, bob->video->LastDecoded()), 12.0);
    EXPECT_EQ(bob->host.Panel()->remote, bob->video->LastDecoded());
    EXPECT_EQ(alice->host.Panel()->localFrames, 12);

    for (int n = 0; n < 5; ++n)
        SendFrame(*bob, *alice);
    EXPECT_EQ(alice->video->LastDecoded().size(), size);

    // A bigger picture from the camera: a new encoder and a key frame for it, and the peer's
    // decoder follows the stream's new size.
    ASSERT_TRUE(PumpUntil([&] { return !alice->video->Task()->Sending; }));
    const QImage big = TSyntheticFrameSource::Pattern(QSize(320, 240), 7);
    const int decoded = bob->video->FramesDecoded();
    alice->video->VideoCapVideoStream(big);
    EXPECT_FALSE(alice->video->ForceKeyFrame());
    ASSERT_TRUE(PumpUntil([&] { return bob->video->FramesDecoded() == decoded + 1; }));
    EXPECT_EQ(bob->video->ReceivedSize(), QSize(320, 240));
    ASSERT_EQ(bob->video->LastDecoded().size(), QSize(320, 240));
    EXPECT_LT(MeanDifference(big, bob->video->LastDecoded()), 12.0);

    // Alice closes her panel: bob hears the stop notice and ends too.
    alice->video->spbCloseClick();
    EXPECT_FALSE(alice->video->VideoActive());
    EXPECT_FALSE(alice->video->VideoCodecOpen());
    EXPECT_TRUE(alice->host.Panel()->closed);
    EXPECT_FALSE(alice->video->Task());
    ASSERT_TRUE(PumpUntil([&] { return !bob->video->VideoActive(); }));
    EXPECT_TRUE(bob->host.Panel()->closed);
    EXPECT_FALSE(bob->video->VideoCodecOpen());
    EXPECT_EQ(alice->Udp().TaskCount(), 0);
    EXPECT_EQ(bob->Udp().TaskCount(), 0);
}

TEST_F(
    VideoCallPeerTest, WhileThePeerHearsNothingNinetyOneFramesAreSkippedAndAKeyFrameReplacesThePendingBlock)
{
    Ring();
    PickUp();
    SendFrame(*alice, *bob);
    test::BlockUdp(bob->Udp());
    const int sent = alice->video->FramesSent();
    alice->cameras.last->EmitFrame();
    ASSERT_TRUE(alice->video->Task()->Sending);
    EXPECT_EQ(alice->video->FramesSent(), sent + 1);
    for (int n = 1; n <= 91; ++n) {
        alice->cameras.last->EmitFrame();
        ASSERT_EQ(alice->video->SkippedFrames(), n);
    }
    EXPECT_EQ(alice->video->FramesSent(), sent + 1);
    alice->cameras.last->EmitFrame();
    EXPECT_EQ(alice->video->SkippedFrames(), 0);
    EXPECT_EQ(alice->video->FramesSent(), sent + 2);
    EXPECT_FALSE(alice->video->ForceKeyFrame());
}

TEST_F(VideoCallPeerTest, RefusalsAndBusyCallsReachTheCallerAndFreeTheOffer)
{
    // Bob refuses: alice is told and nothing of the call is left.
    Ring();
    bob->video->ibtHangupClick();
    EXPECT_TRUE(bob->host.Connect()->closed);
    EXPECT_FALSE(bob->video->Ringing());
    ASSERT_TRUE(PumpUntil([&] { return !alice->video->VideoActive(); }));
    EXPECT_TRUE(alice->host.toasts.contains(LangStr("ChatWin", "046_msg")));
    EXPECT_TRUE(alice->host.Connect()->closed);
    EXPECT_TRUE(alice->host.Panel()->closed);
    EXPECT_FALSE(alice->video->VideoCodecOpen());
    ASSERT_TRUE(PumpUntil([&] { return alice->Udp().TaskCount() == 0 && bob->Udp().TaskCount() == 0; }));

    // A second offer while one runs: only the busy toast.
    Ring();
    const auto windows = alice->host.connects.size();
    alice->video->StartVideoChat(bob->session->GetFullJid());
    EXPECT_EQ(alice->host.toasts.last(), LangStr("ChatWin", "042_msg"));
    EXPECT_EQ(alice->host.connects.size(), windows);

    // A third party calling bob while he rings is answered busy.
    auto& carol = Party(u"carol"_s);
    carol.video->StartVideoChat(bob->session->GetFullJid());
    ASSERT_TRUE(PumpUntil([&] { return !carol.video->VideoActive(); }));
    EXPECT_TRUE(carol.host.toasts.contains(LangStr("P2P", "144")));
    EXPECT_EQ(carol.Udp().TaskCount(), 0);
    EXPECT_TRUE(bob->video->Ringing());
}

TEST_F(VideoCallPeerTest, AnOfferWithdrawnOrLeftUnansweredGoesWithItsTask)
{
    // Alice hangs up while bob rings: his ringing ends and its task is freed.
    Ring();
    EXPECT_EQ(bob->Udp().TaskCount(), 1);
    alice->video->ibtHangupClick();
    EXPECT_FALSE(alice->video->VideoActive());
    ASSERT_TRUE(PumpUntil([&] { return !bob->video->Ringing(); }));
    EXPECT_TRUE(bob->host.Connect()->closed);
    EXPECT_EQ(bob->Udp().TaskCount(), 0);

    // Left ringing, the offer expires with its task.
    Ring();
    clock.Advance(TVideoChat::RingMs + 1000);
    EXPECT_FALSE(bob->video->Ringing());
    EXPECT_TRUE(bob->host.Connect()->closed);
    EXPECT_EQ(bob->Udp().TaskCount(), 0);

    // A client without a video chat keeps a peer's offer only until it expires.
    auto& carol = Party(u"carol"_s, false);
    alice->video->ibtHangupClick();
    alice->video->StartVideoChat(carol.session->GetFullJid());
    ASSERT_TRUE(PumpUntil([&] { return carol.Udp().TaskCount() == 1; }));
    clock.Advance(TVideoChat::RingMs + 1000);
    EXPECT_EQ(carol.Udp().TaskCount(), 0);
}

TEST_F(VideoCallPeerTest, ACameraThatDoesNotStartEndsTheOfferWithAToast)
{
    alice->cameras.broken = true;
    alice->video->StartVideoChat(bob->session->GetFullJid());
    EXPECT_FALSE(alice->video->VideoActive());
    EXPECT_EQ(alice->host.toasts.size(), 1);
    EXPECT_TRUE(alice->host.Connect()->closed);
    EXPECT_TRUE(alice->host.Panel()->closed);
    EXPECT_EQ(alice->Udp().TaskCount(), 0);

    // An offline contact is refused before anything opens.
    const auto windows = alice->host.connects.size();
    alice->video->StartVideoChat(
        QStringLiteral("nobody@") + bob->session->GetFullJid().section(u'@', 1).section(u'/', 0, 0));
    EXPECT_EQ(alice->host.toasts.last(), LangStr("ChatWin", "043_msg"));
    EXPECT_EQ(alice->host.connects.size(), windows);
}

} // namespace
} // namespace rilo
