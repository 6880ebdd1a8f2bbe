#pragma once

// The phone-call panel: places a telephone call through the call-agent control after the
// pre-call checks, the UDP probe and the authorisation grant, follows the control's call
// states with status lines, records and reports, and offers the in-call controls (keypad,
// volumes, hang-up, the call-limit countdown and its hot key).

#include "callagent/brenvar_api.h"
#include "core/listener_handle.h"
#include "core/timer.h"
#include "media/audio_device_busy.h"
#include "telephony/sip_auth_service.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;

namespace rilo {

class TImageButton;
class TImageList;
class TJabberSession;
class TRxSlider;
class TSipAuthController;
class TSniffer_VOIP;
class TVoipHotKey;

// The optional local SIP agent: gives a local SIP proxy address when UDP is blocked.
class TLocalAgent {
public:
    virtual ~TLocalAgent() = default;
    // 0 when the agent is available.
    virtual int Start(const QString& tunnelHost) = 0;
    virtual int GetHost(QString& host) = 0;
    virtual std::int16_t GetPort(std::int16_t& port) = 0;
    // Before the agent goes.
    virtual void Stop() = 0;
};
// Empty, or null from it: there is no local agent.
using TLocalAgentFactory = std::function<std::unique_ptr<TLocalAgent>()>;

// The panel's side of the authorisation service.
class TVoipAuthorizer {
public:
    // The request number ties each result to its request (see TSipAuthController).
    using TRequestEvent = std::function<void(const QString& ownId, const QString& calleeId, int request)>;
    using TResultEvent = std::function<void(int code, std::unique_ptr<TSipAuthInfo> grant, int request)>;

    virtual ~TVoipAuthorizer() = default;
    virtual void SetOnRequest(TRequestEvent event) = 0;
    virtual void SetOnResult(TResultEvent event) = 0;
    // 1, or -1 when no request could be made (LastError says why).
    virtual int Request(const QString& ownId, const QString& calleeId, const QString& userAgent) = 0;
    virtual QString LastError() const = 0;
};
std::unique_ptr<TVoipAuthorizer> MakeSipAuthorizer(std::unique_ptr<TSipAuthController> controller);

// The hosted call-agent control (a reference held by the panel).
using TBrenvarFactory = std::function<TComPtr<callagent::IBrenvar>()>;

// What the panel needs of the program; the program installs the real ones, tests their fakes.
struct TVoipServices {
    QString ProgramFolder;
    std::function<TJabberSession*()> Session;
    TBrenvarFactory Control;
    TLocalAgentFactory LocalAgent;
    // Null: no cipher key, no grants (the request fails with a clear message).
    std::function<std::unique_ptr<TVoipAuthorizer>()> Authorizer;
    TTimerSource Timers;
    // Milliseconds of a steady clock.
    std::function<qint64()> Tick;
    // True when UDP to the host's ports is blocked.
    std::function<bool(const QString& host)> UdpBlocked;
    std::function<bool()> HasSoundCard;
    std::function<void()> ShowNoSoundCardMessage;
    std::function<bool(const QString& path, qint64 bytes)> HasFreeDiskSpace;
    std::function<void(const QString& text)> Toast;
    // A toast whose click opens the voice-mail page for the callee.
    std::function<void(const QString& text, const QString& calleeJid)> VoiceMailToast;
    // The main window's centre pages.
    std::function<void(QWidget* form, const QString& pageName)> DockIntoPage;
    std::function<QString()> ActivePageName;
    // The recent-calls list and the call records.
    std::function<bool(const QString& name, const QString& phone, const QString& dtmf)> RecentCallExists;
    std::function<void(const QString& name, const QString& phone, const QString& dtmf, const QString& jid,
        bool isbook, bool iswebcard)>
        AddRecentCall;
    std::function<void(const QString& number, const QString& name, int kind)> AddCallRecord;
    // The media player: plays a wave file from the start; Close stops it.
    std::function<void(const QString& file)> PlaySound;
    std::function<void()> CloseSound;
    // The portrait manager: shows the contact's portrait in the image (the own JID names the
    // manager's account). Empty: the built-in default portrait stays.
    std::function<void(QLabel& image, const QString& ownJid, const QString& contactJid)> LoadContactPortrait;
    // The address the peer UDP controller's probe learned; empty when none.
    std::function<QString()> PublicIp;
    // GetImsDomain of an account id without resource; the SIP tunnel host.
    std::function<QString(const QString& accountId)> ImsDomain;
    std::function<QString()> SipTunnelServer;
    // Volumes: reads the wave-out level (0-255 high bytes) and the microphone's off the GUI
    // thread (the sound server's client may hang); done gets them on the GUI thread.
    std::function<void(std::function<void(int waveOut, int mic)> done)> ReadLevels;
    std::function<void(int)> SetWaveOutLevel;
    std::function<void(int)> SetMicLevel;
    // Registers the hot key Ctrl+Alt+End for the window; empty: the default (an X11 key grab
    // under X11, an application shortcut otherwise).
    std::function<std::unique_ptr<TVoipHotKey>(QWidget& window, std::function<void()> pressed)> HotKey;
};

inline constexpr char16_t kVoipUserAgent[] = u"Rilo 2.00.2405 Beta";

// A text as the control takes it; valid while the text lives unchanged.
inline const char16_t* BrenvarText(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

class TfrmVoip : public QWidget, private callagent::IBrenvarEvents {
public:
    // Throws std::runtime_error when the control cannot be made.
    explicit TfrmVoip(TVoipServices services, QWidget* parent = nullptr);
    ~TfrmVoip() override;

    // The call entry: checks, probe, authorisation request.
    void StartPhoneCall(const QString& number, const QString& dtmf, const QString& name, const QString& jid,
        bool isBook, bool isWebCard);

    // What the main window calls.
    void ResetCall();
    void btnCloseClick();
    bool IsTalking() const { return State == 8; }
    // Calling, ringing or talking: a call the control would have to drop.
    bool InCall() const { return State == 2 || State == 8 || State == 101; }
    void LoadSkin(const QString& folder);
    void LoadSkinFromPrefs();

    // The buttons.
    void btnHangupClick(bool bySender);
    void btnPickupClick();
    void btnPickupClickEx();
    // The hot key Ctrl+Alt+End.
    void HotKeyPressed();
    // Sends one keypad character ('0'..'9', '*', '#').
    void SendDtmfKey(QChar key);

    // The authorisation's events.
    void OnAuthRequest(const QString& ownId, const QString& calleeId, int request);
    void AuthResult(int code, std::unique_ptr<TSipAuthInfo> grant, int request);

    // A call-state event of the control.
    void sipCallStateChange(int state);

    // The panel's own operations.
    void ShowCallFailure(const QString& text);
    // No authorisation request could be made: the control's failure text, the reason logged.
    void ShowSetUpFailure(const QString& reason);
    QLabel* NextStatusLabel(const QString& text);
    void PrepareCallView();
    void SetKeypadEnabled(bool on);
    void SetKeypadVisible(bool on);
    void LoadVolumes();
    void ShowLevels(int waveOut, int mic);
    void WatchSession();
    void UnwatchSession();
    void LeaveVoipPage();
    void FeedCallRecord(int state);
    static QString ShortenCallName(const QString& text);
    // True (after its toast) when the callee is blocked either way.
    bool CheckCalleeBlocked(const QString& jid);

    // Controls.
    QLabel* imgBg;
    QLabel* imgTitleBkg;
    QLabel* labTitle;
    QLabel* labClose;
    std::array<QLabel*, 4> status {}; // status0..status3
    QLabel* labAudioStatus;
    QLabel* labMoney;
    QLabel* gifPhone;
    QLabel* gifDialing;
    QLabel* imgAuioFace;
    TImageButton* btnHangup;
    TImageButton* btnPickup;
    TImageButton* btnSilence;
    TImageButton* btnClose;
    QWidget* panAudioRegulate;
    TRxSlider* RxSlWaveOutSetVolume;
    TRxSlider* RxSlMicSetVolume;
    QWidget* panPhoneNumber;
    // imgNum0..imgNum9, imgNumC ('*'), imgNumJ ('#').
    std::array<TImageButton*, 12> imgNum {};
    QLineEdit* edtNumberFocus;
    std::unique_ptr<TTimer> Timer;
    std::unique_ptr<TTimer> TimerEnd;
    std::unique_ptr<TTimer> TimerAgent;

    // The call state (names as the panel's).
    QString SipUserName;
    qint64 LimitStartTick = 0;
    QString CallNumber, CallDtmf, CallName, CallJid;
    bool CallIsBook = false, CallIsWebCard = false;
    QString DialNumber;
    QString DtmfDigits;
    QString ExpectedCallee;
    // The authorisation request of the set-up in progress; 0 when none (after a hang-up).
    int ExpectedRequest = 0;
    QString CalleeJid;
    int State = -1;
    int StatusIndex = 0;
    QString CalleeId;
    QString CalleeName;
    QString HeldText;
    QLabel* CountdownLabel = nullptr;
    bool Registered = false;
    // A call set-up waits for the registration (between a grant and the call placed).
    bool CallPending = false;
    static constexpr int kSetUpLimitMs = 60000;
    bool SetUpTimerActive() const { return setUpTimer_->IsActive(); }
    QString PortraitJid;
    int LimitMinutes = 5;
    bool ThirtySecondMode = false;
    bool UdpBlocked = false;
    bool AgentAvailable = false;
    bool AgentRetryPending = false;
    QString AgentHost;
    std::int16_t AgentPort = 0;
    QString ProxyUri;
    bool HoldAfterVerify = false;
    bool OwnCall = false;
    QString SipUser, SipPassword;

    // Whether the panel holds the sound devices.
    bool HoldsAudioDevice() const { return audioHold_.Held(); }
    const TSniffer_VOIP* Sniffer() const { return sniffer_.get(); }
    callagent::IBrenvar* Agent() const { return agent_.Get(); }
    TVoipHotKey* HotKey() const { return hotKey_.get(); }
    // The sound the media player was given last; empty after it was closed.
    const QString& PlayerFile() const { return playerFile_; }
    // Digits of the grant still to send after the answer.
    const QString& DtmfQueue() const { return dtmfQueue_; }
    // The frame both animations show, and whether they run.
    int AnimationFrame() const { return animationFrame_; }
    bool AnimationsRunning() const { return animationTimer_->IsActive(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // IBrenvarEvents
    void OnCallStateChange(int32_t* p_dwNewCallState) override;

    void BuildView();
    void LayOut();
    void InitSip();
    void MakeLocalAgent();
    void Talking();
    void RegistrationFailed();
    void TimerTick();
    void TimerEndTick();
    void TimerAgentTick();
    void DtmfTick();
    void StopLimitCountdown();
    void DropCall();
    void ClearStatusLines();
    void HeldHangUp(QLabel* label);
    void VoiceMailToast(const QString& text);
    void PlayFile(const QString& file);
    void CloseMediaPlayer();
    void PlayEndSound();
    QString WaveFile(const QString& name) const;
    TJabberSession* Session() const;
    void KeyPressed(QChar key);
    void KeyReleased();
    void ApplyKeyRegions();
    void ReleaseAudioDevice();
    void StartAnimations();
    void StopAnimations();
    void ShowAnimationFrame();

    TVoipServices services_;
    TComPtr<callagent::IBrenvar> agent_;
    std::unique_ptr<TLocalAgent> localAgent_;
    std::unique_ptr<TVoipAuthorizer> authController_;
    std::unique_ptr<TSniffer_VOIP> sniffer_;
    std::unique_ptr<TVoipHotKey> hotKey_;
    TListenerHandle sessionListener_;
    TAudioDeviceBusy::THold audioHold_;
    std::unique_ptr<TImageList> ilsButtons_;
    std::unique_ptr<TImageList> ilsClose_;
    std::unique_ptr<TImageList> ilsKeys_;
    std::unique_ptr<TImageList> ilsKeysDown_;
    QImage backgroundImage_;
    QImage frameImage_;
    // The DTMF digits after the answer: a first wait, then one a second.
    std::unique_ptr<TTimer> dtmfTimer_;
    QString dtmfQueue_;
    // How long a set-up waits for the registration after its grant.
    std::unique_ptr<TTimer> setUpTimer_;
    TImageButton* PressedKey = nullptr;
    int PressedKeyImage = -1;
    QString playerFile_;
    // The frames of gifPhone and gifDialing: the built-in strips or the skin's animations.
    std::vector<QPixmap> phoneFrames_;
    std::vector<QPixmap> dialingFrames_;
    std::unique_ptr<TTimer> animationTimer_;
    int animationFrame_ = 0;
};

// The one panel of the process: made at start-up or by the first call.
TfrmVoip* VoipForm();
void SetVoipForm(TfrmVoip* form);

} // namespace rilo
