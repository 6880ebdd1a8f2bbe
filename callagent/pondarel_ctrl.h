#pragma once

// The call-agent control: places, answers and ends SIP calls through its agent wrapper,
// registers the account, sends DTMF and reports every change of the call state through
// OnCallStateChange. It plays the incoming ring and the ringback tone on its timers and
// registers again every 1,800 s while registered.

#include "callagent/brenvar_api.h"
#include "callagent/sip_agent_wrapper.h"
#include "core/timer.h"

#include <QString>

#include <functional>
#include <memory>

namespace rilo::callagent {

// What the control is made with. The library's factory gives it the packaged SIP stack, Qt
// timers, the machine's sound devices and a message box; tests give it their fakes.
struct TBrenvarServices {
    TSipComponentFactory Components;
    TTimerSource Timers;
    TSoundCardNames SoundCards;
    // The stop-icon message box owned by the control: text and caption.
    std::function<void(const QString& text, const QString& caption)> ShowStopMessage;
    TSipAgentSettings Settings = DefaultSipAgentSettings();
};

// The caption naming the component, and the text of a component that cannot be made.
extern const char16_t kComponentCaption[];
extern const char16_t kComponentDamagedText[];

class CPondarelCtrl final : public IBrenvar {
public:
    // Timer ids, as the ticks name them.
    enum TTimerId : int {
        kTimerRingTimeout = 1, // 20 s: an incoming call nobody answers ends
        kTimerRingTone = 2, // 2 s: the incoming ring
        kTimerRingbackTimeout = 3, // 30 s: an outgoing call nobody answers ends
        kTimerRingbackTone = 4, // 3 s: the ringback tone
        kTimerReRegister = 6, // 1,800 s
    };
    inline static constexpr int kRingTimeoutMs = 20000;
    inline static constexpr int kRingToneMs = 2000;
    inline static constexpr int kRingbackTimeoutMs = 30000;
    inline static constexpr int kRingbackToneMs = 3000;

    explicit CPondarelCtrl(TBrenvarServices services);
    ~CPondarelCtrl();
    CPondarelCtrl(const CPondarelCtrl&) = delete;
    CPondarelCtrl& operator=(const CPondarelCtrl&) = delete;

    // IRiloUnknown: IID_IRiloUnknown and DIID__DBrenvar.
    TResult QueryInterface(const TGuid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IBrenvar
    int32_t get_nCallStatusCode() override;
    void put_nCallStatusCode(int32_t value) override;
    int16_t AudioTuning() override;
    int16_t InitComm() override;
    int16_t MakeCallTo(const char16_t* sCalleeName) override;
    int16_t SetProxyServer(const char16_t* sServerName) override;
    int16_t DropCall() override;
    int16_t SetUserId(const char16_t* sUserId, const char16_t* sUserPassword) override;
    char16_t* GetVersion() override;
    void SendDTMF(const char16_t* sDTMF) override;
    int32_t GetCallFailCode() override;
    int32_t AnswerCall() override;
    int16_t SetBandWidth(int16_t nBandValue) override;
    int16_t UnRegister() override;
    void Advise(IBrenvarEvents* sink) override;

    // Written through put_nCallStatusCode since the control was made.
    bool Modified() const { return modified_; }
    bool Initialised() const { return initialised_; }
    bool Registered() const { return registered_; }
    const CSipAgentWrapper& Agent() const { return agent_; }

    // The agent's report: a state and a tone request.
    void OnAgentState(int state, int toneRequest);
    void OnTimer(int id);

private:
    void StartTimer(int id, int intervalMs);
    void KillTimer(int id);
    void StartIncomingRing();
    void StartRingback();
    void StopIncomingRing();
    void StopRingback();
    void Fire(int32_t state);
    // The agent's component, made with the control as its state callback. Its events may free
    // the control: then the answer is kControlGone, and nothing of the control may be touched.
    TSipResult CreateComponent();
    // The component for a member that needs it: made again when it stopped since InitComm and,
    // when restoreRegistration, provisioned and registered again when the account was. Not 0
    // when it cannot be made (or kControlGone).
    TSipResult EnsureComponent(bool restoreRegistration = true);
    void ProvisionAndRegister();
    // DropCall's work: ends the call by the last call state.
    void EndCurrentCall();

    TBrenvarServices services_;
    TReferenceCount references_;
    CSipAgentWrapper agent_;
    IBrenvarEvents* sink_ = nullptr;
    int32_t nCallStatusCode_ = 0;
    bool initialised_ = false;
    bool registered_ = false;
    bool ringbackPending_ = true;
    int32_t callFailCode_ = 0;
    bool incomingRingActive_ = false;
    bool ringbackActive_ = false;
    bool reRegisterTimerActive_ = false;
    bool modified_ = false;
    // By timer id; made when first started.
    std::unique_ptr<TTimer> timers_[kTimerReRegister + 1];
    TLifeToken life_;
};

} // namespace rilo::callagent
