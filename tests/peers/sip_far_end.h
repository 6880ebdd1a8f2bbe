#pragma once

// The far end of SIP calls in tests: the SIP agent baresip with a configuration folder of its
// own, registered at a SIP registrar (a SipRegistrar's host), answering every call at once and sending a steady tone.
// The test learns what happens to it through its control socket (sip_far_end.py): calls that
// arrive, are answered and end, audio that arrives, and the DTMF digits it receives.
//
//     rilo::peers::SipFarEnd farEnd(registrar.Host(), {.user = "farend", .password = "pw"});
//     ... the agent under test dials farEnd.User() at the registrar ...
//     farEnd.WaitForEvent("CALL_ESTABLISHED");
//     EXPECT_EQ(farEnd.WaitForDtmf(2), "12");
//     farEnd.HangUp();

#include "loopback_lease.h"
#include "peer_process.h"
#include "script_channel.h"

#include <memory>
#include <string>

namespace rilo::peers {

struct SipFarEndOptions {
    std::string user = "farend";   // an account of the registrar
    std::string password {};
    bool autoAnswer = true;        // otherwise calls ring until answered with Answer()
    // false: the constructor waits for the registrar to refuse the account instead.
    bool expectRegistered = true;
    std::string program = "/usr/bin/baresip";
};

class SipFarEnd {
public:
    // Starts the agent and returns once it is registered at the registrar on that host, port
    // 5060 (or refused, see the options).
    SipFarEnd(const std::string& registrarHost, SipFarEndOptions options);
    ~SipFarEnd();
    SipFarEnd(const SipFarEnd&) = delete;
    SipFarEnd& operator=(const SipFarEnd&) = delete;

    const std::string& User() const { return options_.user; }

    // The agent's count-th event of the type (1 = first), waiting for it: CALL_INCOMING (only
    // without autoAnswer), CALL_RINGING, CALL_ESTABLISHED (peer: the other end's URI),
    // CALL_RTPESTAB (audio arrives), CALL_CLOSED (param: why), CALL_DTMF_START (param: the
    // digit), REGISTER_OK, ... Fails when the agent ends first.
    ScriptEvent WaitForEvent(const std::string& type, size_t count = 1);
    // How many events of the type came so far.
    size_t Count(const std::string& type) const;
    // Waits until count DTMF digits have arrived; all digits so far, in order.
    std::string WaitForDtmf(size_t count);

    // Commands, each applied when the call returns.
    void Dial(const std::string& uri);
    void Answer();
    void HangUp();

    std::string Log() const;

private:
    void Command(const std::string& line);

    SipFarEndOptions options_;
    LoopbackLease controlPort_;
    TempDir dir_;
    std::unique_ptr<PeerProcess> agent_;
    std::unique_ptr<PeerProcess> bridge_;
    std::unique_ptr<ScriptChannel> events_;
};

} // namespace rilo::peers
