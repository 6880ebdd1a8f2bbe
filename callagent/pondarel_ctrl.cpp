/*
 * Carries the host's requests down to agent_ and turns the agent's reports into sink events, a
 * stored call status and tone timers. Tuning, calls and account changes pass through
 * EnsureComponent, which makes the component again if it has stopped; reports come back through
 * OnAgentState, which filters them, fires the sink and then starts or stops the ring timers.
 * InitComm has to succeed before calls, answers and DTMF work, while the account and server may be
 * set earlier. The sink may release the control inside an event, so CreateComponent and
 * OnAgentState watch life_ before touching members again.
 */
#include "callagent/pondarel_ctrl.h"

#include "platform/system_text.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace rilo::callagent {

const char16_t kComponentCaption[] = u"SIP Agent";
const char16_t kComponentDamagedText[] = u"程序运行环境已损坏，请重新安装 SIP 通话组件。";

namespace {

// A text of a caller, as the system code page holds it.
QString ArgumentText(const char16_t* text)
{
    return text ? RestrictToAnsi(QString::fromUtf16(text)) : QString();
}

// The answer of a creation in whose event the host freed the control.
constexpr TSipResult kControlGone = static_cast<TSipResult>(0x80004004);

int16_t Low16(TSipResult result)
{
    // Keeps the low half of the 32-bit code for the 16-bit members: kControlGone, 0x80004004,
    // comes out as 0x4004, or 16388. MakeCallTo stores the full code of CallUri in callFailCode_.
    return static_cast<int16_t>(static_cast<uint32_t>(result) & 0xFFFF);
}

// The component's code of a DTMF key: 0 to 9, "*" 10, "#" 11; -1 for anything else.
int DtmfCode(QChar key)
{
    if (key >= u'0' && key <= u'9')
        return key.unicode() - u'0';
    if (key == u'*')
        return 10;
    if (key == u'#')
        return 11;
    return -1;
}

} // namespace

CPondarelCtrl::CPondarelCtrl(TBrenvarServices services)
    : services_(std::move(services))
    , agent_(services_.Components, services_.SoundCards, services_.Settings)
{
}

CPondarelCtrl::~CPondarelCtrl()
{
    // The host is going: it hears nothing more.
    sink_ = nullptr;
    // The agent's own destructor shuts the component down but does not call Unregister, so an
    // account still registered is taken back here first.
    if (registered_) {
        EndCurrentCall();
        agent_.Unregister();
    }
}

TResult CPondarelCtrl::QueryInterface(const TGuid& iid, void** object)
{
    if (!object)
        return kPointer;
    if (!(iid == IID_IRiloUnknown) && !(iid == DIID__DBrenvar)) {
        *object = nullptr;
        return kNoInterface;
    }
    *object = static_cast<IBrenvar*>(this);
    AddRef();
    return kOk;
}

uint32_t CPondarelCtrl::AddRef()
{
    return references_.Increment();
}

uint32_t CPondarelCtrl::Release()
{
    const uint32_t count = references_.Decrement();
    if (count == 0)
        delete this;
    return count;
}

int32_t CPondarelCtrl::get_nCallStatusCode()
{
    return nCallStatusCode_;
}

void CPondarelCtrl::put_nCallStatusCode(int32_t value)
{
    nCallStatusCode_ = value;
    modified_ = true;
}

int16_t CPondarelCtrl::AudioTuning()
{
    if (!initialised_)
        return kBrenvarNotInitialised;
    if (EnsureComponent() != kSipOk)
        return kBrenvarFailed;
    agent_.StartAudioTuning();
    return kBrenvarOk;
}

int16_t CPondarelCtrl::InitComm()
{
    const TSipResult result = CreateComponent();
    // Checked before anything else: after kControlGone even services_ may not be read.
    if (result == kControlGone)
        return kBrenvarFailed;
    if (result != kSipOk) {
        if (services_.ShowStopMessage)
            services_.ShowStopMessage(
                QString::fromUtf16(kComponentDamagedText), QString::fromUtf16(kComponentCaption));
        return kBrenvarFailed;
    }
    initialised_ = true;
    return kBrenvarOk;
}

int16_t CPondarelCtrl::MakeCallTo(const char16_t* sCalleeName)
{
    if (!initialised_)
        return kBrenvarNotInitialised;
    EndCurrentCall();
    // Allows one start of the ringback for this call; OnAgentState clears it at the first tone
    // request 2, so repeated ringing reports start nothing.
    ringbackPending_ = true;
    const QString callee = ArgumentText(sCalleeName);
    if (const TSipResult result = EnsureComponent(); result != kSipOk) {
        if (result != kControlGone)
            OnAgentState(108, 0);
        return Low16(result);
    }
    const QString uri = QStringLiteral("sip:") + callee + u'@' + agent_.Server();
    if (const TSipResult result = agent_.CreateCallSession(); result != kSipOk) {
        OnAgentState(108, 0);
        return Low16(result);
    }
    const TSipResult result = agent_.CallUri(uri);
    // Stored before state 108 is fired, so a sink that asks GetCallFailCode in that event reads
    // this call's code. The return uses the local result because the event may free the control.
    callFailCode_ = result;
    if (result != kSipOk)
        OnAgentState(108, 0);
    return Low16(result);
}

int16_t CPondarelCtrl::SetProxyServer(const char16_t* sServerName)
{
    agent_.SetServer(ArgumentText(sServerName));
    return kBrenvarOk;
}

int16_t CPondarelCtrl::DropCall()
{
    if (!initialised_)
        return kBrenvarNotInitialised;
    EndCurrentCall();
    return kBrenvarOk;
}

void CPondarelCtrl::EndCurrentCall()
{
    // Works from the last state 0 to 9 that OnAgentState stored, or from the value the host wrote
    // through the property. A call in state 2 gets another end reason than one in state 8.
    switch (nCallStatusCode_) {
    case 2:
    case 3:
        agent_.EndCall(kEndDropRinging);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 101:
        agent_.EndCall(kEndHangUp);
        break;
    default:
        break;
    }
}

int16_t CPondarelCtrl::SetUserId(const char16_t* sUserId, const char16_t* sUserPassword)
{
    // No account registers without a password, and no built-in one stands in.
    const QString password = ArgumentText(sUserPassword);
    if (password.isEmpty())
        return kBrenvarNoPassword;
    agent_.SetAccount(ArgumentText(sUserId));
    agent_.SetPassword(password);
    if (initialised_) {
        // The argument is false because ProvisionAndRegister follows at once; with true, a new
        // component would be provisioned twice when an account was registered already.
        const TSipResult result = EnsureComponent(false);
        if (result == kControlGone)
            return kBrenvarFailed;
        if (result == kSipOk)
            ProvisionAndRegister();
    }
    if (!reRegisterTimerActive_) {
        StartTimer(kTimerReRegister, CSipAgentWrapper::kReRegistrationSeconds * 1000);
        reRegisterTimerActive_ = true;
    }
    registered_ = true;
    return kBrenvarOk;
}

void CPondarelCtrl::ProvisionAndRegister()
{
    // The order matters: Provision obtains the handle that Register passes on.
    agent_.Provision();
    agent_.Register();
}

char16_t* CPondarelCtrl::GetVersion()
{
    auto* copy = static_cast<char16_t*>(std::malloc(sizeof kBrenvarVersion));
    if (copy)
        std::memcpy(copy, kBrenvarVersion, sizeof kBrenvarVersion);
    return copy;
}

void CPondarelCtrl::SendDTMF(const char16_t* sDTMF)
{
    if (!initialised_)
        return;
    // One key per call: the first character.
    const QString keys = ArgumentText(sDTMF);
    // An empty text is caught before front(), which needs at least one character, and gets -1 like
    // an unknown key; -1 sends nothing. The text 12# sends code 1 alone.
    const int code = keys.isEmpty() ? -1 : DtmfCode(keys.front());
    if (code >= 0)
        agent_.SendDtmf(code);
}

int32_t CPondarelCtrl::GetCallFailCode()
{
    return callFailCode_;
}

int32_t CPondarelCtrl::AnswerCall()
{
    if (!initialised_)
        return kBrenvarNotInitialised;
    if (nCallStatusCode_ == 2)
        agent_.Answer();
    return kBrenvarOk;
}

int16_t CPondarelCtrl::SetBandWidth(int16_t nBandValue)
{
    if (initialised_ && EnsureComponent() == kControlGone)
        return kBrenvarFailed;
    return agent_.SetBandwidth(nBandValue != 0) == kSipOk ? kBrenvarOk : kBrenvarFailed;
}

int16_t CPondarelCtrl::UnRegister()
{
    if (registered_) {
        EndCurrentCall();
        agent_.Unregister();
        registered_ = false;
        // Nothing registers again until the next SetUserId.
        KillTimer(kTimerReRegister);
        reRegisterTimerActive_ = false;
    }
    return kBrenvarOk;
}

void CPondarelCtrl::Advise(IBrenvarEvents* sink)
{
    sink_ = sink;
}

TSipResult CPondarelCtrl::EnsureComponent(bool restoreRegistration)
{
    if (agent_.Created())
        return kSipOk;
    // A component that stopped took its registration handle with it, so a new one is provisioned
    // again, not only registered.
    if (const TSipResult result = CreateComponent(); result != kSipOk)
        return result;
    if (restoreRegistration && registered_)
        ProvisionAndRegister();
    return kSipOk;
}

TSipResult CPondarelCtrl::CreateComponent()
{
    // Taken before the agent runs, since creation reports state 0 from inside and the host may
    // drop its last reference there.
    const TLifeToken::TWatch watch = life_.Watch();
    const TSipResult result
        = agent_.CreateComponent([this](int state, int tone) { OnAgentState(state, tone); });
    return watch ? result : kControlGone;
}

void CPondarelCtrl::Fire(int32_t state)
{
    // The sink gets the address of this call's own copy, so a write through it changes nothing in
    // the control.
    if (sink_)
        sink_->OnCallStateChange(&state);
}

void CPondarelCtrl::OnAgentState(int state, int toneRequest)
{
    const TLifeToken::TWatch watch = life_.Watch();
    // States 0 to 9 are stored and fired; 101 to 109, 200 to 209 and 401 are fired only. For
    // ringing the agent reports 5 and then 101, so the status stays 5 while the sink hears both.
    // Second-leg states such as 22 are neither stored nor fired.
    if (state >= 0 && state <= 9) {
        nCallStatusCode_ = state;
        Fire(state);
    } else if ((state >= 101 && state <= 109) || (state >= 200 && state <= 209) || state == 401) {
        Fire(state);
    }
    if (!watch)
        return;
    switch (static_cast<int16_t>(toneRequest)) {
    case 1:
        StartIncomingRing();
        break;
    case 2:
        if (ringbackPending_) {
            StartRingback();
            ringbackPending_ = false;
        }
        break;
    case 3:
    case 4:
        StopRingback();
        StopIncomingRing();
        break;
    default:
        break;
    }
}

void CPondarelCtrl::StartIncomingRing()
{
    // A repeated request must not restart the 20 s timeout. The tone itself comes from the
    // kTimerRingTone ticks.
    if (incomingRingActive_)
        return;
    StartTimer(kTimerRingTimeout, kRingTimeoutMs);
    StartTimer(kTimerRingTone, kRingToneMs);
    incomingRingActive_ = true;
}

void CPondarelCtrl::StartRingback()
{
    if (ringbackActive_)
        return;
    StartTimer(kTimerRingbackTimeout, kRingbackTimeoutMs);
    StartTimer(kTimerRingbackTone, kRingbackToneMs);
    ringbackActive_ = true;
}

void CPondarelCtrl::StopIncomingRing()
{
    KillTimer(kTimerRingTone);
    KillTimer(kTimerRingTimeout);
    incomingRingActive_ = false;
}

void CPondarelCtrl::StopRingback()
{
    KillTimer(kTimerRingbackTone);
    KillTimer(kTimerRingbackTimeout);
    ringbackActive_ = false;
}

void CPondarelCtrl::StartTimer(int id, int intervalMs)
{
    std::unique_ptr<TTimer>& timer = timers_[id];
    if (!timer) {
        timer = MakeTimer(services_.Timers);
        timer->SetHandler([this, id] { OnTimer(id); });
    }
    timer->Start(intervalMs);
}

void CPondarelCtrl::KillTimer(int id)
{
    // Stops but keeps the timer, since OnTimer gets here from inside a timer's own handler, as at
    // kTimerRingTimeout.
    if (timers_[id])
        timers_[id]->Stop();
}

void CPondarelCtrl::OnTimer(int id)
{
    switch (id) {
    case kTimerRingTimeout:
        StopIncomingRing();
        agent_.EndCall(kEndNotAnswered);
        break;
    case kTimerRingTone:
        agent_.PlayTone(kToneRing);
        break;
    case kTimerRingbackTimeout:
        StopRingback();
        agent_.EndCall(kEndHangUp);
        break;
    case kTimerRingbackTone:
        agent_.PlayTone(kToneRingback);
        break;
    case kTimerReRegister:
        // Only an account that is still registered registers again.
        if (!initialised_ || !registered_)
            break;
        // A component made anew has no handle to register with, so EnsureComponent provisions and
        // registers it.
        if (agent_.Created())
            agent_.Register();
        else
            EnsureComponent();
        break;
    default:
        break;
    }
}

} // namespace rilo::callagent
