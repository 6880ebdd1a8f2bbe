#pragma once

// A scripted SIP component for the call-agent tests. A test owns one SimulatedSip: the
// components its factory makes record every call into its log, answer with the results the
// test sets, and deliver the events the test sends, as the component's own event loop would
// (outside any call into it). It outlives the components and the call legs it made.

#include "callagent/sip_component.h"
#include "support/call_log.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace rilo::test {

class SimulatedSip;

// One call leg; its calls go to the log of the SimulatedSip that made it, tagged with its id.
class SimulatedSipCall : public callagent::ISipCall {
public:
    SimulatedSipCall(SimulatedSip& sip, int id, int type)
        : sip_(sip)
        , id_(id)
        , type_(type)
    {
    }

    int Id() const { return id_; }
    int CallType() const override { return type_; }
    callagent::TSipResult Answer() override;
    callagent::TSipResult End(int reason) override;
    callagent::TSipResult Call(const std::string& uri, const std::string& displayUri) override;

private:
    SimulatedSip& sip_;
    int id_;
    int type_;
};

class SimulatedSip {
public:
    using TSipResult = callagent::TSipResult;

    // What the next calls answer.
    bool factoryFails = false;
    TSipResult startResult = callagent::kSipOk;
    TSipResult eventMaskResult = callagent::kSipOk;
    TSipResult adviseResult = callagent::kSipOk;
    TSipResult audioCheckResult = callagent::kSipOk;
    TSipResult provisionResult = callagent::kSipOk;
    TSipResult createCallResult = callagent::kSipOk;
    TSipResult callResult = callagent::kSipOk;
    TSipResult answerResult = callagent::kSipOk;
    TSipResult endResult = callagent::kSipOk;
    int32_t nextRegistrationHandle = 7;

    // Every call of the components and their legs, in order ("Start", "Provision <document>",
    // "Call <leg id> <uri> <display uri>", ...), and the components' ends ("Destroyed").
    CallLog calls;
    int componentsMade = 0;
    // The last leg CreateCall made.
    std::shared_ptr<SimulatedSipCall> lastCreatedCall;

    callagent::TSipComponentFactory Factory();

    // Whether a component is there and listens: events go nowhere otherwise.
    bool Listening() const { return sink_ != nullptr; }

    // ---- events, as the component delivers them; each false when nobody listens ----
    bool ComponentState(int state)
    {
        return Deliver([&](callagent::ISipComponentEvents& sink) { sink.OnComponentState(state); });
    }
    bool Stopped() { return ComponentState(callagent::kComponentStopped); }
    bool Registration(int kind, TSipResult code = callagent::kSipOk)
    {
        return Deliver([&](callagent::ISipComponentEvents& sink) { sink.OnRegistration(kind, code); });
    }
    bool CallEvent(const std::shared_ptr<callagent::ISipCall>& call, int kind, TSipResult status = 0)
    {
        return Deliver(
            [&](callagent::ISipComponentEvents& sink) { lastEventAnswer = sink.OnCall(call, kind, status); });
    }
    bool Media(int32_t first, int32_t second)
    {
        return Deliver([&](callagent::ISipComponentEvents& sink) { sink.OnMedia(first, second); });
    }
    bool SecondLegEvent(int flag, const std::string& text = {})
    {
        return Deliver([&](callagent::ISipComponentEvents& sink) { sink.OnSecondLeg(flag, text); });
    }
    // The sink's answer to the last call event.
    TSipResult lastEventAnswer = callagent::kSipOk;

    // A leg that arrives from outside (type kCallTypeSecondLeg for a second leg), not delivered
    // yet.
    std::shared_ptr<SimulatedSipCall> NewCall(int type = 0) { return MakeCall(type); }

    // ---- the sequences of a call ----
    // An incoming call rings: kind 1 with a new leg.
    std::shared_ptr<SimulatedSipCall> Incoming(int type = 0)
    {
        auto call = NewCall(type);
        CallEvent(call, callagent::kCallIncoming);
        return call;
    }
    // The placed call (the last CreateCall's leg) goes out and the far end rings.
    void OutgoingRings()
    {
        CallEvent(lastCreatedCall, callagent::kCallOutgoing);
        CallEvent(lastCreatedCall, callagent::kCallProgress, callagent::kSipRinging);
    }
    void Connected(const std::shared_ptr<callagent::ISipCall>& call)
    {
        CallEvent(call, callagent::kCallConnected);
    }
    void Ended(const std::shared_ptr<callagent::ISipCall>& call, TSipResult status = 0)
    {
        CallEvent(call, callagent::kCallEnded, status);
    }

private:
    friend class SimulatedSipComponent;
    friend class SimulatedSipCall;

    template <class TEvent> bool Deliver(TEvent event)
    {
        if (!sink_)
            return false;
        event(*sink_);
        return true;
    }
    std::shared_ptr<SimulatedSipCall> MakeCall(int type)
    {
        return std::make_shared<SimulatedSipCall>(*this, ++callsMade_, type);
    }

    callagent::ISipComponentEvents* sink_ = nullptr;
    int callsMade_ = 0;
};

inline QString SipArg(const std::string& text)
{
    return QString::fromStdString(text);
}

inline callagent::TSipResult SimulatedSipCall::Answer()
{
    sip_.calls.Add(QStringLiteral("Answer"), { QString::number(id_) });
    return sip_.answerResult;
}

inline callagent::TSipResult SimulatedSipCall::End(int reason)
{
    sip_.calls.Add(QStringLiteral("End"), { QString::number(id_), QString::number(reason) });
    return sip_.endResult;
}

inline callagent::TSipResult SimulatedSipCall::Call(const std::string& uri, const std::string& displayUri)
{
    sip_.calls.Add(QStringLiteral("Call"), { QString::number(id_), SipArg(uri), SipArg(displayUri) });
    return sip_.callResult;
}

class SimulatedSipComponent : public callagent::ISipComponent {
public:
    using TSipResult = callagent::TSipResult;

    explicit SimulatedSipComponent(SimulatedSip& sip)
        : sip_(sip)
    {
    }
    ~SimulatedSipComponent() override
    {
        Unadvise();
        Record("Destroyed");
    }

    TSipResult Start() override { return Record("Start", {}, sip_.startResult); }
    void ShutDown() override
    {
        Record("ShutDown");
        Unadvise();
    }
    TSipResult SetEventMask(uint32_t mask) override
    {
        return Record("SetEventMask", { QString::number(mask, 16) }, sip_.eventMaskResult);
    }
    TSipResult Advise(callagent::ISipComponentEvents* sink) override
    {
        Record("Advise");
        if (sip_.adviseResult >= 0) {
            sink_ = sink;
            sip_.sink_ = sink;
        }
        return sip_.adviseResult;
    }
    void Unadvise() override
    {
        // Only the live component's sink goes.
        if (sink_ && sip_.sink_ == sink_)
            sip_.sink_ = nullptr;
        sink_ = nullptr;
    }
    TSipResult CreateCall(int32_t registrationHandle, std::shared_ptr<callagent::ISipCall>& call) override
    {
        auto made = sip_.MakeCall(0);
        Record("CreateCall", { QString::number(registrationHandle), QString::number(made->Id()) });
        if (sip_.createCallResult != callagent::kSipOk)
            return sip_.createCallResult;
        sip_.lastCreatedCall = made;
        call = made;
        return callagent::kSipOk;
    }
    TSipResult SelectWaveDevice(int direction, const std::string& deviceName, int deviceIndex) override
    {
        return Record("SelectWaveDevice",
            { QString::number(direction), SipArg(deviceName), QString::number(deviceIndex) });
    }
    TSipResult AudioCheck(std::string& text) override
    {
        text = "checked";
        return Record("AudioCheck", {}, sip_.audioCheckResult);
    }
    TSipResult SetBandwidth(int bitsPerSecond) override
    {
        return Record("SetBandwidth", { QString::number(bitsPerSecond) });
    }
    TSipResult PlayTone(int tone, int durationMs) override
    {
        return Record("PlayTone", { QString::number(tone), QString::number(durationMs) });
    }
    TSipResult SendDtmf(int code) override { return Record("SendDtmf", { QString::number(code) }); }
    TSipResult StartAudioTuning() override { return Record("StartAudioTuning"); }
    TSipResult Provision(const std::string& document, int32_t& registrationHandle) override
    {
        Record("Provision", { SipArg(document) });
        if (sip_.provisionResult == callagent::kSipOk)
            registrationHandle = sip_.nextRegistrationHandle;
        return sip_.provisionResult;
    }
    TSipResult Register(int32_t registrationHandle) override
    {
        return Record("Register", { QString::number(registrationHandle) });
    }
    TSipResult Unregister(int32_t registrationHandle) override
    {
        return Record("Unregister", { QString::number(registrationHandle) });
    }

private:
    TSipResult Record(const char* name, const QStringList& args = {}, TSipResult result = callagent::kSipOk)
    {
        sip_.calls.Add(QString::fromLatin1(name), args);
        return result;
    }

    SimulatedSip& sip_;
    callagent::ISipComponentEvents* sink_ = nullptr;
};

inline callagent::TSipComponentFactory SimulatedSip::Factory()
{
    return [this]() -> std::unique_ptr<callagent::ISipComponent> {
        calls.Add(QStringLiteral("Create"));
        if (factoryFails)
            return nullptr;
        ++componentsMade;
        return std::make_unique<SimulatedSipComponent>(*this);
    };
}

} // namespace rilo::test
