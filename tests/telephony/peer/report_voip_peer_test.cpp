/*
 * Drives the call-report uploader against a scripted SOAP service and checks which records are
 * sent, repeated, kept or written to the spool file. A test scripts the service's replies, posts
 * records and runs the event loop until the uploader is idle; the messages it hands over gather in
 * one shared list that the conditions and checks read. Destroying the uploader is part of many
 * tests, since that is when unsent records are written to disk. The spool can then be read back,
 * so such checks come after the inner scope has closed. The clock is fixed, which makes the age of
 * a record a matter of its date alone.
 */
#include "telephony/report_voip.h"

#include "support/queued_call_hook.h"
#include "telephony/peer/soap_fixture.h"
#include "telephony/sniffer_voip.h"
#include "telephony/telephony_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The fixed present for the whole file. Record ages are counted from it, and the last test expects
// it as a call's start time.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0, 0));
QDateTime Now()
{
    return kNow;
}

// Gathers the uploader's messages across calls of RunUntil. A test that wants a fresh count has to
// clear the list itself.
class ReportVoipTest : public test::DataFolderTest {
protected:
    // Runs the event loop until the condition holds after a handled message. The uploader hands
    // every result over as a message, so this waits for its events, never for a time; the guard
    // timer only ends a test that hangs.
    bool RunUntil(TReport_VOIP& report, const std::function<bool()>& condition,
                  const std::function<void(const TReportMessage&)>& onMessage = {})
    {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        // This observer refers to locals of this call, so it has to be replaced before returning.
        report.SetMessageObserver([&](const TReportMessage& message) {
            seen.push_back(message);
            // The test's handler runs before the condition is checked, so a record it posts counts
            // as pending and keeps the loop going.
            if (onMessage)
                onMessage(message);
            if (condition())
                loop.quit();
        });
        // The condition may already hold, and then no further message might come to end the loop.
        if (!condition()) {
            guard.start(60000);
            loop.exec();
        }
        report.SetMessageObserver([this](const TReportMessage& message) { seen.push_back(message); });
        return condition();
    }

    // The uploader sleeps: the last pass ended with nothing queued.
    std::function<bool()> Idle(const TReport_VOIP& report)
    {
        // The last message has to be a pass end, with nothing busy and no change queued. Records
        // may still be in the list, as after a pass without replies. The report is held by
        // reference and must outlive the returned function.
        return [this, &report] {
            return !seen.empty() && seen.back().WParam == report_pass_ended && report.BusyCount() == 0
                   && report.Changes().empty();
        };
    }

    std::function<bool()> Seen(int wparam, int times)
    {
        // Counts since the list was last cleared, and is satisfied by more than the wanted number
        // as well.
        return [this, wparam, times] {
            int count = 0;
            for (const TReportMessage& message : seen)
                count += message.WParam == wparam ? 1 : 0;
            return count >= times;
        };
    }

    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const TReportMessage& message : seen)
            codes.push_back(message.WParam);
        return codes;
    }

    static std::vector<QString> Guids(const std::vector<QJsonObject>& requests)
    {
        std::vector<QString> guids;
        for (const QJsonObject& request : requests)
            guids.push_back(test::TSoapFixture::Field(request, "guID"));
        return guids;
    }

    // Ids in the spool file, in file order.
    std::vector<QString> SpooledIds() const
    {
        // Reads the file through a separate object, so it shows what was really written and not
        // what the report holds in memory. Records are grouped, and the inner loop walks each
        // group.
        TXMLReportFile_VOIP file(SpoolPath(), 0, Now);
        file.Load();
        std::vector<QString> ids;
        for (int d = 0; d < file.Items().Count(); ++d) {
            for (int r = 0; r < file.Items().Objects(d)->Count(); ++r)
                ids.push_back(file.Items().Objects(d)->Objects(r)->Id);
        }
        return ids;
    }

    std::vector<TReportMessage> seen;
};

TEST_F(ReportVoipTest, AnAcceptedRecordIsRemovedWhenThePassEnds)
{
    // The service can word its acceptance in two ways, and both have to lead to the same result.
    for (const QString& mode : {u"accept"_s, u"accept-ref"_s}) {
        SCOPED_TRACE(mode.toStdString());
        seen.clear();
        test::TSoapFixture fixture({mode});
        TReport_VOIP report(7, dataFolder, fixture.Settings(), Now);
        report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-09 10:00:00"_s));

        int heldWhenAccepted = -1;
        ASSERT_TRUE(RunUntil(report, Idle(report), [&](const TReportMessage& message) {
            // Looks at the list from inside the acceptance message, before the pass has ended.
            if (message.WParam == report_accepted)
                heldWhenAccepted = report.Count();
        }));
        EXPECT_EQ(heldWhenAccepted, 1); // removing waited for the pass end
        EXPECT_EQ(report.Count(), 0);
        // The first pass end closes the pass that sent the record. The second belongs to a pass
        // with nothing left to send, after which the uploader sleeps.
        EXPECT_EQ(Codes(), (std::vector<int>{report_accepted, report_pass_ended, report_pass_ended}));
        EXPECT_EQ(seen[0].Msg, report_message);
        EXPECT_EQ(seen[0].LParam, u"{A}"_s);
        EXPECT_EQ(seen[0].Result, u"1"_s);

        const std::vector<QJsonObject> requests = fixture.TakeReported();
        ASSERT_EQ(requests.size(), 1u);
        const QJsonObject& request = requests[0];
        const std::pair<const char*, const char*> fields[] = {
            {"accdid", "10001"}, {"did", "862088880000"}, {"flg", "1"}, {"guID", "{A}"}, {"id", "{A}"},
            {"ip", "127.0.0.9"}, {"reason", "5,101,8,9,"}, {"sipID", "brenvar"},
            {"starttime", "2026-03-09 10:00:00"}, {"time", "37"}, {"username", "sip10001"}, {"keyid", "rilo"},
        };
        for (const auto& [name, value] : fields)
            EXPECT_EQ(test::TSoapFixture::Field(request, name), QString::fromUtf8(value)) << name;
    }
}

TEST_F(ReportVoipTest, ThreeFailedAttemptsMoveTheRecordToTheSpool)
{
    // One reply for each attempt, in order, and whether the record should end up in the spool.
    struct Case {
        QStringList replies;
        bool spooled;
    };
    const Case cases[] = {
        {{u"fault"_s, u"fault"_s, u"fault"_s}, true},
        {{u"fault-200"_s, u"status-503"_s, u"drop"_s}, true},
        {{u"drop"_s, u"drop"_s, u"drop"_s}, true},
        {{u"fault"_s, u"drop"_s, u"accept"_s}, false}, // the third attempt succeeds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies.join(u',').toStdString());
        seen.clear();
        // A spool left by the row before would be loaded at the start and sent along with this
        // row's record.
        QFile::remove(SpoolPath());
        test::TSoapFixture fixture(c.replies);
        {
            // The inner scope ends the report before the file is checked, because shutting down
            // writes the spool.
            TReport_VOIP report(7, dataFolder, fixture.Settings(), Now);
            report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-09 10:00:00"_s));
            ASSERT_TRUE(RunUntil(report, Idle(report)));

            EXPECT_EQ(Guids(fixture.TakeReported()), (std::vector<QString>{u"{A}"_s, u"{A}"_s, u"{A}"_s}));
            EXPECT_EQ(report.Count(), 0);
            ASSERT_FALSE(seen.empty());
            // The first message already tells the final outcome, so the failed attempts before it
            // are not announced one by one.
            EXPECT_EQ(seen[0].WParam, c.spooled ? report_failed : report_accepted);
            EXPECT_EQ(seen[0].LParam, u"{A}"_s);
            // While the report lives, a failed record has moved from the list to the spool in
            // memory.
            EXPECT_EQ(report.SpoolFile().Items().RecordCount(), c.spooled ? 1 : 0);
        }
        if (c.spooled)
            EXPECT_EQ(SpooledIds(), std::vector<QString>{u"{A}"_s});
        else
            EXPECT_FALSE(QFileInfo::exists(SpoolPath()));
    }
}

TEST_F(ReportVoipTest, NoReplyLeavesTheRecordInTheList)
{
    // Three empty replies use up the attempts of one pass, but unlike a fault they don't count as
    // a failure.
    test::TSoapFixture fixture({u"nil"_s, u"nil"_s, u"nil"_s});
    {
        TReport_VOIP report(7, dataFolder, fixture.Settings(), Now);
        report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-09 10:00:00"_s));
        ASSERT_TRUE(RunUntil(report, Idle(report)));

        EXPECT_EQ(fixture.TakeReported().size(), 3u);
        // Neither accepted nor failed is announced, and the record stays in the list for a later
        // pass.
        EXPECT_EQ(Codes(), std::vector<int>{report_pass_ended});
        EXPECT_EQ(report.Count(), 1);
        EXPECT_EQ(report.SpoolFile().Items().RecordCount(), 0);
    }
    EXPECT_EQ(SpooledIds(), std::vector<QString>{u"{A}"_s}); // unsent at shut-down
}

TEST_F(ReportVoipTest, AReplyWithAnotherGuidKeepsTheRecordForTheNextPass)
{
    test::TSoapFixture fixture({u"other"_s});
    TReport_VOIP report(7, dataFolder, fixture.Settings(), Now);
    report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-09 10:00:00"_s));
    ASSERT_TRUE(RunUntil(report, Idle(report)));
    // One pass end is enough here. The acceptance named no record in the list, so no removal was
    // queued that would need another pass.
    EXPECT_EQ(Codes(), (std::vector<int>{report_accepted, report_pass_ended}));
    EXPECT_EQ(seen[0].LParam, u"{00000000-0000-0000-0000-000000000000}"_s);
    EXPECT_EQ(report.Count(), 1);

    // Without clearing, the earlier pass end could satisfy Idle before the new pass has begun.
    seen.clear();
    report.Post(test::MakeRecord(u"{B}"_s, u"2026-03-09 11:00:00"_s));
    ASSERT_TRUE(RunUntil(report, Idle(report)));
    EXPECT_EQ(report.Count(), 0);
    // A is sent again, ahead of B, because it never left the list. With the script used up, the
    // service accepts both.
    EXPECT_EQ(Guids(fixture.TakeReported()), (std::vector<QString>{u"{A}"_s, u"{A}"_s, u"{B}"_s}));
}

TEST_F(ReportVoipTest, RecordsPostedDuringAPassAreSentInTheNextOne)
{
    test::TSoapFixture fixture;
    TReport_VOIP report(7, dataFolder, fixture.Settings(), Now);
    report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-09 10:00:00"_s));

    size_t changesAfterPost = 0;
    int heldAfterPost = -1;
    ASSERT_TRUE(RunUntil(report, Idle(report), [&](const TReportMessage& message) {
        if (message.WParam == report_accepted && message.LParam == u"{A}"_s) {
            // Posted from inside a message, while the pass still walks the list. The record is
            // therefore queued as a change and the list keeps its single entry.
            report.Post(test::MakeRecord(u"{B}"_s, u"2026-03-09 10:05:00"_s));
            changesAfterPost = report.Changes().size();
            heldAfterPost = report.Count();
        }
    }));
    EXPECT_EQ(changesAfterPost, 2u); // remove A, add B
    EXPECT_EQ(heldAfterPost, 1);
    // The first pass sends A, the second sends B, and the third finds nothing to do.
    EXPECT_EQ(Codes(), (std::vector<int>{report_accepted, report_pass_ended, report_accepted, report_pass_ended,
                                         report_pass_ended}));
    EXPECT_EQ(seen[2].LParam, u"{B}"_s);
    EXPECT_EQ(Guids(fixture.TakeReported()), (std::vector<QString>{u"{A}"_s, u"{B}"_s}));
    EXPECT_EQ(report.Count(), 0);
}

TEST_F(ReportVoipTest, ShutDownSpoolsEverythingUnsentIntoTheDataFolder)
{
    // A: no reply three times, then accepted in the second pass; B: held in flight at shut-down;
    // C: posted while B is in flight.
    test::TSoapFixture fixture({u"nil"_s, u"nil"_s, u"nil"_s, u"accept"_s, u"hold"_s});
    {
        TReport_VOIP report(7, dataFolder, fixture.Settings(), Now);
        EXPECT_EQ(TReport_VOIP::SpoolFileName(dataFolder), SpoolPath());
        report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-08 10:00:00"_s));
        ASSERT_TRUE(RunUntil(report, Idle(report)));
        report.Post(test::MakeRecord(u"{B}"_s, u"2026-03-09 10:00:00"_s));
        // Idle can't be waited for here, since B's call stays open. A's acceptance is the last
        // message before that.
        ASSERT_TRUE(RunUntil(report, Seen(report_accepted, 1)));
        // Takes three requests without a reply, the accepted one and B's. After the fifth, B is
        // known to be in flight.
        for (int i = 0; i < 5; ++i)
            fixture.NextRequest(); // the last one is B's, now held by the service
        report.Post(test::MakeRecord(u"{C}"_s, u"2026-03-09 12:00:00"_s));
        EXPECT_EQ(report.Count(), 2);          // A (accepted, removal queued) and B
        EXPECT_EQ(report.Changes().size(), 2u); // remove A, add C
    } // shut-down aborts B's call
    // Released after the report is gone. An answer given earlier could have had B accepted.
    fixture.Release();

    // A is missing although it was still in the list, so shutting down carries out the queued
    // removal and adds C before it writes.
    EXPECT_EQ(SpooledIds(), (std::vector<QString>{u"{B}"_s, u"{C}"_s}));
    // Nothing went to the working folder.
    EXPECT_TRUE(QDir(workFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ReportVoipTest, ShutDownLetsGoOfAnUploaderWaitingForTheGuiThread)
{
    test::TSoapFixture fixture({u"accept"_s});
    // Held by pointer so that it can be destroyed in the middle of a delivery.
    auto report = std::make_unique<TReport_VOIP>(7, dataFolder, fixture.Settings(), Now);
    report->SetMessageObserver([this](const TReportMessage& message) { seen.push_back(message); });
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The acceptance waits in its hand-over when the report goes: shutting down must neither
    // wait for the uploader nor let the hand-over reach the freed report.
    test::BeforeQueuedCall shutDown([&] {
        report.reset();
        loop.quit();
    });
    report->Post(test::MakeRecord(u"{A}"_s, u"2026-03-09 10:00:00"_s));
    guard.start(60000);
    loop.exec();
    // Shows that the hook ended the loop and not the guard timer.
    ASSERT_FALSE(report);
    EXPECT_TRUE(seen.empty());
    // The service received A once and accepted it, but the report never learned of it, so A still
    // counts as unsent.
    EXPECT_EQ(Guids(fixture.TakeReported()), (std::vector<QString>{u"{A}"_s}));
    EXPECT_EQ(SpooledIds(), (std::vector<QString>{u"{A}"_s})); // sent again at the next start
}

TEST_F(ReportVoipTest, NextStartPostsSpooledDaysYoungerThanKeepDays)
{
    {
        TXMLReportFile_VOIP file(SpoolPath(), 0, Now);
        // With today at March 10 and seven days kept, March 2 is eight days old and is dropped,
        // while March 4 is six days old and is sent.
        file.AddItem(*test::MakeRecord(u"{EIGHT}"_s, u"2026-03-02 10:00:00"_s));
        file.AddItem(*test::MakeRecord(u"{SIX}"_s, u"2026-03-04 10:00:00"_s));
        file.AddItem(*test::MakeRecord(u"{FIVE1}"_s, u"2026-03-05 10:00:00"_s));
        file.AddItem(*test::MakeRecord(u"{FIVE2}"_s, u"2026-03-05 11:00:00"_s));
        file.AddItem(*test::MakeRecord(u"{TODAY}"_s, u"2026-03-10 08:00:00"_s));
        file.Save();
    }
    test::TSoapFixture fixture;
    {
        TReport_VOIP report(7, dataFolder, fixture.Settings(), Now);
        EXPECT_EQ(report.KeepDays(), 7);
        // The first reloaded record opened a pass, so the others wait as queued adds.
        EXPECT_EQ(report.Count(), 1);
        // One record in the list and three queued make four of the five in the file; the
        // eight-day-old one is left out.
        EXPECT_EQ(report.Changes().size(), 3u);
        ASSERT_TRUE(RunUntil(report, Idle(report)));
        EXPECT_EQ(Guids(fixture.TakeReported()),
                  (std::vector<QString>{u"{SIX}"_s, u"{FIVE1}"_s, u"{FIVE2}"_s, u"{TODAY}"_s}));
        // The second pass walks all three without a new wake-up in between.
        EXPECT_EQ(Codes(), (std::vector<int>{report_accepted, report_pass_ended, report_accepted, report_accepted,
                                             report_accepted, report_pass_ended, report_pass_ended}));
        EXPECT_EQ(report.Count(), 0);
        EXPECT_TRUE(QFileInfo::exists(SpoolPath())); // kept until shut-down
    }
    EXPECT_FALSE(QFileInfo::exists(SpoolPath())); // nothing left to spool
}

TEST_F(ReportVoipTest, ShutDownSwallowsASpoolItCannotWrite)
{
    // The script is empty and the fallback reply is no reply, so A remains in the list however
    // often it is sent.
    test::TSoapFixture fixture({}, u"nil"_s);
    {
        TReport_VOIP report(7, dataFolder, fixture.Settings(), Now);
        report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-09 10:00:00"_s));
        ASSERT_TRUE(RunUntil(report, Idle(report)));
        ASSERT_EQ(report.Count(), 1);
        // A folder where the spool belongs: it can be neither written nor deleted.
        ASSERT_TRUE(QDir().mkpath(SpoolPath() + u"/inside"_s));
    } // an exception escaping here would end the program
    EXPECT_TRUE(QFileInfo(SpoolPath()).isDir());
}

TEST_F(ReportVoipTest, ACallRecordTravelsFromTheBuilderToTheService)
{
    test::TSoapFixture fixture;
    TReportController controller;
    auto owned = std::make_unique<TReport_VOIP>(7, dataFolder, fixture.Settings(), Now);
    // The reference is taken before ownership moves to the controller. It stays valid, because the
    // report object itself doesn't move.
    TReport_VOIP& report = *owned;
    controller.AddReport(std::move(owned));

    auto timer = std::make_unique<test::ManualTimer>();
    // The sniffer owns the timer from here on, and this reference lets the test fire it by hand.
    test::ManualTimer& talkTimer = *timer;
    TSniffer_VOIP sniffer(&controller, std::move(timer), Now);
    // The states passed are collected in order, so 5, 101, 8 and 9 become the reason "5,101,8,9,".
    sniffer.SetCallState(5);
    sniffer.SetCallId(u"10001"_s);
    sniffer.SetCalledId(u"862088880000"_s);
    sniffer.SetUserName(u"sip10001"_s);
    sniffer.SetIpAddr(u"127.0.0.9"_s);
    sniffer.SetSipType(u"brenvar"_s);
    sniffer.SetKeyId(u"rilo"_s);
    sniffer.SetCallState(101);
    sniffer.SetCallState(8);
    // Three ticks while the call is in state 8 give a talk time of 3, without any waiting.
    for (int i = 0; i < 3; ++i)
        talkTimer.Fire();
    // State 9 finishes the call, and its record goes through the controller to the report.
    sniffer.SetCallState(9);

    // The observer is attached after the post, which is early enough because messages are
    // delivered by the event loop that starts here.
    ASSERT_TRUE(RunUntil(report, Idle(report)));
    const std::vector<QJsonObject> requests = fixture.TakeReported();
    ASSERT_EQ(requests.size(), 1u);
    const std::pair<const char*, const char*> fields[] = {
        {"accdid", "10001"}, {"did", "862088880000"}, {"flg", "1"}, {"ip", "127.0.0.9"}, {"reason", "5,101,8,9,"},
        {"sipID", "brenvar"}, {"starttime", "2026-03-10 12:00:00"}, {"time", "3"}, {"username", "sip10001"},
        {"keyid", "rilo"},
    };
    for (const auto& [name, value] : fields)
        EXPECT_EQ(test::TSoapFixture::Field(requests[0], name), QString::fromUtf8(value)) << name;
    // The id is made up by the builder, so it can't be compared with a fixed text, only with its
    // second appearance.
    EXPECT_EQ(test::TSoapFixture::Field(requests[0], "guID"), test::TSoapFixture::Field(requests[0], "id"));
    EXPECT_EQ(report.Count(), 0);
}

} // namespace
} // namespace rilo
