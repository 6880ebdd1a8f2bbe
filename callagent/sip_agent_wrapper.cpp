/*
 * Runs one SIP component and its current call, plus a second leg, and translates component events
 * into the control's numeric states. CreateComponent starts the component and advises this object
 * as its sink; Provision then yields the registration handle that Register, Unregister and
 * CreateCallSession pass on. Events come in through the On methods and go out through Report,
 * whose false answer means that the callback destroyed the wrapper and no member may be touched.
 * When the component stops, its state is cleared and it is kept aside until the next creation
 * makes a new one.
 */
#include "callagent/sip_agent_wrapper.h"

#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo::callagent {

namespace {

constexpr char kPlaceholderAccount[] = "anonymous";

bool IsSecondLeg(const std::shared_ptr<ISipCall>& call)
{
    return call && call->CallType() == kCallTypeSecondLeg;
}

// The control's code for the status of a call that ended.
int EndedCallState(TSipResult status)
{
    // An ordinary end, status 0, has no case and reads 109, as does a failure not listed; busy
    // reads 103.
    switch (status) {
    case kSipNetworkError:
        return 107;
    case kSipNotFound:
        return 102;
    case kSipProxyAuthRequired:
        return 105;
    case kSipRequestTimeout:
        return 104;
    case kSipBusyHere:
        return 103;
    default:
        return 109;
    }
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

TSipAgentSettings DefaultSipAgentSettings()
{
    return { QStringLiteral(RILO_CONFIG_SIP_PROXY_HOST), QString::fromLatin1(kPlaceholderAccount),
        QStringLiteral(RILO_CALLAGENT_PASSWORD) };
}

QString EscapeAttribute(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    // One pass over the input, so the ampersands written here are not escaped again: R&D becomes
    // R&amp;D.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            escaped += u"&amp;";
            break;
        case u'<':
            escaped += u"&lt;";
            break;
        case u'>':
            escaped += u"&gt;";
            break;
        case u'"':
            escaped += u"&quot;";
            break;
        case u'\'':
            escaped += u"&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

CSipAgentWrapper::CSipAgentWrapper(
    TSipComponentFactory factory, TSoundCardNames soundCards, TSipAgentSettings settings)
    : factory_(std::move(factory))
    , soundCards_(std::move(soundCards))
    , server_(std::move(settings.Server))
    , account_(std::move(settings.Account))
    , password_(std::move(settings.Password))
{
    RebuildUri();
}

CSipAgentWrapper::~CSipAgentWrapper()
{
    // Nothing of the component reaches a half-destroyed wrapper.
    life_.Expire();
    Stop();
}

TSipResult CSipAgentWrapper::CreateComponent(TAgentStateCallback callback)
{
    if (created_)
        return kSipOk;
    stateCallback_ = std::move(callback);
    stoppedComponent_.reset();
    component_ = factory_ ? factory_() : nullptr;
    if (!component_)
        return kSipClassNotAvailable;
    started_ = true;
    if (const TSipResult result = component_->Start(); result < 0) {
        component_.reset();
        started_ = false;
        return result;
    }
    component_->SetBandwidth(kWideBandwidth);
    // Only negative results count as failures. A component that has started must be shut down
    // before it is dropped.
    if (const TSipResult result = AdviseSink(); result < 0) {
        component_->ShutDown();
        component_.reset();
        started_ = false;
        return result;
    }
    // Set before the first report: a host that calls back from that event would otherwise make
    // EnsureComponent create a second component.
    created_ = true;
    // A destroyed wrapper still answers kSipOk; the control's CreateComponent finds out through
    // its own watch and returns kControlGone.
    if (!Report(0))
        return kSipOk;
    std::string note;
    if (component_ && component_->AudioCheck(note) == kSipNoAudioDevice && !Report(106))
        return kSipOk;
    SelectLastDevice(kWaveInput, soundCards_.Inputs);
    SelectLastDevice(kWaveOutput, soundCards_.Outputs);
    return kSipOk;
}

void CSipAgentWrapper::SelectLastDevice(int direction, const std::function<QStringList()>& names)
{
    // With one device the component's default is that device already.
    const QStringList devices = names ? names() : QStringList();
    // Of three devices the third is chosen, passed with index 2. A missing names function gives an
    // empty list and selects nothing.
    if (devices.size() >= 2 && component_)
        component_->SelectWaveDevice(direction, Utf8(devices.last()), static_cast<int>(devices.size() - 1));
}

TSipResult CSipAgentWrapper::AdviseSink()
{
    if (const TSipResult result = component_->SetEventMask(kSipEventMask); result < 0)
        return result;
    return component_->Advise(this);
}

void CSipAgentWrapper::UnadviseSink()
{
    if (component_)
        component_->Unadvise();
}

void CSipAgentWrapper::ReleaseAll()
{
    if (call_) {
        call_->End(kEndHangUp);
        call_.reset();
    }
    secondLeg_.reset();
    // The component may be calling out right now (it reports that it stopped): it goes at the
    // next creation or with the wrapper.
    stoppedComponent_ = std::move(component_);
}

TSipResult CSipAgentWrapper::Stop()
{
    // started_ holds only while component_ is set, so the pointer needs no test here.
    if (!started_)
        return kAgentNoComponent;
    component_->ShutDown();
    ReleaseAll();
    started_ = false;
    created_ = false;
    // The handle belonged to the component just dropped; 0 makes Unregister do nothing.
    registrationHandle_ = 0;
    return kSipOk;
}

void CSipAgentWrapper::SetAccount(const QString& account)
{
    account_ = account;
    RebuildUri();
}

void CSipAgentWrapper::SetPassword(const QString& password)
{
    password_ = password;
}

void CSipAgentWrapper::SetServer(const QString& server)
{
    server_ = server;
    RebuildUri();
}

void CSipAgentWrapper::RebuildUri()
{
    // Account 1001 gives sip:1001@ followed by the server. The component learns of a change only
    // at the next Provision.
    uri_ = QStringLiteral("sip:") + account_ + u'@' + server_;
}

QString CSipAgentWrapper::BuildProvisioningDocument() const
{
    const QString account = EscapeAttribute(account_);
    const QString password = EscapeAttribute(password_);
    const QString uri = EscapeAttribute(uri_);
    // The server's address and transport, once for the proxy and once for the registrar.
    const QString server = u"\n <sipsrv addr=\""_s + EscapeAttribute(server_) + u"\" \n protocol=\""_s
        + EscapeAttribute(protocol_) + u"\" \n auth=\"digest\""_s;
    // The server text stops inside its open sipsrv element, so each use adds its own role and
    // ending: the proxy encloses the session, the registrar closes itself. Inserted values are
    // escaped, or a quote in a password would end its attribute.
    return u" <provision"_s + u">"_s + u"\n<user account=\""_s + account + u"\" \n password=\""_s + password
        + u"\" \n uri=\""_s + uri + u"\" />"_s + server + u"\n role=\"proxy\">"_s
        + u"\n <session party=\"first\" type=\"pc2ph\" />"_s + u"\n </sipsrv>\n"_s + server
        + u"\n role=\"registrar\" />\n"_s + u"\n</provision>"_s;
}

TSipResult CSipAgentWrapper::Provision()
{
    if (!HasPassword())
        return kAgentNoPassword;
    document_ = BuildProvisioningDocument();
    if (!component_)
        return kSipFail;
    int32_t handle = 0;
    const TSipResult result = component_->Provision(Utf8(document_), handle);
    // Taken over whatever the result: a failure that writes no handle leaves 0, and the old one is
    // forgotten.
    registrationHandle_ = handle;
    return result;
}

TSipResult CSipAgentWrapper::Register()
{
    if (!HasPassword())
        return kAgentNoPassword;
    return component_ ? component_->Register(registrationHandle_) : kSipFail;
}

TSipResult CSipAgentWrapper::Unregister()
{
    if (!component_ || registrationHandle_ == 0)
        return kSipOk;
    return component_->Unregister(registrationHandle_);
}

TSipResult CSipAgentWrapper::CreateCallSession()
{
    call_.reset();
    if (!component_)
        return kSipFail;
    const TSipResult result = component_->CreateCall(registrationHandle_, call_);
    // kSipOk without a call is turned into kSipFail, so success here means that call_ is set for
    // CallUri.
    if (result != kSipOk || !call_) {
        call_.reset();
        return result != kSipOk ? result : kSipFail;
    }
    return kSipOk;
}

TSipResult CSipAgentWrapper::CallUri(const QString& uri)
{
    if (!call_)
        return kSipUnexpected;
    const TSipResult result = call_->Call(Utf8(uri), Utf8(uri));
    if (result < 0)
        call_.reset();
    return result;
}

void CSipAgentWrapper::EndLeg(std::shared_ptr<ISipCall>& leg, int reason)
{
    // After a successful End the leg is kept: OnCallEnded compares the ended call with it before
    // reporting the end. A failed End drops it at once.
    if (leg && leg->End(reason) < 0)
        leg.reset();
}

TSipResult CSipAgentWrapper::EndCall(int reason)
{
    EndLeg(call_, reason);
    EndLeg(secondLeg_, reason);
    return kSipOk;
}

TSipResult CSipAgentWrapper::Answer()
{
    if (!call_)
        return kSipUnexpected;
    const TSipResult result = call_->Answer();
    if (result < 0)
        call_.reset();
    return result;
}

void CSipAgentWrapper::PlayTone(int tone)
{
    if (component_)
        component_->PlayTone(tone, kToneOwnLength);
}

void CSipAgentWrapper::StartAudioTuning()
{
    if (component_)
        component_->StartAudioTuning();
}

void CSipAgentWrapper::SendDtmf(int code)
{
    if (component_)
        component_->SendDtmf(code);
}

TSipResult CSipAgentWrapper::SetBandwidth(bool wide)
{
    if (!component_)
        return kAgentNoComponent;
    component_->SetBandwidth(wide ? kWideBandwidth : kNarrowBandwidth);
    return kSipOk;
}

bool CSipAgentWrapper::Report(int state, int toneRequest)
{
    // Taken before the callback, which may destroy this object; the answer then comes from the
    // local watch, not from members.
    const TLifeToken::TWatch watch = life_.Watch();
    if (stateCallback_)
        stateCallback_(state, toneRequest);
    return watch.Alive();
}

void CSipAgentWrapper::OnComponentState(int state)
{
    if (state != kComponentStopped)
        return;
    if (!component_)
        return;
    // Unadvised first, so this object is no longer the sink while the component shuts down and
    // ReleaseAll ends the call. Nothing is reported; the control notices through Created() at its
    // next use.
    UnadviseSink();
    component_->ShutDown();
    ReleaseAll();
    // The component is gone: the next use makes a new one, which needs its own provisioning.
    started_ = false;
    created_ = false;
    registrationHandle_ = 0;
}

void CSipAgentWrapper::OnRegistration(int kind, TSipResult)
{
    // Kinds 3 and 5 both read as 204.
    static constexpr int kStates[] = { 201, 202, 203, 204, 205, 204, 207, 208, 209 };
    // The kind is the index: 2, registered, reads 203, and 6 reads 207. A kind outside 0 to 8 is
    // dropped.
    if (kind >= 0 && kind < static_cast<int>(std::size(kStates)))
        Report(kStates[kind]);
}

TSipResult CSipAgentWrapper::OnCall(const std::shared_ptr<ISipCall>& call, int kind, TSipResult status)
{
    const bool secondLeg = IsSecondLeg(call);
    switch (kind) {
    case kCallIdle:
        // State is stored before reporting, since after Report the object may be gone; 20 follows
        // only if it is not.
        callState_ = 0;
        secondLegState_ = 20;
        if (Report(0))
            Report(20);
        break;
    case kCallIncoming:
        if (!call)
            break;
        if (secondLeg) {
            secondLeg_ = call;
            secondLegState_ = 22;
            Report(22);
        } else if (call_) {
            // One call at a time: a second one is refused unseen.
            call->End(kEndRefuse);
        } else {
            call_ = call;
            callState_ = 2;
            // Tone request 1 starts the incoming ring in the control.
            Report(2, 1);
        }
        break;
    case kCallOutgoing:
        if (secondLeg) {
            secondLegState_ = 24;
            Report(24);
        } else {
            callState_ = 4;
            Report(4);
        }
        break;
    case kCallProgress:
        if (secondLeg) {
            secondLegState_ = 25;
            Report(25);
            break;
        }
        callState_ = 5;
        if (!Report(5))
            break;
        // Ringing sends 5 and then 101 with tone request 2, which asks for the ringback; a status
        // without a case sends 5 alone.
        switch (status) {
        case kSipRinging:
            Report(101, 2);
            break;
        case kSipNotFound:
            Report(102);
            break;
        case kSipBusyHere:
            Report(103);
            break;
        case kSipRequestTimeout:
            Report(104);
            break;
        default:
            break;
        }
        break;
    case kCallConnected:
        if (secondLeg) {
            secondLegState_ = 28;
            Report(28);
        } else {
            callState_ = 8;
            // Tone request 3 stops both rings.
            Report(8, 3);
        }
        break;
    case kCallEnded:
        OnCallEnded(call, status);
        break;
    case kCallEvent6:
    case kCallEvent7:
        Report(kind);
        break;
    default:
        return kSipUnexpected;
    }
    return kSipOk;
}

void CSipAgentWrapper::OnCallEnded(const std::shared_ptr<ISipCall>& call, TSipResult status)
{
    if (!call)
        return;
    // The busy end of the current call reports 103, then 9 with tone request 4 to stop the tones,
    // then 1. A call that is neither leg, such as a refused second caller, reports nothing.
    if (call == call_) {
        if (!Report(EndedCallState(status)))
            return;
        // Unless the control placed a new call meanwhile.
        if (call_ == call)
            call_.reset();
        callState_ = 9;
        if (!Report(9, 4) || !Report(1))
            return;
        // Only a connected second leg, state 28, is hung up along with the first.
        if (secondLeg_ && secondLegState_ == 28)
            EndLeg(secondLeg_, kEndHangUp);
    } else if (call == secondLeg_) {
        secondLeg_.reset();
        secondLegState_ = 29;
        if (Report(29))
            Report(21);
    }
}

void CSipAgentWrapper::OnMedia(int32_t, int32_t)
{
}

// Only flag 0 acts, and EndLeg ignores a missing second leg.
void CSipAgentWrapper::OnSecondLeg(int flag, const std::string&)
{
    // The second leg is dropped unless the first one is under way or talking.
    if (flag == 0 && callState_ != 5 && callState_ != 8)
        EndLeg(secondLeg_, kEndHangUp);
}

} // namespace rilo::callagent
