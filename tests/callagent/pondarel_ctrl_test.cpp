/*
 * Drives CPondarelCtrl through its public members against a simulated SIP component and a manual
 * clock, and checks three things: the return codes, the states fired to the host and the logged
 * calls on the component. The usual path is InitComm, then SetUserId, then a call whose progress
 * the test injects through sip; the control turns it into state codes that land in events.states.
 * Tone and re-registration timers move only when Pass advances the clock. The log and the state
 * list accumulate, so tests clear them just before the step under test.
 */
#include "callagent_test_support.h"
#include "support/code_page_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace Qt::StringLiterals;

namespace rilo::callagent {
namespace {

using test::Call;

// The fixture is a base class rather than a member, so the control already exists when the
// reference below is bound to it.
class PondarelCtrlTest : public ::testing::Test, protected test::ControlFixture {
protected:
    // Dangles once a test resets control, so tests that free the control must not touch ctrl
    // afterwards.
    CPondarelCtrl& ctrl = *control;

    // The seconds of simulated time pass.
    void Pass(int seconds) { clock.Advance(seconds * 1000); }
    // The log keeps arguments as text, hence the id as a string.
    QString Id(const std::shared_ptr<test::SimulatedSipCall>& call) { return QString::number(call->Id()); }
};

// ---- before InitComm ----

TEST_F(PondarelCtrlTest, MembersThatNeedTheComponentAnswerMinusEightBeforeInitComm)
{
    // The members are held as callables so that one loop can check them and name the one that
    // fails.
    const std::pair<const char*, std::function<int32_t()>> members[] = {
        { "AudioTuning", [&] { return ctrl.AudioTuning(); } },
        { "MakeCallTo", [&] { return ctrl.MakeCallTo(u"5"); } },
        { "DropCall", [&] { return ctrl.DropCall(); } },
        { "AnswerCall", [&] { return ctrl.AnswerCall(); } },
    };
    for (const auto& [name, member] : members)
        EXPECT_EQ(member(), kBrenvarNotInitialised) << name;
    // Returns nothing, so its silence shows only in the empty log below.
    ctrl.SendDTMF(u"1");
    // The bandwidth answers with the general failure instead of the not-initialised code, while
    // UnRegister and SetProxyServer succeed because they need no component.
    EXPECT_EQ(ctrl.SetBandWidth(0), kBrenvarFailed);
    EXPECT_EQ(ctrl.SetBandWidth(1), kBrenvarFailed);
    EXPECT_EQ(ctrl.UnRegister(), kBrenvarOk);
    EXPECT_EQ(ctrl.SetProxyServer(u"127.0.0.9"), kBrenvarOk);
    EXPECT_EQ(sip.componentsMade, 0);
    EXPECT_TRUE(sip.calls.IsEmpty());
    EXPECT_TRUE(events.states.empty());
}

TEST_F(PondarelCtrlTest, VersionStateAndFailCodeNeedNoInitComm)
{
    char16_t* version = ctrl.GetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(QString::fromUtf16(version), u"Brenvar-1.0.2.1"_s);
    std::free(version);
    EXPECT_EQ(ctrl.get_nCallStatusCode(), 0);
    EXPECT_EQ(ctrl.GetCallFailCode(), 0);
    EXPECT_FALSE(ctrl.Modified());
    // Writing the state from outside marks the control as modified; reading it does not.
    ctrl.put_nCallStatusCode(8);
    EXPECT_EQ(ctrl.get_nCallStatusCode(), 8);
    EXPECT_TRUE(ctrl.Modified());
}

// ---- InitComm ----

TEST_F(PondarelCtrlTest, InitCommCreatesTheComponentOnceAndReportsIdle)
{
    // With no inputs and two outputs, exactly one device is selected: sink1, the later of the two.
    outputs = { u"sink0"_s, u"sink1"_s };
    // A leftover state, to show that InitComm resets the kept value to 0 as well as firing it.
    ctrl.put_nCallStatusCode(5);
    ASSERT_EQ(ctrl.InitComm(), kBrenvarOk);
    EXPECT_TRUE(ctrl.Initialised());
    EXPECT_EQ(events.states, std::vector<int32_t>({ 0 }));
    EXPECT_EQ(ctrl.get_nCallStatusCode(), 0);
    EXPECT_EQ(sip.calls.Of(u"SelectWaveDevice"_s), QList<QStringList>({ { u"0"_s, u"sink1"_s, u"1"_s } }));
    // The second InitComm succeeds without making another component.
    ASSERT_EQ(ctrl.InitComm(), kBrenvarOk);
    EXPECT_EQ(sip.componentsMade, 1);
    EXPECT_TRUE(messages.IsEmpty());
}

TEST_F(PondarelCtrlTest, FailedInitCommShowsTheStopMessageAndMayBeRepeated)
{
    sip.startResult = kSipFail;
    EXPECT_EQ(ctrl.InitComm(), kBrenvarFailed);
    EXPECT_FALSE(ctrl.Initialised());
    ASSERT_EQ(messages.Count(u"Message"_s), 1);
    EXPECT_EQ(messages.All().front().args,
        QStringList({ QString::fromUtf16(kComponentDamagedText), QString::fromUtf16(kComponentCaption) }));
    // After the failure the control answers as if InitComm had never been called, which is what
    // allows the repeat below.
    EXPECT_EQ(ctrl.AudioTuning(), kBrenvarNotInitialised);

    sip.startResult = kSipOk;
    EXPECT_EQ(ctrl.InitComm(), kBrenvarOk);
    EXPECT_EQ(ctrl.AudioTuning(), kBrenvarOk);
    EXPECT_EQ(sip.calls.Count(u"StartAudioTuning"_s), 1);
}

TEST_F(PondarelCtrlTest, NoAudioDeviceIsFiredAtInitComm)
{
    sip.audioCheckResult = kSipNoAudioDevice;
    ASSERT_EQ(ctrl.InitComm(), kBrenvarOk);
    // The missing device does not fail InitComm: the idle state comes first, then 106 as a notice.
    EXPECT_EQ(events.states, std::vector<int32_t>({ 0, 106 }));
}

// ---- the event ----

TEST_F(PondarelCtrlTest, CallStatesAreKeptAndOtherCodesOnlyFired)
{
    // Three groups of codes are told apart: 0 to 9 are fired and become the kept state, the
    // notices in the second loop are fired only, and the codes in the third loop are dropped.
    for (int state = 0; state <= 9; ++state) {
        events.states.clear();
        ctrl.OnAgentState(state, 0);
        EXPECT_EQ(events.states, std::vector<int32_t>({ state }));
        EXPECT_EQ(ctrl.get_nCallStatusCode(), state);
    }
    // A marker value: if any code below were kept, the 8 would be overwritten.
    ctrl.put_nCallStatusCode(8);
    for (const int state : { 101, 105, 109, 200, 201, 203, 209, 401 }) {
        events.states.clear();
        ctrl.OnAgentState(state, 0);
        EXPECT_EQ(events.states, std::vector<int32_t>({ state }));
        EXPECT_EQ(ctrl.get_nCallStatusCode(), 8) << state;
    }
    // The values sit next to the edges of the accepted groups, such as 100 and 110 around 101 and
    // 109, or 400 and 402 around 401.
    for (const int state : { -1, 10, 20, 21, 22, 28, 29, 100, 110, 199, 210, 400, 402 }) {
        events.states.clear();
        ctrl.OnAgentState(state, 0);
        EXPECT_TRUE(events.states.empty()) << state;
        EXPECT_EQ(ctrl.get_nCallStatusCode(), 8) << state;
    }
}

TEST_F(PondarelCtrlTest, ComponentEventsReachTheHostAsTheirStateCodes)
{
    InitialiseAndRegister();
    // Registration kinds 0 to 8.
    for (int kind = 0; kind <= 8; ++kind)
        sip.Registration(kind);
    // A registration kind is fired as 201 plus the kind, so kind 0 gives 201 and kind 8 gives 209.
    // Kind 5 is the exception: it gives 204, the same as kind 3, and 206 does not appear.
    EXPECT_EQ(events.states, std::vector<int32_t>({ 201, 202, 203, 204, 205, 204, 207, 208, 209 }));

    // An outgoing call that is answered and hung up by the far end; the second-leg codes stay
    // inside.
    events.states.clear();
    ctrl.MakeCallTo(u"5");
    auto call = sip.lastCreatedCall;
    sip.OutgoingRings();
    sip.Connected(call);
    sip.Incoming(kCallTypeSecondLeg);
    sip.Ended(call);
    EXPECT_EQ(events.states, std::vector<int32_t>({ 4, 5, 101, 8, 109, 9, 1 }));
    // The kept state ends at 1, the last call state fired; 101 and 109 passed through without
    // being kept.
    EXPECT_EQ(ctrl.get_nCallStatusCode(), 1);
}

TEST_F(PondarelCtrlTest, ControlFreedInsideItsEventHearsNothingMore)
{
    Initialise();
    ctrl.MakeCallTo(u"5");
    auto call = sip.lastCreatedCall;
    sip.Connected(call);
    // The host frees the control from inside its own callback, while the control is still handling
    // the end of the call. The event sink and the simulated component belong to the fixture and
    // survive this.
    events.onState = [this](int32_t state) {
        if (state == 9)
            control.reset();
    };
    sip.Ended(call);
    EXPECT_EQ(control, nullptr);
    // A normal end goes on from 9 to 1. Here 9 stays last, so the control fired nothing after it
    // was freed.
    EXPECT_EQ(events.states.back(), 9);
    EXPECT_FALSE(sip.Listening());
}

// Making a component fires state 0, and a host may free the control right there. Each row destroys
// its control, so the test builds a fresh fixture per row instead of sharing one through TEST_F.
TEST(PondarelCtrlLifeTest, ControlFreedInTheEventOfItsCreationIsNotTouchedAgain)
{
    using Creation = std::function<void(test::ControlFixture&, bool& armed)>;
    const std::pair<const char*, Creation> creations[] = {
        { "InitComm",
            [](test::ControlFixture& f, bool& armed) {
                armed = true;
                // Although the component started, InitComm reports failure because its control is
                // gone when the event returns.
                EXPECT_EQ(f.control->InitComm(), kBrenvarFailed);
            } },
        { "MakeCallTo after a stop",
            [](test::ControlFixture& f, bool& armed) {
                f.Initialise();
                f.sip.Stopped();
                // Armed only now: Initialise also fires state 0 and would otherwise free the
                // control before the step under test. The next 0 comes when MakeCallTo makes the
                // stopped component again.
                armed = true;
                f.control->MakeCallTo(u"5");
            } },
    };
    for (const auto& [name, create] : creations) {
        SCOPED_TRACE(name);
        test::ControlFixture fixture;
        bool armed = false;
        fixture.events.onState = [&](int32_t state) {
            if (armed && state == 0)
                fixture.control.reset();
        };
        create(fixture, armed);
        EXPECT_EQ(fixture.control, nullptr);
        EXPECT_EQ(fixture.events.states.back(), 0);
    }
}

// ---- calls ----

TEST_F(PondarelCtrlTest, MakeCallToCallsTheCalleeAtTheServer)
{
    InitialiseAndRegister();
    ctrl.SetProxyServer(u"127.0.0.9");
    EXPECT_EQ(ctrl.MakeCallTo(u"8613900000000"), kBrenvarOk);
    // The address joins the callee and the current server. The server was changed after the
    // registration, and the exact log shows that the change alone triggers no call on the
    // component.
    const QString uri = u"sip:8613900000000@127.0.0.9"_s;
    EXPECT_EQ(sip.calls.All(),
        std::vector<Call>({ { u"CreateCall"_s, { u"7"_s, u"1"_s } }, { u"Call"_s, { u"1"_s, uri, uri } } }));
    EXPECT_EQ(ctrl.GetCallFailCode(), 0);
    EXPECT_TRUE(events.states.empty());
}

TEST_F(PondarelCtrlTest, FailedCallFiresPlacingFailedAndKeepsItsCode)
{
    InitialiseAndRegister();
    sip.callResult = kSipNetworkError;
    // The return value carries only the low 16 bits of the component's result, as 0x80004321
    // becomes 0x4321 below. GetCallFailCode keeps the whole value.
    EXPECT_EQ(ctrl.MakeCallTo(u"5"), 0x000C);
    EXPECT_EQ(ctrl.GetCallFailCode(), kSipNetworkError);
    EXPECT_EQ(events.states, std::vector<int32_t>({ 108 }));

    // A call that cannot even be made keeps the code of the last attempt.
    events.states.clear();
    // This fails one step earlier, in CreateCall, so the fail code from the previous attempt
    // stays. State 108 is fired in both cases.
    sip.createCallResult = static_cast<TSipResult>(0x80004321);
    EXPECT_EQ(ctrl.MakeCallTo(u"5"), 0x4321);
    EXPECT_EQ(ctrl.GetCallFailCode(), kSipNetworkError);
    EXPECT_EQ(events.states, std::vector<int32_t>({ 108 }));

    sip.createCallResult = sip.callResult = kSipOk;
    EXPECT_EQ(ctrl.MakeCallTo(u"5"), kBrenvarOk);
    // A call that is placed successfully clears the fail code.
    EXPECT_EQ(ctrl.GetCallFailCode(), 0);
}

TEST_F(PondarelCtrlTest, TextsAreTakenInTheSystemCodePage)
{
    test::CodePageScope codePage(936);
    InitialiseAndRegister();
    ctrl.SetUserId(u"12\U0001F600", u"pw");
    // The emoji has no character in code page 936, so the whole surrogate pair becomes a single
    // question mark; the Chinese text below exists there and passes unchanged.
    EXPECT_EQ(ctrl.Agent().Uri(), u"sip:12?@127.0.0.25"_s);
    ctrl.MakeCallTo(u"中文");
    EXPECT_EQ(sip.calls.Of(u"Call"_s).front().at(1), u"sip:中文@127.0.0.25"_s);
}

TEST_F(PondarelCtrlTest, DropCallEndsTheCallByItsState)
{
    struct Case {
        int32_t state;
        int reason; // -1: nothing ends
    };
    // The state alone decides: 2 and 3 drop a ringing call, 5 to 8 and 101 hang up, and 0, 1, 4
    // and 9 end nothing, although DropCall still returns success. State 101 has to be written by
    // hand, as an event with that code is not kept.
    const Case cases[] = { { 0, -1 }, { 1, -1 }, { 2, kEndDropRinging }, { 3, kEndDropRinging }, { 4, -1 },
        { 5, kEndHangUp }, { 6, kEndHangUp }, { 7, kEndHangUp }, { 8, kEndHangUp }, { 9, -1 },
        { 101, kEndHangUp } };
    Initialise();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Back to idle, so that MakeCallTo does not act on the call of the row before.
        ctrl.put_nCallStatusCode(0);
        ctrl.MakeCallTo(u"5");
        auto call = sip.lastCreatedCall;
        ctrl.put_nCallStatusCode(c.state);
        sip.calls.Clear();
        EXPECT_EQ(ctrl.DropCall(), kBrenvarOk);
        if (c.reason < 0)
            EXPECT_TRUE(sip.calls.IsEmpty());
        else
            EXPECT_EQ(sip.calls.All(),
                std::vector<Call>({ { u"End"_s, { Id(call), QString::number(c.reason) } } }));
    }
}

TEST_F(PondarelCtrlTest, MakeCallToEndsTheRunningCallFirst)
{
    Initialise();
    auto first = PlaceConnectedCall();
    ctrl.MakeCallTo(u"6");
    // Looking at the front of the log pins the order: the old call ends before anything is done
    // for the new one.
    EXPECT_EQ(sip.calls.All().front(), (Call { u"End"_s, { Id(first), u"0"_s } }));
}

TEST_F(PondarelCtrlTest, AnswerCallAnswersOnlyARingingCall)
{
    Initialise();
    auto call = sip.Incoming();
    EXPECT_EQ(events.states, std::vector<int32_t>({ 2 }));
    EXPECT_EQ(ctrl.AnswerCall(), 0);
    EXPECT_EQ(sip.calls.Of(u"Answer"_s), QList<QStringList>({ { Id(call) } }));
    sip.Connected(call);
    sip.calls.Clear();
    // The return value is 0 in either case, so only the log tells whether an answer was sent.
    EXPECT_EQ(ctrl.AnswerCall(), 0);
    EXPECT_TRUE(sip.calls.IsEmpty());
}

TEST_F(PondarelCtrlTest, DtmfSendsTheCodeOfTheFirstKeyOnly)
{
    Initialise();
    // Digits map to their own value, the star to 10 and the hash to 11, so "#12" sends just 11.
    // Any other first character sends nothing, even when a valid key follows, as in "a1" or " 1";
    // empty and null texts are ignored.
    const std::pair<const char16_t*, int> cases[] = { { u"#12", 11 }, { u"0", 0 }, { u"9", 9 }, { u"*", 10 },
        { u"#", 11 }, { u"5*#", 5 }, { u"a1", -1 }, { u"", -1 }, { nullptr, -1 }, { u" 1", -1 } };
    for (const auto& [keys, code] : cases) {
        sip.calls.Clear();
        ctrl.SendDTMF(keys);
        const QList<QStringList> expected
            = code < 0 ? QList<QStringList>() : QList<QStringList>({ { QString::number(code) } });
        EXPECT_EQ(sip.calls.Of(u"SendDtmf"_s), expected)
            << QString::fromUtf16(keys ? keys : u"").toStdString();
    }
}

TEST_F(PondarelCtrlTest, BandwidthIsWideUnlessZero)
{
    Initialise();
    // The value works as a flag: 0 gives 56000, while 1 and even -3 give 120000.
    const std::pair<int16_t, QString> cases[]
        = { { 0, u"56000"_s }, { 1, u"120000"_s }, { -3, u"120000"_s } };
    for (const auto& [value, bits] : cases) {
        sip.calls.Clear();
        EXPECT_EQ(ctrl.SetBandWidth(value), kBrenvarOk);
        EXPECT_EQ(sip.calls.Of(u"SetBandwidth"_s), QList<QStringList>({ { bits } }));
    }
}

// ---- tones ----

TEST_F(PondarelCtrlTest, UnansweredCallPlaysItsToneAndEndsAtItsLimit)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<test::SimulatedSipCall>()> ring;
        // The same ringing reported again.
        std::function<void(const std::shared_ptr<test::SimulatedSipCall>&)> again;
        QString tone;
        int periodSeconds;
        int limitSeconds;
        int reason;
    };
    // An incoming call repeats its tone every 2 seconds and ends after 20 as not answered;
    // ringback repeats every 3 seconds and ends after 30 with a hang-up.
    const Case cases[] = {
        { "incoming", [this] { return sip.Incoming(); }, [this](const auto&) { ctrl.OnAgentState(2, 1); },
            u"0"_s, 2, 20, kEndNotAnswered },
        { "ringback", [this] { return PlaceRingingCall(); },
            [this](const auto& call) { sip.CallEvent(call, kCallProgress, kSipRinging); }, u"2"_s, 3, 30,
            kEndHangUp },
    };
    Initialise();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = c.ring();
        sip.calls.Clear();
        // Half the limit passes before the ringing is reported again. If that report restarted the
        // timers, the end would come late: for the incoming call at 30 seconds instead of 20.
        Pass(c.limitSeconds / 2);
        // A second report of the same ringing starts nothing again.
        c.again(call);
        Pass(c.limitSeconds - c.limitSeconds / 2 - 1);
        // One second before the limit, the incoming call has played 19 / 2 = 9 tones and the
        // ringback 29 / 3 = 9, both rounded down. A second timer would show up here as extra
        // tones.
        EXPECT_EQ(sip.calls.Of(u"PlayTone"_s).size(), (c.limitSeconds - 1) / c.periodSeconds);
        EXPECT_EQ(sip.calls.Of(u"PlayTone"_s).front(), QStringList({ c.tone, u"-1"_s }));
        EXPECT_EQ(sip.calls.Count(u"End"_s), 0);
        Pass(1);
        EXPECT_EQ(sip.calls.Of(u"End"_s), QList<QStringList>({ { Id(call), QString::number(c.reason) } }));

        // The tone is over, and the next call rings again.
        sip.Ended(call);
        sip.calls.Clear();
        // Longer than either limit, so a timer that was left running would leave an entry in the
        // log.
        Pass(60);
        EXPECT_TRUE(sip.calls.IsEmpty());
        auto next = c.ring();
        sip.calls.Clear();
        Pass(c.periodSeconds);
        // One period gives exactly one tone, so the next call starts with a fresh timer.
        EXPECT_EQ(sip.calls.Count(u"PlayTone"_s), 1);
        // Ends the call so that the next row starts without a ringing one.
        sip.Ended(next);
    }
}

TEST_F(PondarelCtrlTest, AnsweredIncomingCallStopsRinging)
{
    Initialise();
    auto call = sip.Incoming();
    Pass(3);
    ctrl.AnswerCall();
    sip.Connected(call);
    sip.calls.Clear();
    // Well past the 20 second limit: neither a tone nor the not-answered end may come after the
    // answer.
    Pass(60);
    EXPECT_TRUE(sip.calls.IsEmpty());
}

TEST_F(PondarelCtrlTest, RingbackStopsWhenTheFarEndAnswersAndRingsOncePerCall)
{
    Initialise();
    auto call = PlaceRingingCall();
    Pass(4);
    sip.Connected(call);
    sip.calls.Clear();
    Pass(60);
    EXPECT_TRUE(sip.calls.IsEmpty());

    // A later ringing in the same call stays silent; the next call rings again.
    sip.CallEvent(call, kCallProgress, kSipRinging);
    // Two ringback periods, enough for two tones if the late report had started the tone again.
    Pass(6);
    EXPECT_EQ(sip.calls.Count(u"PlayTone"_s), 0);
    sip.Ended(call);
    // The silence belongs to the call and not to the control, so a new call gets its ringback.
    PlaceRingingCall();
    Pass(3);
    EXPECT_EQ(sip.calls.Of(u"PlayTone"_s), QList<QStringList>({ { u"2"_s, u"-1"_s } }));
}

// ---- registration ----

TEST_F(PondarelCtrlTest, SetUserIdProvisionsAndRegistersTheAccount)
{
    Initialise();
    EXPECT_EQ(ctrl.SetUserId(u"123", u"secret"), kBrenvarOk);
    EXPECT_TRUE(ctrl.Registered());
    // The order matters: the account is provisioned before it is registered.
    ASSERT_EQ(sip.calls.Names(), QStringList({ u"Provision"_s, u"Register"_s }));
    const QString document = sip.calls.All().front().args.front();
    // The match includes the spaces and line breaks between the attributes, so a change in the
    // document's layout fails it too.
    EXPECT_TRUE(
        document.contains(u"<user account=\"123\" \n password=\"secret\" \n uri=\"sip:123@127.0.0.25\""_s));
    EXPECT_EQ(sip.calls.Of(u"Register"_s), QList<QStringList>({ { u"7"_s } }));
}

TEST_F(PondarelCtrlTest, SetUserIdBeforeInitCommOnlyKeepsTheAccount)
{
    EXPECT_EQ(ctrl.SetUserId(u"123", u"secret"), kBrenvarOk);
    // Registered() is already true although the component has seen nothing: it tells that an
    // account was accepted by SetUserId, not that a server confirmed it.
    EXPECT_TRUE(ctrl.Registered());
    EXPECT_TRUE(sip.calls.IsEmpty());
    EXPECT_EQ(ctrl.Agent().Uri(), u"sip:123@127.0.0.25"_s);
}

TEST_F(PondarelCtrlTest, WithoutPasswordTheControlRefusesToRegister)
{
    Initialise();
    // A null and an empty password are refused alike.
    for (const char16_t* password : { static_cast<const char16_t*>(nullptr), u"" }) {
        EXPECT_EQ(ctrl.SetUserId(u"123", password), kBrenvarNoPassword);
        EXPECT_FALSE(ctrl.Registered());
    }
    // Two full periods pass to show that the refusal started no re-registration timer either.
    Pass(CSipAgentWrapper::kReRegistrationSeconds * 2);
    EXPECT_TRUE(sip.calls.IsEmpty());
    EXPECT_FALSE(ctrl.Agent().HasPassword());
}

TEST_F(PondarelCtrlTest, ReRegistersEveryHalfHourWhileRegistered)
{
    InitialiseAndRegister();
    // A new grant does not start a second timer.
    ctrl.SetUserId(u"123", u"secret");
    sip.calls.Clear();
    Pass(CSipAgentWrapper::kReRegistrationSeconds - 1);
    // One second short of the period nothing has been sent. The next second brings a single
    // Register without a new Provision; a second timer would have logged two.
    EXPECT_TRUE(sip.calls.IsEmpty());
    Pass(1);
    EXPECT_EQ(sip.calls.Names(), QStringList({ u"Register"_s }));
    Pass(CSipAgentWrapper::kReRegistrationSeconds);
    EXPECT_EQ(sip.calls.Count(u"Register"_s), 2);
}

TEST_F(PondarelCtrlTest, NothingRegistersAgainAfterUnRegister)
{
    InitialiseAndRegister();
    auto call = PlaceConnectedCall();
    EXPECT_EQ(ctrl.UnRegister(), kBrenvarOk);
    EXPECT_FALSE(ctrl.Registered());
    // The running call is ended before the account is unregistered.
    EXPECT_EQ(sip.calls.All(),
        std::vector<Call>({ { u"End"_s, { Id(call), u"0"_s } }, { u"Unregister"_s, { u"7"_s } } }));
    sip.calls.Clear();
    // Three periods without an entry show that the timer stopped with the registration. A repeated
    // UnRegister then succeeds without reaching the component.
    Pass(CSipAgentWrapper::kReRegistrationSeconds * 3);
    EXPECT_TRUE(sip.calls.IsEmpty());
    EXPECT_EQ(ctrl.UnRegister(), kBrenvarOk);
    EXPECT_TRUE(sip.calls.IsEmpty());

    // The next grant registers, and the re-registration runs again.
    ctrl.SetUserId(u"123", u"secret");
    sip.calls.Clear();
    Pass(CSipAgentWrapper::kReRegistrationSeconds);
    EXPECT_EQ(sip.calls.Names(), QStringList({ u"Register"_s }));
}

// ---- a component that stopped ----

TEST_F(PondarelCtrlTest, StoppedComponentIsMadeAgainByTheNextCall)
{
    InitialiseAndRegister();
    ASSERT_TRUE(sip.Stopped());
    sip.calls.Clear();
    EXPECT_EQ(ctrl.MakeCallTo(u"5"), kBrenvarOk);
    EXPECT_EQ(sip.componentsMade, 2);
    EXPECT_TRUE(sip.Listening());
    const QStringList names = sip.calls.Names();
    // Skips the start-up calls and compares what follows the audio check: the kept account is
    // provisioned and registered before the call is made. If no audio check were logged, indexOf
    // would give -1 and the whole list would be compared.
    EXPECT_EQ(names.mid(names.indexOf(u"AudioCheck"_s) + 1),
        QStringList({ u"Provision"_s, u"Register"_s, u"CreateCall"_s, u"Call"_s }));
    // The single 0 is fired by the new component's creation; the stop adds no state of its own.
    EXPECT_EQ(events.states, std::vector<int32_t>({ 0 }));
}

TEST_F(PondarelCtrlTest, StoppedComponentIsMadeAgainByOtherUses)
{
    // The first three uses take no simulated time, so the timer started at the registration comes
    // due in the last row, where it is the only thing that brings the component back.
    const std::pair<const char*, std::function<void(CPondarelCtrl&)>> uses[] = {
        { "AudioTuning", [](CPondarelCtrl& c) { EXPECT_EQ(c.AudioTuning(), kBrenvarOk); } },
        { "SetBandWidth", [](CPondarelCtrl& c) { EXPECT_EQ(c.SetBandWidth(1), kBrenvarOk); } },
        { "SetUserId", [](CPondarelCtrl& c) { EXPECT_EQ(c.SetUserId(u"9", u"pw"), kBrenvarOk); } },
        { "re-registration", [this](CPondarelCtrl&) { Pass(CSipAgentWrapper::kReRegistrationSeconds); } },
    };
    InitialiseAndRegister();
    int made = 1;
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(sip.Stopped());
        sip.calls.Clear();
        use(ctrl);
        // Each use makes exactly one new component, so the expected count grows by one per row.
        EXPECT_EQ(sip.componentsMade, ++made);
        // Made again, the component registers the account once.
        EXPECT_EQ(sip.calls.Count(u"Register"_s), 1);
    }
}

TEST_F(PondarelCtrlTest, ComponentThatCannotBeMadeAgainFailsTheCall)
{
    Initialise();
    ASSERT_TRUE(sip.Stopped());
    sip.factoryFails = true;
    events.states.clear();
    EXPECT_NE(ctrl.MakeCallTo(u"5"), kBrenvarOk);
    // Only 108 is fired, without the 0 that a successful creation brings.
    EXPECT_EQ(events.states, std::vector<int32_t>({ 108 }));
    // InitComm had succeeded once, so these members report a general failure and not the
    // not-initialised code.
    EXPECT_EQ(ctrl.SetBandWidth(1), kBrenvarFailed);
    EXPECT_EQ(ctrl.AudioTuning(), kBrenvarFailed);
}

// ---- the end ----

TEST_F(PondarelCtrlTest, FreedRegisteredControlEndsTheCallUnregistersAndShutsDown)
{
    InitialiseAndRegister();
    auto call = PlaceConnectedCall();
    control.reset();
    // The call ends and the account is unregistered while the component still runs, and only then
    // is it shut down. The log holds another End between ShutDown and Destroyed. It can still be
    // read because it belongs to the fixture and not to the control.
    EXPECT_EQ(sip.calls.Names(),
        QStringList({ u"End"_s, u"Unregister"_s, u"ShutDown"_s, u"End"_s, u"Destroyed"_s }));
    EXPECT_FALSE(sip.Listening());
}

} // namespace
} // namespace rilo::callagent
