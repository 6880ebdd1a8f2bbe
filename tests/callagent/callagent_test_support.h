#pragma once

// What the call-agent tests share: the wrapper or control on a simulated component, with the
// states they report.

#include "callagent/pondarel_ctrl.h"
#include "callagent/sip_agent_wrapper.h"
#include "support/manual_clock.h"
#include "support/simulated_sip_component.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace rilo::test {

// A report of the wrapper: a state and a tone request.
using AgentReport = std::pair<int, int>;

inline callagent::TSipAgentSettings TestSettings()
{
    return { QStringLiteral("127.0.0.25"), QStringLiteral("anonymous"), QString() };
}

// The host's side of the control's event.
class RecordingBrenvarEvents : public callagent::IBrenvarEvents {
public:
    void OnCallStateChange(int32_t* p_dwNewCallState) override
    {
        states.push_back(*p_dwNewCallState);
        if (onState)
            onState(*p_dwNewCallState);
    }

    std::vector<int32_t> states;
    std::function<void(int32_t)> onState;
};

// The control on a simulated component and simulated time, its event recorded.
struct ControlFixture {
    explicit ControlFixture(callagent::TSipAgentSettings settings = TestSettings())
    {
        callagent::TBrenvarServices services;
        services.Components = sip.Factory();
        services.Timers = clock.Source();
        services.SoundCards.Inputs = [this] { return inputs; };
        services.SoundCards.Outputs = [this] { return outputs; };
        services.ShowStopMessage = [this](const QString& text, const QString& caption) {
            messages.Add(QStringLiteral("Message"), { text, caption });
        };
        services.Settings = std::move(settings);
        control = std::make_unique<callagent::CPondarelCtrl>(std::move(services));
        control->Advise(&events);
    }

    // InitComm that succeeds, with the log and the events cleared afterwards.
    void Initialise()
    {
        ASSERT_EQ(control->InitComm(), callagent::kBrenvarOk);
        sip.calls.Clear();
        events.states.clear();
    }
    // An initialised control with a registered account.
    void InitialiseAndRegister()
    {
        Initialise();
        ASSERT_EQ(control->SetUserId(u"123", u"secret"), callagent::kBrenvarOk);
        sip.Registration(callagent::kRegistrationRegistered);
        sip.calls.Clear();
        events.states.clear();
    }
    // A placed call that rings at the far end, with the log and the events cleared.
    std::shared_ptr<SimulatedSipCall> PlaceRingingCall()
    {
        control->MakeCallTo(u"8613900000000");
        auto call = sip.lastCreatedCall;
        sip.OutgoingRings();
        sip.calls.Clear();
        events.states.clear();
        return call;
    }
    // A placed call the far end answered at once, with the log cleared.
    std::shared_ptr<SimulatedSipCall> PlaceConnectedCall()
    {
        control->MakeCallTo(u"5");
        auto call = sip.lastCreatedCall;
        sip.Connected(call);
        sip.calls.Clear();
        return call;
    }

    SimulatedSip sip;
    ManualClock clock;
    QStringList inputs;
    QStringList outputs;
    CallLog messages;
    RecordingBrenvarEvents events;
    std::unique_ptr<callagent::CPondarelCtrl> control;
};

} // namespace rilo::test
