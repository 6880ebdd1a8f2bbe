/*
 * Drives CSipAgentWrapper against a simulated SIP component, so no network or sound card is
 * involved. Commands go from the test through the wrapper into the simulation, which logs them in
 * sip.calls; events go the other way, raised by the test on the simulation and turned by the
 * wrapper into pairs of state and tone that the creation callback stores in reports. A call needs
 * its steps in order: create the component, set a password, provision, create the call session,
 * then dial. The log and the reports are cleared after such preparation, so that a comparison
 * covers only the step being tested.
 */
#include "callagent_test_support.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <map>

using namespace Qt::StringLiterals;

namespace rilo::callagent {
namespace {

using test::AgentReport;
using test::Call;
using test::SimulatedSip;

// The wrapper on a simulated component, its reports recorded.
class SipAgentWrapperTest : public ::testing::Test {
protected:
    void Create()
    {
        ASSERT_EQ(agent.CreateComponent([this](int state, int tone) { reports.emplace_back(state, tone); }),
            kSipOk);
        // Creation itself logs six component calls and reports state 0. Clearing both lets tests
        // compare the whole log from here on.
        sip.calls.Clear();
        reports.clear();
    }
    // A provisioned wrapper with a placed call, the log and the reports cleared.
    std::shared_ptr<test::SimulatedSipCall> PlaceCall()
    {
        Create();
        // Provision refuses to work without a password, so this has to come first.
        agent.SetPassword(u"pw"_s);
        EXPECT_EQ(agent.Provision(), kSipOk);
        EXPECT_EQ(agent.CreateCallSession(), kSipOk);
        EXPECT_EQ(agent.CallUri(u"sip:5@127.0.0.25"_s), kSipOk);
        sip.calls.Clear();
        // Tests raise events on this very object; the wrapper tells its legs apart by the call an
        // event carries.
        return sip.lastCreatedCall;
    }

    // Declared before the agent so that it is destroyed after it: the component the agent owns
    // writes to this log up to its own destruction.
    SimulatedSip sip;
    QStringList inputs;
    QStringList outputs;
    CSipAgentWrapper agent { sip.Factory(), { [this] { return inputs; }, [this] { return outputs; } },
        test::TestSettings() };
    std::vector<AgentReport> reports;
};

// ---- creation ----

TEST_F(SipAgentWrapperTest, CreationStartsAdvisesAndChecksAudioThenReportsIdle)
{
    ASSERT_EQ(
        agent.CreateComponent([this](int state, int tone) { reports.emplace_back(state, tone); }), kSipOk);
    // The order is part of the contract. The sink is advised only after the component has started
    // and has its event mask, and audio is checked last, so its result can be reported after idle.
    EXPECT_EQ(sip.calls.Names(),
        QStringList(
            { u"Create"_s, u"Start"_s, u"SetBandwidth"_s, u"SetEventMask"_s, u"Advise"_s, u"AudioCheck"_s }));
    EXPECT_EQ(sip.calls.Of(u"SetBandwidth"_s), QList<QStringList>({ { u"120000"_s } }));
    EXPECT_EQ(sip.calls.Of(u"SetEventMask"_s), QList<QStringList>({ { u"8f"_s } }));
    EXPECT_EQ(reports, std::vector<AgentReport>({ { 0, 0 } }));
    EXPECT_TRUE(agent.Created());
    EXPECT_TRUE(sip.Listening());

    // Once made, it is not made again.
    sip.calls.Clear();
    EXPECT_EQ(agent.CreateComponent({}), kSipOk);
    EXPECT_TRUE(sip.calls.IsEmpty());
}

TEST_F(SipAgentWrapperTest, MissingAudioDeviceIsReportedAfterIdle)
{
    sip.audioCheckResult = kSipNoAudioDevice;
    ASSERT_EQ(
        agent.CreateComponent([this](int state, int tone) { reports.emplace_back(state, tone); }), kSipOk);
    // A missing sound device does not fail the creation: the result is still kSipOk, and 106
    // follows the idle report as a notice.
    EXPECT_EQ(reports, std::vector<AgentReport>({ { 0, 0 }, { 106, 0 } }));
}

TEST_F(SipAgentWrapperTest, FailedCreationStepLeavesNothingCreatedAndMayBeTriedAgain)
{
    // A case fails one step, either through the flag or through the result; the other member
    // pointer stays null and is skipped. The tail holds the last log entries expected after the
    // failure.
    struct Case {
        const char* name;
        bool SimulatedSip::*flag;
        TSipResult SimulatedSip::*result;
        TSipResult expected;
        QStringList tail;
    };
    // The clean-up depends on how far creation got. Without a component there is nothing to
    // destroy, one that failed to start is destroyed without ShutDown, and one that did start is
    // shut down before it is destroyed.
    const Case cases[] = {
        { "factory", &SimulatedSip::factoryFails, nullptr, kSipClassNotAvailable, { u"Create"_s } },
        { "start", nullptr, &SimulatedSip::startResult, kSipFail, { u"Start"_s, u"Destroyed"_s } },
        { "event mask", nullptr, &SimulatedSip::eventMaskResult, kSipFail,
            { u"SetEventMask"_s, u"ShutDown"_s, u"Destroyed"_s } },
        { "advise", nullptr, &SimulatedSip::adviseResult, kSipFail,
            { u"Advise"_s, u"ShutDown"_s, u"Destroyed"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedSip failing;
        if (c.flag)
            failing.*c.flag = true;
        if (c.result)
            failing.*c.result = kSipFail;
        std::vector<AgentReport> seen;
        CSipAgentWrapper wrapper(failing.Factory(), {}, test::TestSettings());
        EXPECT_EQ(wrapper.CreateComponent([&](int state, int tone) { seen.emplace_back(state, tone); }),
            c.expected);
        EXPECT_FALSE(wrapper.Created());
        EXPECT_FALSE(wrapper.Started());
        EXPECT_TRUE(seen.empty());
        const QStringList names = failing.calls.Names();
        // Only the end of the log is compared, so earlier steps need not be listed. For the failed
        // start, the two-entry tail is matched against the last two names, Start and Destroyed.
        EXPECT_EQ(names.mid(names.size() - c.tail.size()), c.tail);
        EXPECT_FALSE(failing.Listening());

        // Fixed, the next try makes it.
        failing.factoryFails = false;
        failing.startResult = failing.eventMaskResult = failing.adviseResult = kSipOk;
        EXPECT_EQ(
            wrapper.CreateComponent([&](int state, int tone) { seen.emplace_back(state, tone); }), kSipOk);
        EXPECT_TRUE(wrapper.Created());
        // The list spans both tries, so the single idle report also shows that the failed one
        // stayed silent.
        EXPECT_EQ(seen, std::vector<AgentReport>({ { 0, 0 } }));
    }
}

TEST_F(SipAgentWrapperTest, LastOfSeveralSoundDevicesIsSelected)
{
    struct Case {
        QStringList inputs;
        QStringList outputs;
        QList<QStringList> selected;
    };
    // A selection is logged as 1 for input or 0 for output, the name, and the zero-based index. Of
    // A, B and C, the last is C at index 2. A side with one device or none gets no selection, and
    // inputs are handled before outputs.
    const Case cases[] = {
        { { u"A"_s, u"B"_s }, { u"X"_s }, { { u"1"_s, u"B"_s, u"1"_s } } },
        { { u"A"_s }, { u"X"_s }, {} },
        { {}, {}, {} },
        { { u"A"_s, u"B"_s, u"C"_s }, { u"X"_s, u"Y"_s },
            { { u"1"_s, u"C"_s, u"2"_s }, { u"0"_s, u"Y"_s, u"1"_s } } },
    };
    for (const Case& c : cases) {
        SimulatedSip devices;
        CSipAgentWrapper wrapper(
            devices.Factory(), { [&] { return c.inputs; }, [&] { return c.outputs; } }, test::TestSettings());
        ASSERT_EQ(wrapper.CreateComponent({}), kSipOk);
        EXPECT_EQ(devices.calls.Of(u"SelectWaveDevice"_s), c.selected) << c.inputs.join(u',').toStdString();
    }
}

// ---- provisioning ----

TEST_F(SipAgentWrapperTest, ProvisioningDocumentHasTheAgreedBytes)
{
    Create();
    agent.SetAccount(u"123"_s);
    agent.SetPassword(u"pw"_s);
    // The comparison is exact, down to the space before the first element, the spaces at the ends
    // of some lines and the blank lines. An editor that strips trailing spaces breaks this test.
    const QString expected = uR"( <provision>
<user account="123" 
 password="pw" 
 uri="sip:123@127.0.0.25" />
 <sipsrv addr="127.0.0.25" 
 protocol="UDP" 
 auth="digest"
 role="proxy">
 <session party="first" type="pc2ph" />
 </sipsrv>

 <sipsrv addr="127.0.0.25" 
 protocol="UDP" 
 auth="digest"
 role="registrar" />

</provision>)"_s;
    EXPECT_EQ(agent.BuildProvisioningDocument(), expected);

    ASSERT_EQ(agent.Provision(), kSipOk);
    EXPECT_EQ(agent.Document(), expected);
    EXPECT_EQ(sip.calls.Of(u"Provision"_s), QList<QStringList>({ { expected } }));
    ASSERT_EQ(agent.Register(), kSipOk);
    // 7 is the handle the simulated component gave out in Provision; the wrapper keeps it and
    // passes it on here.
    EXPECT_EQ(sip.calls.Of(u"Register"_s), QList<QStringList>({ { u"7"_s } }));
}

TEST_F(SipAgentWrapperTest, UriFollowsAccountAndServer)
{
    // No component has been created yet: the address is put together from the current account and
    // server at each request, so it follows later changes.
    EXPECT_EQ(agent.Uri(), u"sip:anonymous@127.0.0.25"_s);
    agent.SetAccount(u"123"_s);
    EXPECT_EQ(agent.Uri(), u"sip:123@127.0.0.25"_s);
    agent.SetServer(u"127.0.0.9"_s);
    EXPECT_EQ(agent.Uri(), u"sip:123@127.0.0.9"_s);
}

// Every value read back from the document's attributes, by element and attribute.
std::multimap<QString, QString> Attributes(const QString& document)
{
    // A multimap is needed because the document has two sipsrv elements; a plain map would keep
    // only the first of their attributes.
    std::multimap<QString, QString> values;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            values.emplace(
                reader.name().toString() + u'@' + attribute.name().toString(), attribute.value().toString());
    }
    // A malformed document also ends the loop, since the reader counts an error as the end.
    // Without this check, the values read up to that point would pass for the whole document.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return values;
}

TEST_F(SipAgentWrapperTest, ValuesWithMarkupCharactersCannotChangeTheDocument)
{
    // The last value is the sharpest: unescaped, its quote would close the account attribute and
    // the rest would open a second user element.
    const QString values[]
        = { u"a\"b"_s, u"x<evil/>"_s, u"p&q"_s, u"it's>"_s, u"\" role=\"x\" /><user account=\""_s };
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        agent.SetAccount(value);
        agent.SetPassword(value + u"pw"_s);
        agent.SetServer(value + u"srv"_s);
        const auto attributes = Attributes(agent.BuildProvisioningDocument());
        EXPECT_EQ(attributes.count(u"user@account"_s), 1u);
        EXPECT_EQ(attributes.find(u"user@account"_s)->second, value);
        EXPECT_EQ(attributes.find(u"user@password"_s)->second, value + u"pw"_s);
        // The reader has undone the escaping by now, so p&q must come back as p&q. Escaping the
        // account once by itself and again within the address would leave a visible entity here.
        EXPECT_EQ(attributes.find(u"user@uri"_s)->second, u"sip:"_s + value + u'@' + value + u"srv"_s);
        const auto servers = attributes.equal_range(u"sipsrv@addr"_s);
        ASSERT_EQ(std::distance(servers.first, servers.second), 2);
        for (auto it = servers.first; it != servers.second; ++it)
            EXPECT_EQ(it->second, value + u"srv"_s);
        // The user element has 3 attributes, the two sipsrv elements 4 each and the session 2,
        // which makes 13. Any attribute smuggled in by a value would raise the total.
        EXPECT_EQ(attributes.size(), 13u);
    }
}

TEST_F(SipAgentWrapperTest, WithoutPasswordNothingIsProvisionedOrRegistered)
{
    Create();
    agent.SetAccount(u"123"_s);
    EXPECT_EQ(agent.Provision(), kAgentNoPassword);
    EXPECT_EQ(agent.Register(), kAgentNoPassword);
    // The refusal comes before the component is touched, so no half-filled document reaches it.
    EXPECT_TRUE(sip.calls.IsEmpty());
}

TEST_F(SipAgentWrapperTest, DefaultSettingsHaveNoBuiltInPassword)
{
    const TSipAgentSettings settings = DefaultSipAgentSettings();
    EXPECT_TRUE(settings.Password.isEmpty());
    EXPECT_EQ(settings.Server, QStringLiteral(RILO_CONFIG_SIP_PROXY_HOST));
    EXPECT_FALSE(settings.Account.isEmpty());
}

TEST_F(SipAgentWrapperTest, UnregisterNeedsAHandle)
{
    Create();
    // Without a handle there is nothing to undo, and that counts as success. Once Provision has
    // supplied one, Unregister goes to the component even if Register was never called.
    EXPECT_EQ(agent.Unregister(), kSipOk);
    EXPECT_TRUE(sip.calls.IsEmpty());
    agent.SetPassword(u"pw"_s);
    ASSERT_EQ(agent.Provision(), kSipOk);
    EXPECT_EQ(agent.Unregister(), kSipOk);
    EXPECT_EQ(sip.calls.Of(u"Unregister"_s), QList<QStringList>({ { u"7"_s } }));
}

// ---- calls ----

TEST_F(SipAgentWrapperTest, PlacedCallUsesTheRegistrationHandleAndTheUriTwice)
{
    Create();
    agent.SetPassword(u"pw"_s);
    ASSERT_EQ(agent.Provision(), kSipOk);
    ASSERT_EQ(agent.CreateCallSession(), kSipOk);
    ASSERT_EQ(agent.CallUri(u"sip:5@127.0.0.25"_s), kSipOk);
    EXPECT_EQ(sip.calls.All().back(),
        (Call { u"Call"_s, { u"1"_s, u"sip:5@127.0.0.25"_s, u"sip:5@127.0.0.25"_s } }));
    EXPECT_EQ(sip.calls.Of(u"CreateCall"_s), QList<QStringList>({ { u"7"_s, u"1"_s } }));
}

TEST_F(SipAgentWrapperTest, FailedCallSetUpLeavesNoCallToEnd)
{
    Create();
    sip.createCallResult = kSipFail;
    EXPECT_EQ(agent.CreateCallSession(), kSipFail);
    // The failed session left no call object, so dialling is refused by the wrapper itself.
    EXPECT_EQ(agent.CallUri(u"sip:5@h"_s), kSipUnexpected);

    sip.createCallResult = kSipOk;
    sip.callResult = kSipNotFound;
    ASSERT_EQ(agent.CreateCallSession(), kSipOk);
    // The component's error is handed back unchanged and the call is dropped at once, which is why
    // the EndCall below finds nothing to end.
    EXPECT_EQ(agent.CallUri(u"sip:5@h"_s), kSipNotFound);
    sip.calls.Clear();
    agent.EndCall(kEndHangUp);
    EXPECT_TRUE(sip.calls.IsEmpty());
}

TEST_F(SipAgentWrapperTest, EndCallEndsBothLegsAndLetsGoOfALegThatRefuses)
{
    auto call = PlaceCall();
    auto second = sip.Incoming(kCallTypeSecondLeg);
    sip.calls.Clear();
    // Both legs refuse to end. The wrapper still tries each one, first leg first, and forgets them
    // all the same, so the second EndCall reaches nobody.
    sip.endResult = kSipFail;
    agent.EndCall(kEndDropRinging);
    EXPECT_EQ(sip.calls.All(),
        std::vector<Call>({ { u"End"_s, { QString::number(call->Id()), u"3"_s } },
            { u"End"_s, { QString::number(second->Id()), u"3"_s } } }));
    sip.calls.Clear();
    agent.EndCall(kEndHangUp);
    EXPECT_TRUE(sip.calls.IsEmpty());
}

TEST_F(SipAgentWrapperTest, ToneDtmfTuningAndBandwidthGoToTheComponent)
{
    EXPECT_EQ(agent.SetBandwidth(false), kAgentNoComponent);
    Create();
    agent.PlayTone(kToneRingback);
    agent.SendDtmf(11);
    agent.StartAudioTuning();
    EXPECT_EQ(agent.SetBandwidth(false), kSipOk);
    EXPECT_EQ(agent.SetBandwidth(true), kSipOk);
    // SetBandwidth takes a flag and passes on a number: false becomes 56000 and true 120000, the
    // value also set at creation. The digit 11 goes through unchanged.
    EXPECT_EQ(sip.calls.All(),
        std::vector<Call>({ { u"PlayTone"_s, { u"2"_s, u"-1"_s } }, { u"SendDtmf"_s, { u"11"_s } },
            { u"StartAudioTuning"_s, {} }, { u"SetBandwidth"_s, { u"56000"_s } },
            { u"SetBandwidth"_s, { u"120000"_s } } }));
}

// ---- events ----

TEST_F(SipAgentWrapperTest, RegistrationKindsReportTheirStates)
{
    Create();
    // The states do not simply follow the kinds: 3 and 5 share 204, and no kind gives 206, so 6
    // continues at 207. A formula such as 201 plus the kind would be wrong from 5 on.
    const std::map<int, int> states = { { 0, 201 }, { 1, 202 }, { 2, 203 }, { 3, 204 }, { 4, 205 },
        { 5, 204 }, { 6, 207 }, { 7, 208 }, { 8, 209 } };
    for (const auto& [kind, state] : states) {
        reports.clear();
        // The failure code is passed with every kind and changes nothing; even kind 2 still
        // reports 203. Only the kind decides.
        ASSERT_TRUE(sip.Registration(kind, kSipFail));
        EXPECT_EQ(reports, std::vector<AgentReport>({ { state, 0 } })) << "kind " << kind;
    }
    for (const int kind : { -1, 9, 200 }) {
        reports.clear();
        sip.Registration(kind);
        EXPECT_TRUE(reports.empty()) << "kind " << kind;
    }
}

TEST_F(SipAgentWrapperTest, CallEventsOfTheFirstLegReportTheirStates)
{
    struct Case {
        const char* name;
        int kind;
        TSipResult status;
        std::vector<AgentReport> reported;
    };
    const std::vector<AgentReport> ended = { { 9, 4 }, { 1, 0 } };
    // Puts the cause in front of the two reports that close a call. For busy, this gives 103, then
    // 9 with tone 4, then 1.
    const auto endedWith = [&](int state) {
        std::vector<AgentReport> all { { state, 0 } };
        all.insert(all.end(), ended.begin(), ended.end());
        return all;
    };
    // Progress reports 5 and then a second state if the status has one here. The same status can
    // differ by kind: 407 adds nothing in progress but gives 105 at the end. An end whose status
    // has no state of its own, 0 included, falls back to 109.
    const Case cases[] = {
        { "idle", kCallIdle, 0, { { 0, 0 }, { 20, 0 } } },
        { "outgoing", kCallOutgoing, 0, { { 4, 0 } } },
        { "ringing", kCallProgress, kSipRinging, { { 5, 0 }, { 101, 2 } } },
        { "not found", kCallProgress, kSipNotFound, { { 5, 0 }, { 102, 0 } } },
        { "busy", kCallProgress, kSipBusyHere, { { 5, 0 }, { 103, 0 } } },
        { "timed out", kCallProgress, kSipRequestTimeout, { { 5, 0 }, { 104, 0 } } },
        { "session progress", kCallProgress, 0x00EF00B7, { { 5, 0 } } },
        { "407 in progress", kCallProgress, kSipProxyAuthRequired, { { 5, 0 } } },
        { "connected", kCallConnected, 0, { { 8, 3 } } },
        { "event 6", kCallEvent6, 0, { { 6, 0 } } },
        { "event 7", kCallEvent7, 0, { { 7, 0 } } },
        { "ended: network error", kCallEnded, kSipNetworkError, endedWith(107) },
        { "ended: not found", kCallEnded, kSipNotFound, endedWith(102) },
        { "ended: proxy authentication", kCallEnded, kSipProxyAuthRequired, endedWith(105) },
        { "ended: timed out", kCallEnded, kSipRequestTimeout, endedWith(104) },
        { "ended: busy", kCallEnded, kSipBusyHere, endedWith(103) },
        { "ended: status 0", kCallEnded, 0, endedWith(109) },
        { "ended: other", kCallEnded, static_cast<TSipResult>(0x80EF01F7), endedWith(109) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = PlaceCall();
        reports.clear();
        ASSERT_TRUE(sip.CallEvent(call, c.kind, c.status));
        EXPECT_EQ(reports, c.reported);
        EXPECT_EQ(sip.lastEventAnswer, kSipOk);
        // Stopping lets the next case's creation make a new component; while one exists, creation
        // returns early and the old call would carry over.
        agent.Stop();
    }
}

TEST_F(SipAgentWrapperTest, IncomingCallRingsAndUnknownKindIsUnexpected)
{
    Create();
    auto call = sip.Incoming();
    EXPECT_EQ(reports, std::vector<AgentReport>({ { 2, 1 } }));
    reports.clear();
    ASSERT_EQ(agent.Answer(), kSipOk);
    EXPECT_EQ(sip.calls.Of(u"Answer"_s), QList<QStringList>({ { QString::number(call->Id()) } }));

    // 8 is not a call kind the wrapper handles. It answers with an error instead of kSipOk and
    // reports nothing, even though the call itself is known.
    sip.CallEvent(call, 8);
    EXPECT_EQ(sip.lastEventAnswer, kSipUnexpected);
    EXPECT_TRUE(reports.empty());
}

TEST_F(SipAgentWrapperTest, SecondIncomingCallIsRefusedUnreported)
{
    Create();
    auto first = sip.Incoming();
    reports.clear();
    sip.calls.Clear();
    auto second = sip.Incoming();
    // The newcomer is ended with reason 2 while the first call keeps ringing. The refused call is
    // never stored, so its own end event below matches no leg and stays unreported.
    EXPECT_EQ(
        sip.calls.All(), std::vector<Call>({ { u"End"_s, { QString::number(second->Id()), u"2"_s } } }));
    EXPECT_TRUE(reports.empty());

    // The first call is still the one that ends.
    sip.Ended(second);
    EXPECT_TRUE(reports.empty());
    sip.Ended(first);
    EXPECT_EQ(reports, std::vector<AgentReport>({ { 109, 0 }, { 9, 4 }, { 1, 0 } }));
}

TEST_F(SipAgentWrapperTest, SecondLegEventsReportTheirStates)
{
    Create();
    auto leg = sip.Incoming(kCallTypeSecondLeg);
    sip.CallEvent(leg, kCallOutgoing);
    sip.CallEvent(leg, kCallProgress, kSipRinging);
    sip.Connected(leg);
    sip.Ended(leg);
    // The second leg's states are those of the first plus 20: 2, 4, 5, 8, 9 and 1 become 22, 24,
    // 25, 28, 29 and 21. Unlike the first leg, it has no tones, no extra state for ringing and no
    // cause before the end.
    EXPECT_EQ(reports,
        std::vector<AgentReport>({ { 22, 0 }, { 24, 0 }, { 25, 0 }, { 28, 0 }, { 29, 0 }, { 21, 0 } }));
}

TEST_F(SipAgentWrapperTest, EndOfTheFirstLegEndsATalkingSecondLeg)
{
    for (const bool talking : { true, false }) {
        SCOPED_TRACE(talking);
        auto call = PlaceCall();
        auto leg = sip.Incoming(kCallTypeSecondLeg);
        if (talking)
            sip.Connected(leg);
        sip.calls.Clear();
        sip.Ended(call);
        // A second leg that never connected is left alone when the first leg ends; only a talking
        // one is ended, with reason 0.
        EXPECT_EQ(sip.calls.Of(u"End"_s).size(), talking ? 1 : 0);
        if (talking) {
            EXPECT_EQ(sip.calls.Of(u"End"_s).front(), QStringList({ QString::number(leg->Id()), u"0"_s }));
        }
        agent.Stop();
    }
}

TEST_F(SipAgentWrapperTest, SecondLegNoticeDropsTheLegUnlessTheCallIsUnderWayOrTalking)
{
    struct Case {
        int firstLegKind;
        bool dropped;
    };
    // Only a first leg that has got no further than outgoing lets the notice drop the second leg.
    // Once there has been progress or a connection, the leg stays.
    const Case cases[] = { { kCallOutgoing, true }, { kCallProgress, false }, { kCallConnected, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLegKind);
        auto call = PlaceCall();
        sip.CallEvent(call, c.firstLegKind, kSipRinging);
        auto leg = sip.Incoming(kCallTypeSecondLeg);
        sip.calls.Clear();
        // A flag other than 0 is ignored in all three cases, so the drop counted below can only
        // come from the notice with 0.
        sip.SecondLegEvent(1, "not zero");
        EXPECT_TRUE(sip.calls.IsEmpty());
        sip.SecondLegEvent(0, "note");
        EXPECT_EQ(sip.calls.Count(u"End"_s), c.dropped ? 1 : 0);
        agent.Stop();
    }
}

TEST_F(SipAgentWrapperTest, MediaEventsChangeNothing)
{
    Create();
    ASSERT_TRUE(sip.Media(1, 2));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(sip.calls.IsEmpty());
}

TEST_F(SipAgentWrapperTest, StoppedComponentIsMadeAgainByTheNextCreation)
{
    auto call = PlaceCall();
    ASSERT_TRUE(sip.Stopped());
    EXPECT_FALSE(agent.Created());
    EXPECT_FALSE(agent.Started());
    EXPECT_FALSE(sip.Listening());
    // The log has no Destroyed entry yet. The stop is reported by the component itself, and
    // destroying it there would remove it while its own report is still running.
    EXPECT_EQ(sip.calls.Names(), QStringList({ u"ShutDown"_s, u"End"_s }));

    // What belonged to the stopped component is gone: no handle, no call.
    sip.calls.Clear();
    EXPECT_EQ(agent.Unregister(), kSipOk);
    agent.EndCall(kEndHangUp);
    EXPECT_TRUE(sip.calls.IsEmpty());

    ASSERT_EQ(
        agent.CreateComponent([this](int state, int tone) { reports.emplace_back(state, tone); }), kSipOk);
    EXPECT_EQ(sip.componentsMade, 2);
    EXPECT_TRUE(agent.Created());
    // The stopped component is kept until this creation, which destroys it first and only then
    // asks the factory for the new one, so two never exist at once.
    EXPECT_EQ(sip.calls.Names().mid(0, 3), QStringList({ u"Destroyed"_s, u"Create"_s, u"Start"_s }));
    EXPECT_TRUE(sip.Listening());
}

TEST_F(SipAgentWrapperTest, StopShutsDownOnceAndEndsTheCall)
{
    EXPECT_EQ(agent.Stop(), kAgentNoComponent);
    auto call = PlaceCall();
    EXPECT_EQ(agent.Stop(), kSipOk);
    // The component is shut down before the call is ended, the same order as when the component
    // stops by itself. The second Stop finds it already stopped and answers as if none had been
    // made.
    EXPECT_EQ(sip.calls.All(),
        std::vector<Call>({ { u"ShutDown"_s, {} }, { u"End"_s, { QString::number(call->Id()), u"0"_s } } }));
    EXPECT_EQ(agent.Stop(), kAgentNoComponent);
}

} // namespace
} // namespace rilo::callagent
