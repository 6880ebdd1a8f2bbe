#pragma once

// The program's voice chat: at most one call window at a time, its entries (placing a call,
// an incoming offer, the peer's stop notice, closing) and the relay's view of it.

#include "core/session_context.h"
#include "media/audio_call.h"
#include "media/qe_vts_session.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace rilo {

class TVexaBaseUDPTask;
class TVexaUDPController;

// One voice chat window as the voice chat sees it.
class TAudioWindow {
public:
    virtual ~TAudioWindow() = default;
    virtual TAudioCall& Call() = 0;
    // Runs the close query and closes the window, which tells the chat as it goes.
    virtual void CloseWindow() = 0;
};

class TVoiceChat;

// Makes a voice chat window with its call, docked and shown.
class TAudioWindowFactory {
public:
    virtual ~TAudioWindowFactory() = default;
    virtual TAudioWindow* CreateAudioWindow(TVoiceChat& chat, const TAudioCallEnv& env) = 0;
};

class TVoiceChat : public TRelayWindows {
public:
    struct TOptions {
        // The phone-call panel shows: an incoming call is busy.
        std::function<bool()> PhonePanelVisible;
        // The toasts shown without a window.
        std::function<void(const QString&)> Toast;
        std::function<int()> SilenceThreshold;
    };

    TVoiceChat(TSessionContext& context, TVoiceDevices& devices, TAudioDeviceBusy& busy,
        TAudioWindowFactory& factory, TOptions options);
    ~TVoiceChat() override;
    TVoiceChat(const TVoiceChat&) = delete;
    TVoiceChat& operator=(const TVoiceChat&) = delete;

    // The peer datagram controller of the session (nullptr: none, no calls).
    void SetController(TVexaUDPController* controller);
    TVexaUDPController* Controller() const { return controller_; }

    void StartVoiceChat(const QString& jid);
    void IncomingVoiceRequest(
        TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts);
    void PeerStoppedAudio(const QString& from);
    void CloseVoiceChat();

    TAudioWindow* Window() const { return window_; }
    // Called by the window as it goes.
    void WindowGone(TAudioWindow* window);

    // TRelayWindows
    TRelayOwner* VoiceWindow(QString& peerJid) override;
    TRelayOwner* FindTaskOwnerWindow(const QString& guid, QString& peerJid) override
    {
        return FileWindows ? FileWindows->FindTaskOwnerWindow(guid, peerJid) : nullptr;
    }
    void AdoptRelaySession(TRelayOwner& owner, std::unique_ptr<TQeVTSSession> negotiation) override;
    void CloseAudio() override;
    // The file transfers' windows: relay requests of kind "file" go to them.
    TRelayWindows* FileWindows = nullptr;

private:
    bool Ready() const;
    TAudioWindow* OpenWindow();

    TSessionContext& context_;
    TVoiceDevices& devices_;
    TAudioDeviceBusy& busy_;
    TAudioWindowFactory& factory_;
    TOptions options_;
    TVexaUDPController* controller_ = nullptr;
    TAudioWindow* window_ = nullptr;
};

} // namespace rilo
