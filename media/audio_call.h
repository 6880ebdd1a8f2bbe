#pragma once

// The voice chat's call: placing and ringing, the "audio" offer over the peer UDP transport,
// the relay when no direct path is found, G.729A blocks of six frames between capture and
// playback, and the "audiostop" notice. The window (TfrmAudio) shows it through TAudioCallUi.

#include "core/life_token.h"
#include "core/listener_handle.h"
#include "media/audio_device_busy.h"
#include "media/audio_voice_block.h"
#include "media/qe_vts_session.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace rilo {

class TJabberSession;
class TVexaBaseUDPTask;
class TVexaUDPController;

// Capture and playback of the call (8 kHz 16-bit mono PCM in 160-byte buffers). The program
// uses the process-wide wave devices; tests give each party its own.
class TVoiceDevices {
public:
    virtual ~TVoiceDevices() = default;
    // Opens both devices; false (and both closed) when either fails. onCapture gets every
    // 160-byte buffer, onPlayed runs once per buffer played.
    virtual bool Open(int inDevice, int outDevice, std::function<void(const QByteArray&)> onCapture,
        std::function<void()> onPlayed)
        = 0;
    virtual void Close() = 0;
    virtual void Play(const QByteArray& pcm) = 0;
};

// The process-wide wave devices.
std::unique_ptr<TVoiceDevices> MakeWaveVoiceDevices();

// What the call shows and plays in its window.
class TAudioCallUi {
public:
    virtual ~TAudioCallUi() = default;
    virtual void ShowStatus(const QString& text) = 0;
    virtual void ShowButtons(bool pickup, const QString& pickupHint, bool hangup, const QString& hangupHint)
        = 0;
    // The text in the status label, and the close countdown started.
    virtual void ShowEndText(const QString& text) = 0;
    // The countdown back at 5 and stopped.
    virtual void ResetCountdown() = 0;
    virtual void ShowPeerName(const QString& name) = 0;
    virtual void ShowMuted(bool muted) = 0;
    virtual void Toast(const QString& text) = 0;
    // 2 called, 3 hang-up.
    virtual void PlayNotifySound(int kind) = 0;
    virtual void PlayCallSound() = 0;
    // Restores the main window and brings it to the front.
    virtual void BringMainWindowToFront() = 0;
};

// The call states.
enum TAudioCallState {
    acsIdle = 0,
    acsCalling = 1,
    acsCallerHungUp = 2,
    acsCallerConnected = 3,
    acsRefused = 4,
    acsCallerTalking = 7,
    acsPeerEndedCaller = 8,
    acsPeerOffline = 10,
    acsRinging = 11,
    acsPeerEndedCallee = 12,
    acsAnswering = 13,
    acsDeclined = 14,
    acsCalleeTalking = 17,
    acsCalleeHungUp = 18,
};

struct TAudioCallEnv {
    TJabberSession& Session;
    TVexaUDPController& Udp;
    TVoiceDevices& Devices;
    TAudioDeviceBusy& Busy;
    // The silence threshold of relay voice (0: nothing is dropped).
    std::function<int()> SilenceThreshold;
};

// The toast that refuses a call with a blocked contact (either way); empty when none is.
QString BlockedCallText(const TJabberSession& session, const QString& jid);

// At most 10 blocks wait for playback on the direct path.
inline constexpr int VoiceMaxQueuedBlocks = 10;

class TAudioCall : public TRelayOwner {
public:
    // Takes the busy flag for its life.
    TAudioCall(TAudioCallEnv env, TAudioCallUi& ui);
    ~TAudioCall() override;
    TAudioCall(const TAudioCall&) = delete;
    TAudioCall& operator=(const TAudioCall&) = delete;

    // A new outgoing call to the JID.
    void Place(const QString& jid);
    // An incoming offer: the task, the sender's JID, the offer's id and candidates.
    void Ring(TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts);
    // The peer ended the call ("audiostop" or gone offline).
    void PeerStoppedAudio(const QString& from);
    // The relay link closed or the peer sent "closeaudio".
    void RelayClosed();
    // The callee's relay negotiation, started by the peer's request.
    void AdoptRelay(std::unique_ptr<TQeVTSSession> negotiation);
    void AttachRelayLink(TVTSSession& link, const QString& kind) override;

    void btnPickupClick();
    void btnHangupClick();
    void btnSilenceClick();
    // The window closes: ends what runs and tells the peer.
    void FormCloseQuery();
    // The window has closed: the sound devices are free for others.
    void FormClose() { hold_.Release(); }

    // Whether a blocked contact refuses the call (and the toast shown).
    bool CheckBlockedContact(const QString& jid);

    int CallState() const { return state_; }
    bool IsCaller() const { return isCaller_; }
    bool Muted() const { return muted_; }
    bool VoiceCallActive() const { return voiceCallActive_; }
    bool RelayVoiceActive() const { return relayVoiceActive_; }
    bool HasRelay() const { return relay_ != nullptr; }
    // The relay link of the call; null before the relay was asked for.
    TVTSSession* RelayLink() const;
    bool HasTask() const;
    std::shared_ptr<TVexaBaseUDPTask> Task() const { return task_.lock(); }
    const QString& PeerJid() const { return peerJid_; }
    int QueuedBuffers() const { return queued_; }
    bool HoldsDevices() const { return hold_.Held(); }

    // A name of up to 5 characters, else its first 5 and "...".
    static QString ShortName(const QString& name);

private:
    void ChangeState(int state);
    void ResetCall();
    void SetPeerName(const QString& name);
    void WatchPeer();
    void StartAudio(bool caller);
    bool OpenDevices(std::function<void(const QByteArray&)> onCapture);
    void CloseDevices();
    void SendAudioOffer();
    void OfferAnswered(const QString& event, TXMLTag* tag);
    void CancelOffer();
    void SendAcceptance();
    void SendCalleeCandidates();
    void SendAudioStop();
    void EndAudio(bool notify);
    void ShowEndText(const QString& text);
    void Redial();
    bool PeerReachable() const;
    QString PeerPresenceJid() const;
    QString DisplayName() const;

    void TakeTask(TVexaBaseUDPTask& task);
    void FreeTask();
    void TaskStatus(TVexaBaseUDPTask& task);
    void TaskFailed(TVexaBaseUDPTask& task);
    void BlockReceived(const QByteArray& block);
    void Captured(const QByteArray& pcm, bool relay);
    void PlaybackDone();
    void Play(const QByteArray& frames, bool counted);

    void StartRelay();
    void RelayEvent(int code);
    void RelayStarted();
    void RelayMediaReceived(const QByteArray& payload);
    // Frees the relay negotiation once the event under way is handled.
    void DropRelay();

    TAudioCallEnv env_;
    TAudioCallUi& ui_;
    TAudioDeviceBusy::THold hold_;
    int state_ = -1;
    bool isCaller_ = false;
    bool muted_ = false;
    bool voiceCallActive_ = false;
    bool relayVoiceActive_ = false;
    bool devicesOpen_ = false;
    QString peerJid_;
    QString offerId_;
    QString callerRequestId_;
    QStringList callerHosts_;
    std::weak_ptr<TVexaBaseUDPTask> task_;
    std::unique_ptr<TQeVTSSession> relay_;
    QByteArray coded_;
    TVoiceBlockReader udpReader_;
    TVoiceBlockReader relayReader_;
    int queued_ = 0;
    TListenerHandle presenceListener_;
    TListenerHandle sessionListener_;
    TLifeToken life_;
};

} // namespace rilo
