// Two client sessions of the test Prosody call each other with the voice chat: a spoken
// sentence from one party's capture arrives decoded at the other's playback, directly over UDP
// or through the relay when UDP is blocked; either side hangs up; refusals reach the caller.

#include "media/audio_call.h"
#include "media/audio_chat.h"
#include "media/g729a.h"
#include "media/media_services.h"
#include "media/vexa_udp_task.h"

#include "core/jabber_session.h"
#include "core/responders.h"
#include "text/language_strings.h"

#include "relay_server.h"

#include "support/loopback_udp.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"
#include "support/relay_pair_fixture.h"
#include "support/send_until_stalled.h"
#include "support/speech_pcm.h"
#include "support/tcp_socket_test_server.h"
#include "support/voice_call_client.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QUuid>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace rilo {
namespace {

using test::PumpUntil;

// One party's capture and playback.
class FakeVoiceDevices : public TVoiceDevices {
public:
    bool Open(
        int, int, std::function<void(const QByteArray&)> onCapture, std::function<void()> onPlayed) override
    {
        ++opens;
        if (failOpen)
            return false;
        open = true;
        capture_ = std::move(onCapture);
        played_ = std::move(onPlayed);
        return true;
    }
    void Close() override
    {
        ++closes;
        open = false;
        capture_ = nullptr;
        played_ = nullptr;
    }
    // Each buffer is played at once.
    void Play(const QByteArray& pcm) override
    {
        playback += pcm;
        ++buffers;
        if (played_ && !holdPlayback)
            played_();
    }
    // The microphone hears one 160-byte buffer.
    void Hear(const QByteArray& buffer)
    {
        if (capture_)
            capture_(buffer);
    }

    bool failOpen = false;
    // The device plays nothing to its end (a sender faster than playback).
    bool holdPlayback = false;
    bool open = false;
    int opens = 0;
    int closes = 0;
    int buffers = 0;
    QByteArray playback;

private:
    std::function<void(const QByteArray&)> capture_;
    std::function<void()> played_;
};

using VoiceClient = test::VoiceClientOf<FakeVoiceDevices>;

// Blocks of 60 ms of the sentence.
QByteArray Speech()
{
    static const QByteArray pcm = [] {
        QByteArray speech = test::MakeSpeechPcm(QString::fromLatin1(test::kSpeechSentence));
        const qsizetype block = VoiceBlockFrames * static_cast<qsizetype>(kG729PcmBytes);
        return speech.left(std::min<qsizetype>(speech.size() / block, 40) * block);
    }();
    return pcm;
}

// The sentence as the codec makes it heard: encoded and decoded in order from fresh states.
QByteArray CodedSpeech(const QByteArray& pcm)
{
    va_g729a_init_encoder();
    va_g729a_init_decoder();
    QByteArray out;
    for (qsizetype at = 0; at < pcm.size(); at += kG729PcmBytes) {
        char frame[kG729FrameBytes];
        va_g729a_encoder(pcm.constData() + at, frame);
        out += DecodeVoiceFrames(QByteArrayView(frame, sizeof frame));
    }
    va_g729a_init_encoder();
    va_g729a_init_decoder();
    return out;
}

class AudioCallPeerTest : public test::RelayPairTest<VoiceClient> {
protected:
    // Alice calls bob, whose window rings.
    void Ring()
    {
        alice->chat->StartVoiceChat(bob->session->GetFullJid());
        ASSERT_TRUE(alice->Window());
        EXPECT_EQ(alice->State(), acsCalling);
        EXPECT_EQ(alice->Window()->status, LangStr("P2P", "110"));
        ASSERT_TRUE(PumpUntil([&] { return bob->State() == acsRinging; }));
        EXPECT_TRUE(bob->Window()->pickup);
        EXPECT_EQ(bob->Window()->sounds, (QList<int> { 2 }));
        EXPECT_TRUE(bob->busy.IsSet());
    }

    // Bob picks up; his task cannot reach alice's (she learns his endpoints only from his
    // candidates), so it gives up after the wait and sends them, and hers connects.
    void PickUp()
    {
        bob->Call().btnPickupClick();
        EXPECT_EQ(bob->State(), acsCalleeTalking);
        clock.Seconds(6);
    }

    // Alice speaks the sentence, a block at a time; bob hears all of it.
    void SpeakAndHear(int& blocks)
    {
        const QByteArray pcm = Speech();
        const QByteArray expected = CodedSpeech(pcm);
        const qsizetype block = VoiceBlockFrames * static_cast<qsizetype>(kG729PcmBytes);
        blocks = 0;
        for (qsizetype at = 0; at < pcm.size(); at += block) {
            for (qsizetype buffer = at; buffer < at + block; buffer += kG729PcmBytes)
                alice->devices.Hear(pcm.mid(buffer, kG729PcmBytes));
            ++blocks;
            ASSERT_TRUE(PumpUntil([&] { return bob->devices.buffers == blocks; })) << "block " << blocks;
        }
        EXPECT_EQ(bob->devices.playback.size(), expected.size());
        EXPECT_TRUE(bob->devices.playback == expected) << "the sentence arrived changed";
    }

    // With UDP blocked both ways the call goes through the relay.
    // The call rung and picked up with UDP blocked both ways, until the relay is to be asked for.
    void RingWithUdpBlocked()
    {
        alice->BlockUdp();
        bob->BlockUdp();
        Ring();
        PickUp();
        // Alice's task, moved to bob's candidates, fails too: the relay is asked for.
        ASSERT_TRUE(PumpUntil([&] {
            const auto task = alice->Call().Task();
            return task && !task->Candidates.isEmpty();
        }));
    }

    void ConnectThroughRelay()
    {
        RingWithUdpBlocked();
        if (HasFatalFailure())
            return;
        EXPECT_FALSE(alice->Call().HasRelay());
        clock.Seconds(6);
        EXPECT_TRUE(alice->Call().HasRelay());
        ASSERT_TRUE(PumpUntil([&] {
            return alice->State() == acsCallerTalking && alice->Call().RelayVoiceActive()
                && bob->Call().RelayVoiceActive() && bob->devices.open;
        })) << relay.Log();
        EXPECT_TRUE(bob->Call().HasRelay());
    }
};

TEST_F(AudioCallPeerTest, ASentenceSpokenAtOneEndIsHeardAtTheOtherOverUdpAndTheCalleeHangsUp)
{
    Ring();
    PickUp();
    ASSERT_TRUE(PumpUntil([&] { return alice->State() == acsCallerTalking && bob->devices.open; }));
    EXPECT_EQ(alice->Window()->status, LangStr("P2P", "114"));
    EXPECT_TRUE(alice->devices.open);
    EXPECT_FALSE(alice->Call().RelayVoiceActive());
    ASSERT_TRUE(PumpUntil([&] { return alice->Call().HasTask(); }));

    int blocks = 0;
    SpeakAndHear(blocks);
    EXPECT_EQ(blocks, 40);

    // Muted, nothing goes out.
    alice->Call().btnSilenceClick();
    alice->devices.Hear(QByteArray(160, '\x10'));
    alice->devices.Hear(Speech().left(960));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(bob->devices.buffers, blocks);

    bob->Call().btnHangupClick();
    EXPECT_EQ(bob->State(), acsCalleeHungUp);
    EXPECT_FALSE(bob->devices.open);
    EXPECT_TRUE(bob->Window()->countdown);
    ASSERT_TRUE(PumpUntil([&] { return alice->State() == acsPeerEndedCaller; }));
    EXPECT_TRUE(alice->Window()->toasts.contains(LangStr("P2P", "121")));
    EXPECT_FALSE(alice->devices.open);
    EXPECT_TRUE(alice->Window()->pickup);

    // Closing frees the sound devices' flag of each side.
    alice->chat->CloseVoiceChat();
    bob->chat->CloseVoiceChat();
    EXPECT_FALSE(alice->busy.IsSet());
    EXPECT_FALSE(bob->busy.IsSet());
    EXPECT_EQ(alice->chat->Window(), nullptr);
}

TEST_F(AudioCallPeerTest, WithUdpBlockedTheCallGoesThroughTheRelayAndTheCallerHangsUp)
{
    ConnectThroughRelay();

    int blocks = 0;
    SpeakAndHear(blocks);

    alice->Call().btnHangupClick();
    EXPECT_EQ(alice->State(), acsCallerHungUp);
    EXPECT_FALSE(alice->Call().HasRelay());
    EXPECT_FALSE(alice->devices.open);
    // The relay's close and the stop notice both reach bob.
    ASSERT_TRUE(PumpUntil([&] { return bob->State() == acsPeerEndedCallee && !bob->devices.open; }));
    EXPECT_FALSE(bob->Call().HasRelay());
    EXPECT_FALSE(bob->Call().RelayVoiceActive());
}

TEST_F(AudioCallPeerTest, OnTheRelayPlaybackQueuesNoMoreThanTheUdpPathDoes)
{
    ConnectThroughRelay();
    bob->devices.holdPlayback = true;
    const QByteArray pcm = Speech();
    const qsizetype block = VoiceBlockFrames * static_cast<qsizetype>(kG729PcmBytes);
    ASSERT_GT(pcm.size() / block, VoiceMaxQueuedBlocks + 5);
    int spoken = 0;
    for (qsizetype at = 0; at < pcm.size(); at += block) {
        for (qsizetype buffer = at; buffer < at + block; buffer += kG729PcmBytes)
            alice->devices.Hear(pcm.mid(buffer, kG729PcmBytes));
        ++spoken;
        // Each block is through the relay when bob has it or has dropped it.
        ASSERT_TRUE(PumpUntil([&] { return bob->devices.buffers >= std::min(spoken, VoiceMaxQueuedBlocks); }));
    }
    // Whatever is still on its way arrives (and is dropped).
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(bob->devices.buffers, VoiceMaxQueuedBlocks);
}

// One block's worth of capture: a 500 Hz square wave of the magnitude (its mean magnitude).
QByteArray Tone(int magnitude)
{
    QByteArray pcm;
    for (qsizetype i = 0; i < VoiceBlockFrames * static_cast<qsizetype>(kG729PcmSamples); ++i) {
        const qint16 sample = static_cast<qint16>((i / 8) % 2 ? magnitude : -magnitude);
        pcm.append(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
    return pcm;
}

// The mean magnitude of the last block played.
int LastBlockMagnitude(const QByteArray& playback)
{
    const qsizetype bytes = VoiceBlockFrames * static_cast<qsizetype>(kG729PcmBytes);
    if (playback.size() < bytes)
        return 0;
    const auto* samples = reinterpret_cast<const qint16*>(playback.constData() + playback.size() - bytes);
    long sum = 0;
    for (qsizetype i = 0; i < bytes / 2; ++i)
        sum += std::abs(static_cast<int>(samples[i]));
    return static_cast<int>(sum / (bytes / 2));
}

TEST_F(AudioCallPeerTest, OnTheRelayTheSilenceSwitchDropsCaptureBelowTheMainWindowsLevel)
{
    ConnectThroughRelay();
    const auto speak = [&](int magnitude) {
        const QByteArray pcm = Tone(magnitude);
        for (qsizetype at = 0; at < pcm.size(); at += kG729PcmBytes)
            alice->devices.Hear(pcm.mid(at, kG729PcmBytes));
    };
    // Each case: the switch and the level; a quiet and a middle block are spoken, then a loud
    // one that passes every level and, heard, tells that the case's blocks are all in.
    struct Case {
        bool on;
        int level;
        int heard;
    };
    const std::vector<Case> cases
        = { { true, 1638, 1 }, { false, 1638, 2 }, { true, 0, 2 }, { true, 3932, 0 } };
    int total = 0;
    for (const Case& c : cases) {
        alice->session->Prefs().SetBool(QStringLiteral("silince_start"), c.on);
        alice->silenceLevel = c.level;
        speak(1000);
        speak(3000);
        speak(12000);
        total += c.heard + 1;
        ASSERT_TRUE(PumpUntil([&] {
            return bob->devices.buffers >= total && LastBlockMagnitude(bob->devices.playback) > 7000;
        })) << "switch "
            << c.on << " level " << c.level << " heard " << bob->devices.buffers;
        EXPECT_EQ(bob->devices.buffers, total) << "switch " << c.on << " level " << c.level;
    }
}

TEST_F(AudioCallPeerTest, RefusalsReachTheCallerWithTheirToasts)
{
    struct Case {
        const char* what;
        std::function<void(VoiceClient&)> refuse;
        const char* toastKey;
        bool bobWindow;
    };
    TAudioDeviceBusy::THold recorder;
    const std::vector<Case> cases = {
        { "declined while ringing",
            [](VoiceClient& callee) {
                ASSERT_TRUE(PumpUntil([&] { return callee.State() == acsRinging; }));
                callee.Call().btnHangupClick();
                EXPECT_EQ(callee.State(), acsDeclined);
            },
            "125", true },
        { "busy with the recorder", [&recorder](VoiceClient& callee) { recorder = callee.busy.TryHold(); },
            "126", false },
        { "busy on the phone", [](VoiceClient& callee) { callee.phonePanel = true; }, "126", false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        if (!test.bobWindow)
            test.refuse(*bob);
        alice->chat->StartVoiceChat(bob->session->GetFullJid());
        if (test.bobWindow)
            test.refuse(*bob);
        ASSERT_TRUE(PumpUntil([&] { return alice->State() == acsRefused; }));
        EXPECT_TRUE(alice->Window()->toasts.contains(LangStr("P2P", test.toastKey)));
        EXPECT_FALSE(alice->Call().HasTask());
        EXPECT_FALSE(alice->devices.open);
        EXPECT_EQ(bob->chat->Window() != nullptr, test.bobWindow);
        alice->chat->CloseVoiceChat();
        bob->chat->CloseVoiceChat();
        bob->phonePanel = false;
        // Only the recorder clears the flag it holds: the closed windows left it set.
        EXPECT_EQ(bob->busy.IsSet(), recorder.Held());
        recorder.Release();
        EXPECT_FALSE(alice->busy.IsSet());
    }
}

TEST_F(AudioCallPeerTest, TheCallerHangingUpWhileItRingsEndsTheRingingAtTheCallee)
{
    Ring();
    alice->Call().btnHangupClick();
    EXPECT_EQ(alice->State(), acsCallerHungUp);
    EXPECT_FALSE(alice->Call().HasTask());
    ASSERT_TRUE(PumpUntil([&] { return bob->State() == acsPeerEndedCallee; }));
    EXPECT_TRUE(bob->Window()->toasts.contains(LangStr("P2P", "121")));
    EXPECT_FALSE(bob->Call().HasTask());
}

TEST_F(AudioCallPeerTest, ACallWhileTheDevicesAreTakenIsRefusedLocallyAndLeavesTheHoldersFlag)
{
    TAudioDeviceBusy::THold phone = alice->busy.TryHold();
    alice->chat->StartVoiceChat(bob->session->GetFullJid());
    EXPECT_EQ(alice->chat->Window(), nullptr);
    EXPECT_EQ(alice->toasts, QStringList { LangStr("P2P", "120") });
    phone.Release();

    // A device that will not open ends the call before any offer.
    alice->devices.failOpen = true;
    alice->chat->StartVoiceChat(bob->session->GetFullJid());
    ASSERT_TRUE(alice->Window());
    EXPECT_TRUE(alice->Window()->toasts.contains(LangStr("P2P", "123")));
    EXPECT_TRUE(alice->Window()->countdown);
    EXPECT_FALSE(alice->Call().HasTask());
    EXPECT_EQ(alice->State(), acsIdle);
}

} // namespace
} // namespace rilo

namespace rilo {
namespace {

// The relay the server lists signals the start to both parties and then reads nothing more of
// the caller's: the caller's window keeps answering while voice piles up, and the call ends
// once the relay has taken nothing for the link's stall limit.
class AudioCallStuckRelayTest : public AudioCallPeerTest {
protected:
    std::string RelayList() override { return peers::RelayListLine("127.0.0.1", stuckRelay.Port()); }

    static void Register(int fd)
    {
        test::ReadBytes(fd, VtsRegistrationFrame(QUuid::createUuid().toString()).size());
        test::SendBytes(fd, PackVtsHeader(0, 0, 1, VtsKindSignal, 0));
    }

    // The callee connects first; the server serves one connection at a time.
    test::TestServer stuckRelay { std::vector<test::TestServer::Script> { Register, [](int fd) {
                                     Register(fd);
                                     test::HoldWithoutReading(fd);
                                 } } };
};

TEST_F(AudioCallStuckRelayTest, ARelayThatReadsNothingNeitherFreezesTheWindowNorKeepsTheCall)
{
    // Alice's relay link watches its sending on the test's clock.
    alice->context.Timers = clock.Source();
    ASSERT_NO_FATAL_FAILURE(RingWithUdpBlocked());
    clock.Seconds(6);
    ASSERT_TRUE(PumpUntil([&] { return alice->State() == acsCallerTalking && alice->Call().RelayVoiceActive(); }));
    TVTSSession* link = alice->Call().RelayLink();
    ASSERT_TRUE(link);

    // Everything the relay will ever take has been sent.
    const QByteArray filler = VtsMediaFrame(QByteArray(VtsMaxPayload, '\0')).repeated(8);
    ASSERT_TRUE(test::SendUntilStalled({ [&] { link->Send(filler); }, [&] { return link->SendStalled(); },
        [&] { return link->PendingSend(); } }));

    // Alice goes on speaking; between two blocks a timer of the GUI thread fires.
    QTimer tick;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    const QByteArray pcm = Speech();
    const qsizetype block = VoiceBlockFrames * static_cast<qsizetype>(kG729PcmBytes);
    for (qsizetype at = 0; at + block <= pcm.size() && at < 10 * block; at += block) {
        for (qsizetype buffer = at; buffer < at + block; buffer += kG729PcmBytes)
            alice->devices.Hear(pcm.mid(buffer, kG729PcmBytes));
        const int before = ticks;
        ASSERT_TRUE(PumpUntil([&] { return ticks > before; }));
    }
    EXPECT_TRUE(alice->Call().HasRelay());
    EXPECT_GT(link->PendingSend(), 0);

    clock.Advance(2 * qint64(TVTSSession::SendStallLimitMs));
    ASSERT_TRUE(PumpUntil([&] { return !alice->Call().HasRelay(); }));
    EXPECT_FALSE(alice->Call().RelayVoiceActive());
    EXPECT_FALSE(alice->devices.open);
    EXPECT_TRUE(alice->Window()->countdown);
    EXPECT_EQ(alice->Window()->status, LangStr("P2P", "106_ibtHangup_hint1"));
}

} // namespace
} // namespace rilo
