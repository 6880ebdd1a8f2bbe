// The call-agent control on the real SIP component, against a real registrar with digest
// authentication and a real far end on loopback: registration, calls and their ends, DTMF.

#include "callagent/pondarel_ctrl.h"
#include "sip_far_end.h"
#include "real_component_accounts.h"
#include "sip_registrar.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace rilo::callagent {
namespace {

// The password holds what would break the provisioning document unescaped.
peers::SipRegistrarOptions RegistrarOptions()
{
    peers::SipRegistrarOptions options;
    options.accounts = { kUser, kFarEndAccount };
    // Each number here is answered with the status of the same digits. The failing-call test dials
    // these, and 5555, which is neither listed here nor an account, so the registrar has nobody to
    // send it to.
    options.fixedAnswers = { { "486", 486 }, { "404", 404 }, { "408", 408 }, { "407", 407 } };
    return options;
}

peers::SipFarEndOptions FarEndOptions(bool autoAnswer)
{
    peers::SipFarEndOptions options;
    options.user = kFarEndAccount.user;
    options.password = kFarEndAccount.password;
    options.autoAnswer = autoAnswer;
    return options;
}

// Callers pass c_str() of the returned temporary, which lives only until the end of the full
// expression. Keep the conversion inside the control's call; a pointer saved for a later statement
// would dangle.
std::u16string Utf16(const std::string& text)
{
    return QString::fromStdString(text).toStdU16String();
}

class RecordingEvents : public IBrenvarEvents {
public:
    // The state is copied out of the pointer during the callback. The list is only appended to, so
    // its size at one moment is a lasting mark for everything reported later.
    void OnCallStateChange(int32_t* p_dwNewCallState) override { states.push_back(*p_dwNewCallState); }
    std::vector<int32_t> states;
};

std::string Text(const std::vector<int32_t>& states)
{
    std::string text;
    for (int32_t state : states)
        text += " " + std::to_string(state);
    return text;
}

// The control made as the library makes it, on the real component and Qt timers, with the
// registrar's host as its server.
class RealComponentTest : public ::testing::Test {
protected:
    explicit RealComponentTest(bool autoAnswer = true)
        : registrar(RegistrarOptions())
        , farEnd(registrar.Host(), FarEndOptions(autoAnswer))
    {
        test::EnsureApplication();
        TBrenvarServices services;
        services.Components = [] { return MakeLinphoneSipComponent({}); };
        // With no devices on either side there is nothing to choose between, so these tests do not
        // depend on the sound cards of the machine.
        services.SoundCards.Inputs = [] { return QStringList(); };
        services.SoundCards.Outputs = [] { return QStringList(); };
        // Stop messages are collected instead of shown, and InitialiseAndRegister prints them when
        // InitComm fails.
        services.ShowStopMessage = [this](const QString& text, const QString&) { messages << text; };
        services.Settings
            = { QString::fromStdString(registrar.Host()), QStringLiteral("anonymous"), QString() };
        control = std::make_unique<CPondarelCtrl>(std::move(services));
        // Advising comes before InitComm because state 0 is reported during InitComm; a sink added
        // afterwards would miss it.
        control->Advise(&events);
    }

    // Pumps the GUI thread until the condition holds; fails the test with what happened when
    // it never does.
    void PumpUntil(const std::function<bool()>& done, const std::string& what)
    {
        // ASSERT_TRUE returns from this helper only, so after a timeout the calling test runs on
        // and may fail further checks. The first failure in the output is the one to read.
        ASSERT_TRUE(test::PumpUntil(done))
            << "never: " << what << "\nstates:" << Text(events.states) << "\nregistrar:\n"
            << registrar.Log() << "\nfar end:\n"
            << farEnd.Log();
    }
    // The search covers what is already recorded from index since on, so a state reported before
    // the wait still counts. Without a mark, a state left from an earlier step satisfies the wait
    // at once: after registration, WaitForState(203) no longer waits for anything.
    void WaitForState(int32_t state, size_t since = 0)
    {
        PumpUntil(
            [&] {
                return std::find(events.states.begin() + since, events.states.end(), state)
                    != events.states.end();
            },
            "state " + std::to_string(state));
    }
    // The count is a total for the far end's whole life, not since the last wait. To wait for a
    // further event of a type, pass the earlier count plus one.
    void WaitForFarEnd(const std::string& type, size_t count = 1)
    {
        PumpUntil([&] { return farEnd.Count(type) >= count; }, "the far end's " + type);
    }
    std::vector<int32_t> StatesSince(size_t mark) const
    {
        return { events.states.begin() + static_cast<std::ptrdiff_t>(mark), events.states.end() };
    }

    void InitialiseAndRegister()
    {
        ASSERT_EQ(control->InitComm(), kBrenvarOk) << messages.join(QStringLiteral("; ")).toStdString();
        ASSERT_EQ(control->SetUserId(Utf16(kUser.user).c_str(), Utf16(kUser.password).c_str()), kBrenvarOk);
        WaitForState(203);
    }
    // A call to the far end, connected; the mark of the states after it.
    size_t Connect()
    {
        // The mark is taken before dialling, since states may be reported while MakeCallTo is
        // still running.
        const size_t mark = events.states.size();
        // EXPECT_EQ is used because the ASSERT macros need a function returning void, and this one
        // returns the mark.
        EXPECT_EQ(control->MakeCallTo(Utf16(farEnd.User()).c_str()), kBrenvarOk);
        WaitForState(8, mark);
        // State 8 is only the caller's view. Waiting for the far end as well means that a hang-up
        // or digit that follows meets a call both ends hold as established.
        WaitForFarEnd("CALL_ESTABLISHED");
        return events.states.size();
    }

    // The order of these members matters. The far end is built from the registrar's host, so the
    // registrar comes first; the control comes last, so it is destroyed first, while the events
    // and messages it refers to still exist.
    peers::SipRegistrar registrar;
    peers::SipFarEnd farEnd;
    QStringList messages;
    RecordingEvents events;
    std::unique_ptr<CPondarelCtrl> control;
};

TEST_F(RealComponentTest, RegistersWithTheRightPasswordAndGoesOffOnUnRegister)
{
    ASSERT_EQ(control->InitComm(), kBrenvarOk);
    // Started; no sound card on the test machine.
    EXPECT_EQ(events.states.front(), 0);
    const size_t mark = events.states.size();
    ASSERT_EQ(control->SetUserId(Utf16(kUser.user).c_str(), Utf16(kUser.password).c_str()), kBrenvarOk);
    WaitForState(203, mark);
    const std::vector<int32_t> registering = StatesSince(mark);
    EXPECT_EQ(registering.front(), 202) << Text(registering);
    // Digest authentication starts with a challenge to the client. That challenge must not surface
    // as 204, the state a refused password gives.
    EXPECT_EQ(std::count(registering.begin(), registering.end(), 204), 0) << Text(registering);

    const size_t before = events.states.size();
    EXPECT_EQ(control->UnRegister(), kBrenvarOk);
    WaitForState(205, before);
    EXPECT_EQ(StatesSince(before), (std::vector<int32_t> {205}));
}

TEST_F(RealComponentTest, AWrongPasswordIsRefusedByTheRegistrar)
{
    ASSERT_EQ(control->InitComm(), kBrenvarOk);
    // Only the last letter differs from the right password, and the characters that need escaping
    // are the same, so the refusal comes from the password and not from a damaged document.
    ASSERT_EQ(control->SetUserId(Utf16(kUser.user).c_str(), u"pa\"ss<&'w>rX"), kBrenvarOk);
    WaitForState(204);
    EXPECT_EQ(std::count(events.states.begin(), events.states.end(), 203), 0) << Text(events.states);
}

TEST_F(RealComponentTest, CallsTheFarEndWhichAnswersAndHearsUs)
{
    InitialiseAndRegister();
    const size_t mark = events.states.size();
    ASSERT_EQ(control->MakeCallTo(Utf16(farEnd.User()).c_str()), kBrenvarOk);
    EXPECT_EQ(control->GetCallFailCode(), 0);
    WaitForState(8, mark);
    const std::vector<int32_t> calling = StatesSince(mark);
    // Only the first and last states are fixed. Progress states such as 5 may come between 4 and
    // 8, depending on what the far end sends before it answers.
    EXPECT_EQ(calling.front(), 4) << Text(calling);
    EXPECT_EQ(calling.back(), 8) << Text(calling);
    EXPECT_EQ(control->get_nCallStatusCode(), 8);

    WaitForFarEnd("CALL_ESTABLISHED");
    // The peer is the account given to SetUserId, which shows that the call no longer carries the
    // anonymous account from the settings.
    EXPECT_EQ(farEnd.WaitForEvent("CALL_ESTABLISHED")["peer"], registrar.Uri(kUser.user));
    // Our audio arrives at the far end.
    WaitForFarEnd("CALL_RTPESTAB");
}

TEST_F(RealComponentTest, HangingUpEndsTheCallAtTheFarEnd)
{
    InitialiseAndRegister();
    const size_t mark = Connect();
    EXPECT_EQ(control->DropCall(), kBrenvarOk);
    WaitForState(1, mark);
    // State 1 comes last, so waiting for it makes the list complete: 109 for an end without a
    // failure of its own, then 9, then 1. A hang-up by the far end gives the same three.
    EXPECT_EQ(StatesSince(mark), (std::vector<int32_t> { 109, 9, 1 }));
    WaitForFarEnd("CALL_CLOSED");
}

TEST_F(RealComponentTest, TheFarEndHangingUpEndsTheCall)
{
    InitialiseAndRegister();
    const size_t mark = Connect();
    farEnd.HangUp();
    WaitForState(1, mark);
    EXPECT_EQ(StatesSince(mark), (std::vector<int32_t> { 109, 9, 1 }));
    EXPECT_EQ(control->get_nCallStatusCode(), 1);
}

TEST_F(RealComponentTest, DtmfDigitsReachTheFarEndOneByOne)
{
    InitialiseAndRegister();
    Connect();
    // One digit each: "#12" sends only "#"; "x" sends nothing.
    const char16_t* sent[] = { u"1", u"#12", u"x", u"*", u"0" };
    // The four non-empty sends give 1, #, * and 0 in that order, so the far end is asked for four
    // digits.
    const std::string expected = "1#*0";
    for (const char16_t* digits : sent) {
        control->SendDTMF(digits);
        const size_t count = farEnd.Count("CALL_DTMF_START");
        // The x produces no event at the far end, so waiting for one would run into the timeout.
        if (digits[0] != u'x')
            WaitForFarEnd("CALL_DTMF_START", count + 1);
    }
    EXPECT_EQ(farEnd.WaitForDtmf(expected.size()), expected);
}

struct FailingNumber {
    const char* number;
    // The state that names the failure, expected between 4 and 9: 486 gives 4, 103, 9, 1.
    int32_t state;
};

class RealComponentFailingCallTest : public RealComponentTest,
                                     public ::testing::WithParamInterface<FailingNumber> { };

TEST_P(RealComponentFailingCallTest, ReportsTheRegistrarsAnswerAndTheEnd)
{
    InitialiseAndRegister();
    const size_t mark = events.states.size();
    // Dialling succeeds even for a number that fails, because the registrar's answer arrives later
    // as a state.
    ASSERT_EQ(control->MakeCallTo(Utf16(GetParam().number).c_str()), kBrenvarOk);
    WaitForState(1, mark);
    EXPECT_EQ(StatesSince(mark), (std::vector<int32_t> { 4, GetParam().state, 9, 1 }));
    EXPECT_EQ(farEnd.Count("CALL_ESTABLISHED"), 0u);
}

// 404 and 5555 both end in 102, one by a fixed answer and one because nobody is there. The last
// argument names the cases, as in Number486; such names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Numbers, RealComponentFailingCallTest,
    ::testing::Values(FailingNumber { "486", 103 }, FailingNumber { "404", 102 },
        FailingNumber { "408", 104 }, FailingNumber { "407", 105 },
        // Nobody registered it.
        FailingNumber { "5555", 102 }),
    [](const auto& info) { return std::string("Number") + info.param.number; });

// The far end calls and waits to be answered.
class RealComponentIncomingTest : public RealComponentTest {
protected:
    RealComponentIncomingTest()
        : RealComponentTest(false)
    {
    }
    // Registered, with the far end's call ringing in; the mark of the states before it.
    size_t RingIn()
    {
        // The user has to be registered first, or the registrar would have no place to send the
        // far end's call.
        InitialiseAndRegister();
        const size_t mark = events.states.size();
        farEnd.Dial(registrar.Uri(kUser.user));
        WaitForState(2, mark);
        return mark;
    }
};

TEST_F(RealComponentIncomingTest, AnIncomingCallRingsAndIsAnswered)
{
    const size_t mark = RingIn();
    EXPECT_EQ(control->AnswerCall(), kBrenvarOk);
    WaitForState(8, mark);
    WaitForFarEnd("CALL_ESTABLISHED");
    EXPECT_EQ(StatesSince(mark), (std::vector<int32_t> { 2, 8 }));
}

TEST_F(RealComponentIncomingTest, DroppingARingingCallDeclinesIt)
{
    const size_t mark = RingIn();
    EXPECT_EQ(control->DropCall(), kBrenvarOk);
    WaitForFarEnd("CALL_CLOSED");
    // The far end's text for the closed call begins with the SIP status, and only these three
    // characters are compared. 603 is Decline, so the caller is told of a refusal and not of a
    // busy line or a timeout.
    EXPECT_EQ(farEnd.WaitForEvent("CALL_CLOSED")["param"].substr(0, 3), "603");
    WaitForState(1, mark);
    EXPECT_EQ(farEnd.Count("CALL_ESTABLISHED"), 0u);
}

} // namespace
} // namespace rilo::callagent
