/*
 * Plays sequences of call state numbers into the sniffer and checks the record that comes out. In
 * these sequences 5 opens a record, 8 starts the talk seconds, and 1, 9, 201 and 205 end the call
 * and post the record through the controller to a collecting report. The timer is fired by hand
 * and the clock is fixed, so each sequence has one exact result.
 */
#include "telephony/sniffer_voip.h"

#include "telephony/report.h"
#include "telephony/telephony_test_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

constexpr int kTick = -1; // one second of the talk timer, in a state sequence

using test::TCollectingReport;

class SnifferTest : public ::testing::Test {
protected:
    SnifferTest()
    {
        // The controller takes over the report, so a plain pointer is kept before the move for
        // reading the posted records back.
        auto report = std::make_unique<TCollectingReport>();
        posted = report.get();
        controller.AddReport(std::move(report));
        auto timer = std::make_unique<test::ManualTimer>();
        talkTimer = timer.get();
        sniffer = std::make_unique<TSniffer_VOIP>(&controller, std::move(timer),
                                                  [this] { return now; });
    }

    void Feed(const std::vector<int>& sequence)
    {
        for (int state : sequence) {
            // A tick is negative, so it can't be mistaken for a call state; it fires the timer and
            // adds nothing to the expected code.
            if (state == kTick)
                talkTimer->Fire();
            else
                sniffer->SetCallState(state);
        }
    }

    // Declared before the sniffer, and so destroyed after it: the sniffer is given a pointer to
    // this controller.
    TReportController controller;
    TCollectingReport* posted = nullptr;
    test::ManualTimer* talkTimer = nullptr;
    QDateTime now = QDateTime(QDate(2026, 3, 7), QTime(9, 4, 5));
    std::unique_ptr<TSniffer_VOIP> sniffer;
};

TEST_F(SnifferTest, StateSequencesGiveTheirRecord)
{
    struct Case {
        const char* name;
        std::vector<int> states;
        const char* callstatus; // nullptr: nothing posted
        int time;
        const char* code;
    };
    // The cases share one sniffer, so each also shows that the one before left nothing behind. In
    // the second 8 case two ticks count 2, the second 8 sets the seconds back to 0, and one more
    // tick gives the expected 1.
    const Case cases[] = {
        {"ended before talking", {5, 101, 1}, "0", 0, "5,101,1,"},
        {"talked then ended by 9", {5, 101, 8, kTick, kTick, kTick, 9}, "1", 3, "5,101,8,9,"},
        {"one talk ended by 1", {5, 8, kTick, kTick, kTick, kTick, 1}, "0", 4, "5,8,1,"},
        {"second 8 restarts the seconds", {5, 8, kTick, kTick, 8, kTick, 201}, "1", 1, "5,8,8,201,"},
        {"205 ends too", {5, 205}, "0", 0, "5,205,"},
        {"a second 5 keeps the record and stops the timer", {5, 8, kTick, 5, kTick, 1}, "0", 0, "5,8,5,1,"},
        {"states before 5 are not counted", {8, 9, 3, 5, 8, kTick, 9}, "1", 1, "5,8,9,"},
        {"no record without 5", {101, 8, kTick, 9, 1}, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The report keeps growing over the cases, so the index of the next record is taken before
        // feeding.
        const int before = posted->Count();
        Feed(c.states);
        if (!c.callstatus) {
            EXPECT_EQ(posted->Count(), before);
            continue;
        }
        ASSERT_EQ(posted->Count(), before + 1);
        const TReportInfo_VOIP& record = posted->Record(before);
        EXPECT_EQ(record.callstatus, QString::fromUtf8(c.callstatus));
        EXPECT_EQ(record.time, c.time);
        EXPECT_EQ(record.code, QString::fromUtf8(c.code));
        EXPECT_EQ(record.starttime, u"2026-03-07 09:04:05"_s);
        EXPECT_EQ(sniffer->Record(), nullptr);
        EXPECT_FALSE(sniffer->TalkTimerActive());
    }
}

TEST_F(SnifferTest, NineThenOnePostsOneRecordOnly)
{
    // The 9 has already posted and closed the record, so the 1 neither adds to its code nor turns
    // its status into 0.
    Feed({5, 8, kTick, 9, 1});
    ASSERT_EQ(posted->Count(), 1);
    EXPECT_EQ(posted->Record(0).code, u"5,8,9,"_s);
    EXPECT_EQ(posted->Record(0).callstatus, u"1"_s);
}

TEST_F(SnifferTest, SettersFillTheOpenRecordOnly)
{
    sniffer->SetCallId(u"ignored"_s);
    sniffer->SetCallState(5);
    sniffer->SetCallId(u"10001"_s);
    sniffer->SetCalledId(u"862088880000"_s);
    sniffer->SetUserName(u"sip10001"_s);
    sniffer->SetIpAddr(u"127.0.0.9"_s);
    sniffer->SetSipType(u"brenvar"_s);
    sniffer->SetKeyId(u"rilo"_s);
    sniffer->SetCallState(1);
    sniffer->SetCallId(u"after"_s); // no record open: nothing

    // A second call without setters shows that a new record starts empty and with an Id of its
    // own.
    sniffer->SetCallState(5);
    sniffer->SetCallState(1);

    ASSERT_EQ(posted->Count(), 2);
    const TReportInfo_VOIP& first = posted->Record(0);
    EXPECT_EQ(first.callid, u"10001"_s);
    EXPECT_EQ(first.calledid, u"862088880000"_s);
    EXPECT_EQ(first.username, u"sip10001"_s);
    EXPECT_EQ(first.ipaddr, u"127.0.0.9"_s);
    EXPECT_EQ(first.siptype, u"brenvar"_s);
    EXPECT_EQ(first.keyid, u"rilo"_s);
    const TReportInfo_VOIP& second = posted->Record(1);
    EXPECT_EQ(second.callid, QString());
    EXPECT_NE(first.Id, second.Id);
}

TEST_F(SnifferTest, TalkTimerTicksEverySecondAndStopsItselfWithoutARecord)
{
    sniffer->SetCallState(8); // no record: the timer runs but counts nothing
    EXPECT_TRUE(talkTimer->IsActive());
    EXPECT_EQ(talkTimer->Interval(), 1000);
    talkTimer->Fire();
    EXPECT_FALSE(talkTimer->IsActive());
    EXPECT_EQ(sniffer->TalkSeconds(), 0);
    EXPECT_EQ(sniffer->TalkCount(), 0);

    // The earlier 8 left no trace: this call counts 2 seconds and its first talk.
    Feed({5, 8, kTick, kTick});
    EXPECT_EQ(sniffer->TalkSeconds(), 2);
    EXPECT_EQ(sniffer->TalkCount(), 1);
}

TEST(Sniffer, WithoutAControllerTheRecordIsDropped)
{
    TSniffer_VOIP sniffer(nullptr, std::make_unique<test::ManualTimer>());
    sniffer.SetCallState(5);
    ASSERT_NE(sniffer.Record(), nullptr);
    // Ending the call closes the record even with no controller to post it to.
    sniffer.SetCallState(1);
    EXPECT_EQ(sniffer.Record(), nullptr);
}

} // namespace
} // namespace rilo
