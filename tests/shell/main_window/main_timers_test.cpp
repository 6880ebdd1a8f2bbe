/*
 * Runs TAutoAway against a connected session in simulated time and follows the user from available
 * through both idle stages and back. The fixture joins three things by reference or pointer: the
 * clock's timer that triggers the checks, the last-input tick that the idle source reports, and
 * the window state that holds the stage flags. A test calls MakeAutoAway, moves the clock or calls
 * Input, and then reads the flags, the session's own presence and the debug lines. Idle time is
 * the distance between Now and lastInput, so no test waits in real time.
 */
#include "shell/main_window/main_timers.h"

#include "shell/main_window/main_form.h"
#include "support/fake_idle_source.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

namespace {

// Ticks start far from 0, which an idle source reports as "unknown".
constexpr std::uint32_t kBaseTick = 5'000'000;
constexpr qint64 kMinute = 60'000;

// Auto-away on a connected session whose user last touched the machine at lastInput, with the
// main window's auto-away timer in simulated time.
class AutoAwayTest : public SessionFixture {
protected:
    void SetUp() override
    {
        // The session exists only after MakeConnectedSession, so preferences and presence come
        // last. Status "working" and priority 3 serve as marks: finding them again after an
        // absence proves that the saved presence was restored.
        SessionFixture::SetUp();
        MakeConnectedSession();
        TPrefController& prefs = session->Prefs();
        prefs.SetInt(u"away_time"_s, 5);
        prefs.SetInt(u"xa_time"_s, 20);
        prefs.SetString(u"away_status"_s, u"走开了"_s);
        prefs.SetString(u"xa_status"_s, u"很久不在"_s);
        prefs.SetBool(u"aa_reduce_pri"_s, false);
        session->SetPresence(QString(), u"working"_s, 3);
    }

    // Sets the session and the enabling flag before Start. It overwrites both, so a test that
    // wants either otherwise must change it after this call.
    void MakeAutoAway(bool aaTest = false)
    {
        TAutoAway::TOptions options;
        options.AATest = aaTest;
        options.Ticks = [this] { return Now(); };
        options.DebugLog = [this](const QString& line) { console.append(line); };
        autoAway = std::make_unique<TAutoAway>(
            *timer, state, std::make_unique<FakeIdleSource>(lastInput), options);
        autoAway->SetSession(session.get());
        state.FAutoAwayEnabled = true;
        autoAway->Start();
    }

    // With the clock at 300'000 ms this gives 5'300'000, 300 seconds after the initial lastInput.
    // The longest run here, 30 minutes, stays far below the 32-bit limit.
    std::uint32_t Now() const { return kBaseTick + std::uint32_t(clock.Now()); }
    void Input() { lastInput = Now(); }

    const TJabberOwnPresence& Own() const { return session->OwnPresence(); }

    // The idle source follows later changes of this value, so a test may set it at any time; 0
    // stands for an unknown last input.
    std::uint32_t lastInput = kBaseTick;
    TMainWindowState state;
    std::unique_ptr<ManualTimer> timer = clock.MakeTimer();
    // Declared after the state and the timer it refers to, so it is destroyed before them.
    std::unique_ptr<TAutoAway> autoAway;
    QStringList console;
};

} // namespace

// The edge case of the stages with the thresholds in minutes, and the same in seconds with the
// aatest switch.
struct StageCase {
    const char* name;
    bool aaTest;
    qint64 unitMs;
    int checkMs;
};

class AutoAwayStagesTest : public AutoAwayTest, public ::testing::WithParamInterface<StageCase> { };

// In minutes the first advance is 300'000 − 10'000 = 290'000 ms, one check short of the threshold
// of 5; the next check crosses it. In seconds the same steps are 4'000 and 1'000 ms.
TEST_P(AutoAwayStagesTest, GoesAwayThenExtendedAwayAndBackAtTheFirstInput)
{
    const StageCase& c = GetParam();
    MakeAutoAway(c.aaTest);
    EXPECT_TRUE(state.FIdleSourceReady);
    EXPECT_EQ(state.FAutoAwayTickSeconds * 1000, c.checkMs);
    EXPECT_EQ(timer->Interval(), c.checkMs);

    clock.Advance(5 * c.unitMs - c.checkMs);
    EXPECT_FALSE(state.FAutoAway);
    EXPECT_EQ(Own().Show(), QString());

    clock.Advance(c.checkMs);
    EXPECT_TRUE(state.FAutoAway);
    // Both stages go out as "xa"; the status text and the two flags tell them apart.
    EXPECT_EQ(Own().Show(), u"xa"_s);
    EXPECT_EQ(Own().Status(), u"走开了"_s);
    EXPECT_EQ(Own().Priority(), 3);
    EXPECT_TRUE(session->Paused());
    // While the user is away the check runs each second, whatever the unit, so that a return is
    // noticed quickly.
    EXPECT_EQ(timer->Interval(), 1000);
    EXPECT_EQ(state.FSavedStatus, u"working"_s);
    EXPECT_TRUE(sent.last().contains(u"<show>xa</show>"_s)) << sent.last().toStdString();

    // What arrives meanwhile waits for the user.
    QStringList delivered;
    session->QueueEvent(
        u"/packet/message"_s, nullptr, [&](const QString& event, TXMLTag*) { delivered.append(event); });

    // 5 + 15 units reach the second threshold of 20. The stages exclude each other: the first flag
    // falls when the second rises.
    clock.Advance(15 * c.unitMs);
    EXPECT_FALSE(state.FAutoAway);
    EXPECT_TRUE(state.FAutoXA);
    EXPECT_EQ(Own().Show(), u"xa"_s);
    EXPECT_EQ(Own().Status(), u"很久不在"_s);
    EXPECT_TRUE(delivered.isEmpty());

    // Input between two checks: the next one finds less than a unit of idle time.
    clock.Advance(500);
    Input();
    clock.Advance(500);
    EXPECT_FALSE(state.FAutoAway);
    EXPECT_FALSE(state.FAutoXA);
    EXPECT_EQ(Own().Show(), QString());
    EXPECT_EQ(Own().Status(), u"working"_s);
    EXPECT_EQ(Own().Priority(), 3);
    EXPECT_FALSE(session->Paused());
    // The queued event arrives exactly once, when the session is no longer paused.
    EXPECT_EQ(delivered, QStringList { u"/packet/message"_s });
    EXPECT_TRUE(timer->IsActive());
    EXPECT_EQ(timer->Interval(), c.checkMs);
    // Exactly three lines: the repeated checks within a stage do not set it again.
    EXPECT_EQ(
        console, (QStringList { u"Setting AutoAway"_s, u"Setting AutoXA"_s, u"Setting Auto Available"_s }));
}

INSTANTIATE_TEST_SUITE_P(Units, AutoAwayStagesTest,
    ::testing::Values(
        StageCase { "Minutes", false, kMinute, 10000 }, StageCase { "AATestSeconds", true, 1000, 1000 }),
    [](const auto& info) { return std::string(info.param.name); });

// Priority 3 must be saved on entering the first stage. If the second stage saved it again, it
// would store the reduced 0 and the user would come back with that.
TEST_F(AutoAwayTest, ReducedPriorityGoesOutAsZeroAndTheSavedOneComesBack)
{
    session->Prefs().SetBool(u"aa_reduce_pri"_s, true);
    MakeAutoAway();
    clock.Advance(5 * kMinute);
    EXPECT_EQ(Own().Priority(), 0);
    clock.Advance(15 * kMinute);
    ASSERT_TRUE(state.FAutoXA);
    EXPECT_EQ(Own().Priority(), 0);
    Input();
    clock.Advance(1000);
    EXPECT_EQ(Own().Priority(), 3);
}

TEST_F(AutoAwayTest, StageOneCanReturnStraightToAvailable)
{
    MakeAutoAway();
    clock.Advance(6 * kMinute);
    ASSERT_TRUE(state.FAutoAway);
    Input();
    clock.Advance(1000);
    EXPECT_FALSE(state.FAutoAway);
    EXPECT_FALSE(state.FAutoXA);
    EXPECT_EQ(Own().Show(), QString());
}

// Nothing makes the user away: a presence they chose, invisibility, the preference switched
// off, no session, or an idle source that knows nothing.
enum class Block { OwnBusy, OwnAway, Invisible, SwitchedOff, NoSession, UnknownLastInput };

// The names are looked up by the enumerator's number, so this list must keep the order of Block.
std::string BlockName(const ::testing::TestParamInfo<Block>& info)
{
    static const char* const names[]
        = { "OwnBusy", "OwnAway", "Invisible", "SwitchedOff", "NoSession", "UnknownLastInput" };
    return names[int(info.param)];
}

class AutoAwayBlockedTest : public AutoAwayTest, public ::testing::WithParamInterface<Block> {
protected:
    void Arrange(Block block)
    {
        switch (block) {
        case Block::OwnBusy:
            session->SetPresence(u"dnd"_s, QString(), 3);
            break;
        case Block::OwnAway:
            session->SetPresence(u"away"_s, QString(), 3);
            break;
        case Block::Invisible:
            session->OwnPresence().SetInvisible(true);
            break;
        case Block::SwitchedOff:
            state.FAutoAwayEnabled = false;
            break;
        case Block::NoSession:
            autoAway->SetSession(nullptr);
            break;
        case Block::UnknownLastInput:
            // Taken as a real tick, 0 would mean more than 83 minutes of idle time, past both
            // thresholds, so the value needs its own check.
            lastInput = 0;
            break;
        }
    }
};

TEST_P(AutoAwayBlockedTest, NeverGoesAway)
{
    MakeAutoAway();
    // Comes after MakeAutoAway, which would otherwise undo the cases that clear the session or the
    // enabling flag.
    Arrange(GetParam());
    const QString show = Own().Show();
    // Ten minutes beyond the later threshold, so neither stage can still be pending.
    clock.Advance(30 * kMinute);
    EXPECT_FALSE(state.FAutoAway);
    EXPECT_FALSE(state.FAutoXA);
    EXPECT_EQ(Own().Show(), show);
    EXPECT_FALSE(session->Paused());
    EXPECT_TRUE(console.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoAwayBlockedTest,
    ::testing::Values(Block::OwnBusy, Block::OwnAway, Block::Invisible, Block::SwitchedOff, Block::NoSession,
        Block::UnknownLastInput),
    BlockName);

// Flag and session are both set, which leaves the absent idle source as the only reason not to
// start. The local object hides the fixture's member of the same name.
TEST_F(AutoAwayTest, WithoutAnIdleSourceNeverStartsAndKnowsNoLastInput)
{
    state.FAutoAwayEnabled = true;
    TAutoAway autoAway(*timer, state, nullptr, {});
    autoAway.SetSession(session.get());
    autoAway.Start();
    EXPECT_FALSE(state.FIdleSourceReady);
    EXPECT_FALSE(timer->IsActive());
    std::uint32_t tick = 7;
    EXPECT_FALSE(autoAway.GetLastInputInfo(tick));
    EXPECT_EQ(autoAway.GetLastInputTick(), 0u);
}

TEST_F(AutoAwayTest, AnswersTheLastInputOfItsSource)
{
    MakeAutoAway();
    // Changed after the source was built: the answer must be the current value, not the one from
    // the start.
    lastInput = kBaseTick + 1234;
    std::uint32_t tick = 0;
    ASSERT_TRUE(autoAway->GetLastInputInfo(tick));
    EXPECT_EQ(tick, kBaseTick + 1234);
}
