#pragma once

// The SIP user agent the call-agent control drives. The agent wrapper creates one component,
// starts it, hands it a provisioning document, registers the account and places, answers and
// ends calls; the component reports what happens through an event sink. Two components sit
// behind this interface: the one over the packaged SIP stack that the shipped control uses,
// and a scripted one for tests.
//
// Threads: every method is called on the GUI thread, and the component calls its sink on the
// GUI thread only, from its own turn of the event loop (a timer that drives the stack), never
// from inside one of its own methods: what the stack reports during a call into the component
// is queued and delivered afterwards. After Unadvise, ShutDown or destruction the sink is not
// called any more.
//
// Results are the component's 32-bit codes: 0 (or any non-negative value) succeeds, negative
// values fail. A SIP response is facility 0xEF with the SIP status in the low 16 bits and the
// failure bit set for final failures.

#include "core/timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rilo::callagent {

using TSipResult = int32_t;

inline constexpr TSipResult kSipOk = 0;
inline constexpr TSipResult kSipFail = static_cast<TSipResult>(0x80004005);
inline constexpr TSipResult kSipUnexpected = static_cast<TSipResult>(0x8000FFFF);
inline constexpr TSipResult kSipClassNotAvailable = static_cast<TSipResult>(0x80040111);

// Status codes of call events.
inline constexpr TSipResult kSipRinging = 0x00EF00B4; // 180
inline constexpr TSipResult kSipNotFound = static_cast<TSipResult>(0x80EF0194); // 404
inline constexpr TSipResult kSipProxyAuthRequired = static_cast<TSipResult>(0x80EF0197); // 407
inline constexpr TSipResult kSipRequestTimeout = static_cast<TSipResult>(0x80EF0198); // 408
inline constexpr TSipResult kSipBusyHere = static_cast<TSipResult>(0x80EF01E6); // 486
inline constexpr TSipResult kSipNetworkError = static_cast<TSipResult>(0x80EE000C);
// AudioCheck's answer when no usable audio device exists.
inline constexpr TSipResult kSipNoAudioDevice = static_cast<TSipResult>(0x80EE002D);

// Event types; SetEventMask takes one bit per type.
enum TSipEventType : int {
    kEventComponentState = 0,
    kEventRegistration = 1,
    kEventCall = 2,
    kEventMedia = 3,
    kEventSecondLeg = 7,
};
inline constexpr uint32_t kSipEventMask = 0x8F; // types 0, 1, 2, 3 and 7

// Component states of OnComponentState.
inline constexpr int kComponentStopped = 3;

// Registration kinds of OnRegistration: 0 to 8; 2 means registered. Which kind stands for
// what beyond that is the component's; the control passes each on as 201 + kind.
inline constexpr int kRegistrationRegistered = 2;

// Call-event kinds of OnCall.
enum TSipCallEventKind : int {
    kCallIdle = 0,
    kCallIncoming = 1, // the call object is the arriving call
    kCallOutgoing = 2, // an outgoing call is under way
    kCallProgress = 3, // status: a provisional or final SIP response (kSipRinging, kSipNotFound, ...)
    kCallConnected = 4,
    kCallEnded = 5, // status: why (0 for an ordinary end, a SIP failure, kSipNetworkError)
    kCallEvent6 = 6,
    kCallEvent7 = 7,
};

// The call type of a second leg (CallType).
inline constexpr int kCallTypeSecondLeg = 3;

// Wave device directions of SelectWaveDevice.
inline constexpr int kWaveOutput = 0;
inline constexpr int kWaveInput = 1;

// End reasons of ISipCall::End.
inline constexpr int kEndHangUp = 0; // ordinary hang-up, ringback limit, second leg
inline constexpr int kEndRefuse = 2; // refusing an incoming call
inline constexpr int kEndDropRinging = 3; // the user drops a call that rings in
inline constexpr int kEndNotAnswered = 4; // incoming call not answered in time

// Tones of PlayTone.
inline constexpr int kToneRing = 0; // incoming call
inline constexpr int kToneRingback = 2; // the far end rings
// PlayTone's duration: the tone's own length.
inline constexpr int kToneOwnLength = -1;

// One call leg. The component keeps the leg while it runs; holders drop their reference when
// they are done with it (dropping it does not end the call). The same leg is delivered as the
// same object in every event about it. A leg may outlive its component: its methods then fail.
class ISipCall {
public:
    virtual ~ISipCall() = default;
    // kCallTypeSecondLeg marks a second leg; anything else is an ordinary call.
    virtual int CallType() const = 0;
    virtual TSipResult Answer() = 0;
    virtual TSipResult End(int reason) = 0;
    // Places the call made by CreateCall: the target URI and the URI shown as the callee.
    virtual TSipResult Call(const std::string& uri, const std::string& displayUri) = 0;
};

// What the component reports, on the GUI thread (see above).
class ISipComponentEvents {
public:
    // state: kComponentStopped when the component stopped by itself or after ShutDown.
    virtual void OnComponentState(int state) = 0;
    // kind 0 to 8; code: the component's result of the registration step.
    virtual void OnRegistration(int kind, TSipResult code) = 0;
    // call: the leg the event is about (may be null for kCallIdle, kCallEvent6, kCallEvent7);
    // status: see TSipCallEventKind. The answer goes back to the component (kSipUnexpected
    // for a kind the sink does not know).
    virtual TSipResult OnCall(const std::shared_ptr<ISipCall>& call, int kind, TSipResult status) = 0;
    // Two values of a media event, not used by the control.
    virtual void OnMedia(int32_t first, int32_t second) = 0;
    // flag 0 asks to drop a second leg; text: the component's note.
    virtual void OnSecondLeg(int flag, const std::string& text) = 0;

protected:
    ~ISipComponentEvents() = default;
};

class ISipComponent {
public:
    virtual ~ISipComponent() = default;

    virtual TSipResult Start() = 0;
    // Stops the stack; the component may report kComponentStopped afterwards.
    virtual void ShutDown() = 0;
    // One bit per TSipEventType; the control asks for kSipEventMask.
    virtual TSipResult SetEventMask(uint32_t mask) = 0;
    // One sink at a time; the sink outlives its advice.
    virtual TSipResult Advise(ISipComponentEvents* sink) = 0;
    virtual void Unadvise() = 0;

    // A new outgoing leg for the account of that registration handle, not placed yet.
    virtual TSipResult CreateCall(int32_t registrationHandle, std::shared_ptr<ISipCall>& call) = 0;
    // direction kWaveInput or kWaveOutput; the device by its name and index.
    virtual TSipResult SelectWaveDevice(int direction, const std::string& deviceName, int deviceIndex) = 0;
    // kSipNoAudioDevice when no usable audio device exists; text: a note of the component.
    virtual TSipResult AudioCheck(std::string& text) = 0;
    virtual TSipResult SetBandwidth(int bitsPerSecond) = 0;
    virtual TSipResult PlayTone(int tone, int durationMs) = 0;
    // code 0 to 9 for the digits, 10 for "*", 11 for "#".
    virtual TSipResult SendDtmf(int code) = 0;
    virtual TSipResult StartAudioTuning() = 0;

    // The provisioning document (UTF-8 XML) sets the account, the proxy and the registrar; the
    // handle names that account in Register, Unregister and CreateCall.
    virtual TSipResult Provision(const std::string& document, int32_t& registrationHandle) = 0;
    virtual TSipResult Register(int32_t registrationHandle) = 0;
    virtual TSipResult Unregister(int32_t registrationHandle) = 0;
};

// How the agent wrapper gets its component: null when the component cannot be made.
using TSipComponentFactory = std::function<std::unique_ptr<ISipComponent>()>;

// The component the shipped control creates, over the packaged SIP stack; its timers (the one
// that drives the stack on the GUI thread) come from the source. Null when the stack cannot
// be set up. Defined by the target rilo_callagent_linphone (linphone_component.cmake), which the
// library "Rilo/Dlls/SipStack.so" exports.
std::unique_ptr<ISipComponent> MakeLinphoneSipComponent(const TTimerSource& timers);

} // namespace rilo::callagent
