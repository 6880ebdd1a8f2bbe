#pragma once

// A client session with its voice chat for the tests of calls between two clients of the test
// Prosody: a window without widgets records what the call shows.

#include "media/audio_call.h"
#include "media/audio_chat.h"
#include "media/media_services.h"
#include "media/vexa_udp_task.h"

#include "core/jabber_session.h"
#include "core/responders.h"

#include "support/loopback_udp.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"

#include <memory>
#include <vector>

namespace rilo::test {

// A window without widgets: records what the call shows.
class HeadlessWindow : public TAudioWindow, public TAudioCallUi {
public:
    HeadlessWindow(TVoiceChat& chat, const TAudioCallEnv& env)
        : chat_(chat)
        , call_(env, *this)
    {
    }
    TAudioCall& Call() override { return call_; }
    void CloseWindow() override
    {
        if (closed)
            return;
        closed = true;
        chat_.WindowGone(this);
        call_.FormCloseQuery();
        call_.FormClose();
    }

    void ShowStatus(const QString& text) override { status = text; }
    void ShowButtons(bool pickupOn, const QString&, bool hangupOn, const QString&) override
    {
        pickup = pickupOn;
        hangup = hangupOn;
    }
    void ShowEndText(const QString& text) override
    {
        status = text;
        countdown = true;
    }
    void ResetCountdown() override { countdown = false; }
    void ShowPeerName(const QString& name) override { peerName = name; }
    void ShowMuted(bool) override { }
    void Toast(const QString& text) override { toasts << text; }
    void PlayNotifySound(int kind) override { sounds << kind; }
    void PlayCallSound() override { }
    void BringMainWindowToFront() override { }

    bool closed = false;
    bool pickup = false;
    bool hangup = false;
    bool countdown = false;
    QString status;
    QString peerName;
    QStringList toasts;
    QList<int> sounds;

private:
    TVoiceChat& chat_;
    TAudioCall call_;
};

class HeadlessFactory : public TAudioWindowFactory {
public:
    TAudioWindow* CreateAudioWindow(TVoiceChat& chat, const TAudioCallEnv& env) override
    {
        windows.push_back(std::make_unique<HeadlessWindow>(chat, env));
        return windows.back().get();
    }
    std::vector<std::unique_ptr<HeadlessWindow>> windows;
};

// A logged-in client with its voice chat: the media services and the datagram controller on
// loopback with the test's clock, its own devices (of the class given) and its own busy flag.
template <class Devices> struct VoiceClientOf : ProsodyClient {
    VoiceClientOf(
        const QString& folder, const peers::ProsodyServer& server, const QString& user, ManualClock& clock)
        : ProsodyClient(folder, server, user, QStringLiteral("pw"))
    {
        chat = std::make_unique<TVoiceChat>(context, devices, busy, factory,
            TVoiceChat::TOptions { [this] { return phonePanel; },
                [this](const QString& text) { toasts << text; }, [this] { return silenceLevel; } });
        media = std::make_unique<TClientMedia>(
            context, TVexaUDPController::DefaultPort, *chat, LoopbackUdpOptions(clock));
        static_cast<TClientMediaServices&>(media->Services()).OnAudioStop
            = [this](const QString& from) { chat->PeerStoppedAudio(from); };
        chat->SetController(&media->Controller());
        CreateResponders(*session, responders);
    }

    bool End() override
    {
        if (chat)
            chat->CloseVoiceChat();
        DestroyResponders(responders);
        chat.reset();
        media.reset();
        return ProsodyClient::End();
    }

    HeadlessWindow* Window() const { return static_cast<HeadlessWindow*>(chat->Window()); }
    TAudioCall& Call() const { return Window()->Call(); }
    int State() const { return Window() ? Call().CallState() : -1; }
    // Every datagram read is dropped, as behind a firewall that blocks UDP.
    void BlockUdp() { test::BlockUdp(media->Controller()); }

    Devices devices;
    TAudioDeviceBusy busy;
    HeadlessFactory factory;
    std::unique_ptr<TVoiceChat> chat;
    std::unique_ptr<TClientMedia> media;
    std::unique_ptr<TResponders> responders;
    QStringList toasts;
    bool phonePanel = false;
    // The main window's silence level of the relay capture.
    int silenceLevel = 0;
};

} // namespace rilo::test
