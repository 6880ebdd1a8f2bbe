/*
 * Checks the registrar and the far end against each other, with real agents on both sides of a
 * call. Each test starts its own registrar and then its agents, whose constructors return only
 * after the registration has succeeded or been refused as expected. Calls are followed through the
 * events of each agent separately, since one end's event says nothing about when the other's is
 * recorded.
 */
#include "sip_far_end.h"
#include "sip_registrar.h"

#include <gtest/gtest.h>

#include <string>

namespace rilo::peers {
namespace {

// A dollar and an ampersand must reach the registrar's check unchanged.
const SipAccount kFarEnd {"farend", "far$end&x"};
const SipAccount kCaller {"1001", "caller-secret"};

// The numbers with a fixed answer are named after their status, so a case shows what it expects.
SipRegistrarOptions TwoAccounts()
{
    SipRegistrarOptions options;
    options.accounts = {kFarEnd, kCaller};
    options.fixedAnswers = {{"404", 404}, {"486", 486}, {"408", 408}, {"407", 407}};
    return options;
}

SipFarEndOptions Agent(const SipAccount& account, bool autoAnswer = true)
{
    SipFarEndOptions options;
    options.user = account.user;
    options.password = account.password;
    options.autoAnswer = autoAnswer;
    return options;
}

TEST(SipRegistrarTest, RegistersAnAccountWithItsPasswordAndRefusesAWrongOne)
{
    SipRegistrar registrar(TwoAccounts());
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(registrar.Host().rfind("127.0.0.", 0), 0u);

    SipFarEnd registered(registrar.Host(), Agent(kFarEnd));
    // The constructor has already waited for this event; the recorded one is returned again for
    // its param.
    EXPECT_EQ(registered.WaitForEvent("REGISTER_OK")["param"], "200 OK");

    // A known user with a wrong password, then an unknown user with a password valid for another:
    // both must get 401.
    SipFarEndOptions wrong = Agent({kCaller.user, "not-the-password"});
    wrong.expectRegistered = false;
    SipFarEnd refused(registrar.Host(), wrong);
    EXPECT_EQ(refused.WaitForEvent("REGISTER_FAIL")["param"].substr(0, 3), "401");
    EXPECT_EQ(refused.Count("REGISTER_OK"), 0u);

    SipFarEndOptions unknown = Agent({"1002", kCaller.password});
    unknown.expectRegistered = false;
    SipFarEnd stranger(registrar.Host(), unknown);
    EXPECT_EQ(stranger.WaitForEvent("REGISTER_FAIL")["param"].substr(0, 3), "401");
}

TEST(SipRegistrarTest, RelaysACallToTheRegisteredFarEndWhichAnswersAndHearsTheCaller)
{
    SipRegistrar registrar(TwoAccounts());
    SipFarEnd farEnd(registrar.Host(), Agent(kFarEnd));
    // The caller only dials, so it needs no automatic answer.
    SipFarEnd caller(registrar.Host(), Agent(kCaller, false));

    caller.Dial(registrar.Uri(farEnd.User()));
    EXPECT_EQ(farEnd.WaitForEvent("CALL_ESTABLISHED")["peer"], registrar.Uri(kCaller.user));
    caller.WaitForEvent("CALL_ESTABLISHED");
    // Audio flows both ways.
    farEnd.WaitForEvent("CALL_RTPESTAB");
    caller.WaitForEvent("CALL_RTPESTAB");

    // The caller hangs up: the far end sees the end.
    caller.HangUp();
    farEnd.WaitForEvent("CALL_CLOSED");
    EXPECT_EQ(farEnd.Count("CALL_CLOSED"), 1u);

    // And the other way round: the far end ends the next call.
    caller.Dial(registrar.Uri(farEnd.User()));
    // Events of the first call stay recorded, so a wait without the 2 would return at once with
    // the old one. The same holds for the later waits.
    farEnd.WaitForEvent("CALL_ESTABLISHED", 2);
    caller.WaitForEvent("CALL_ESTABLISHED", 2);
    farEnd.HangUp();
    caller.WaitForEvent("CALL_CLOSED", 2);
}

// The number dialled, and the three digits that must begin the param of CALL_CLOSED.
struct FixedAnswerCase {
    const char* number;
    const char* status;
};

class SipRegistrarAnswerTest : public ::testing::TestWithParam<FixedAnswerCase> {};

TEST_P(SipRegistrarAnswerTest, AnswersChosenAndUnknownNumbersItself)
{
    SipRegistrar registrar(TwoAccounts());
    SipFarEnd caller(registrar.Host(), Agent(kCaller, false));
    caller.Dial(registrar.Uri(GetParam().number));
    EXPECT_EQ(caller.WaitForEvent("CALL_CLOSED")["param"].substr(0, 3), GetParam().status);
    // Read after the call has closed, so a call that was answered first would show here.
    EXPECT_EQ(caller.Count("CALL_ESTABLISHED"), 0u);
}

// The last argument names the cases, as in Number486. The names must differ and hold only
// characters that GoogleTest accepts, which plain digits do.
INSTANTIATE_TEST_SUITE_P(Numbers, SipRegistrarAnswerTest,
    ::testing::Values(FixedAnswerCase {"486", "486"}, FixedAnswerCase {"404", "404"},
        FixedAnswerCase {"408", "408"}, FixedAnswerCase {"407", "407"},
        // Nobody registered it.
        FixedAnswerCase {"5555", "404"}),
    [](const auto& info) { return std::string("Number") + info.param.number; });

} // namespace
} // namespace rilo::peers
