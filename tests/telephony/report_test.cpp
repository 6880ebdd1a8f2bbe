/*
 * Checks how a report guards its list while a pass is running, how the controller hands a record
 * to reports by name, and how voip records are copied and named. TPassReport keeps a pass open
 * from Post until EndPass, so a test can change the list in between and look at the queue. HeldIds
 * then gives the held ids in list order, which lets one comparison cover both content and order.
 */
#include "telephony/report.h"
#include "telephony/report_info_voip.h"

#include "telephony/telephony_test_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A report whose Send opens a pass (as the uploading reports do) and whose pass end applies
// the queued changes; it counts its sends.
class TPassReport : public test::TCollectingReport {
public:
    explicit TPassReport(const QString& name)
        : TCollectingReport(name)
    {
    }

    // Returns with busy_ still raised, so the pass that Post starts stays open until the test
    // calls EndPass.
    void Send() override
    {
        ++busy_;
        ++sends;
    }
    void EndPass()
    {
        // Zeroing closes the pass however many sends raised the counter. It comes before
        // ApplyChanges so that the queue is worked off with no pass open.
        busy_ = 0;
        ApplyChanges();
    }

    int sends = 0;
};

std::vector<QString> HeldIds(const TReport& report)
{
    std::vector<QString> ids;
    for (int i = 0; i < report.Count(); ++i)
        ids.push_back(report.Items(i)->Id);
    return ids;
}

TEST(Report, ChangesDuringAPassAreQueuedAndAppliedInOrderAtItsEnd)
{
    TPassReport report(u"voip"_s);
    report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-07 10:00:00"_s));
    ASSERT_EQ(report.BusyCount(), 1);
    TReportInfo* a = report.Items(0);

    // During the pass nothing changes the list the worker walks.
    EXPECT_FALSE(report.Add(test::MakeRecord(u"{B}"_s, u"2026-03-07 10:00:00"_s)));
    // False here means queued, not refused; the return value alone cannot tell the two apart, so
    // the size of Changes() is checked as well.
    EXPECT_FALSE(report.Remove(a));
    EXPECT_FALSE(report.Add(test::MakeRecord(u"{C}"_s, u"2026-03-07 10:00:00"_s)));
    EXPECT_EQ(HeldIds(report), std::vector<QString>{u"{A}"_s});
    ASSERT_EQ(report.Changes().size(), 3u);
    EXPECT_EQ(report.Changes()[0].Kind, TChangedReportInfo::kAdd);
    EXPECT_EQ(report.Changes()[1].Kind, TChangedReportInfo::kRemove);

    // Applied in order to {A}: adding {B} gives A, B; removing {A} gives B; adding {C} gives B, C.
    report.EndPass();
    EXPECT_EQ(HeldIds(report), (std::vector<QString>{u"{B}"_s, u"{C}"_s}));
    EXPECT_TRUE(report.Changes().empty());
}

TEST(Report, RemoveRefusesAnItemItDoesNotHold)
{
    TPassReport report(u"voip"_s);
    const auto stranger = test::MakeRecord(u"{X}"_s, u"2026-03-07 10:00:00"_s);
    EXPECT_FALSE(report.Remove(stranger.get()));
    EXPECT_TRUE(report.Changes().empty());

    // Not held yet (only queued): refused too, nothing queued for it.
    report.Post(test::MakeRecord(u"{A}"_s, u"2026-03-07 10:00:00"_s));
    auto queued = test::MakeRecord(u"{B}"_s, u"2026-03-07 10:00:00"_s);
    // The raw pointer is taken before the move, which leaves queued empty.
    TReportInfo* b = queued.get();
    report.Add(std::move(queued));
    EXPECT_FALSE(report.Remove(b));
    EXPECT_EQ(report.Changes().size(), 1u);

    report.EndPass();
    // With the pass over, Remove acts at once and returns true: of {A} and {B} only {B} is left.
    EXPECT_TRUE(report.Remove(report.Items(0)));
    EXPECT_EQ(HeldIds(report), std::vector<QString>{u"{B}"_s});
}

TEST(ReportController, PostsToEveryReportOfExactlyTheItemsName)
{
    TReportController controller;
    auto voip = std::make_unique<TPassReport>(u"voip"_s);
    auto second = std::make_unique<TPassReport>(u"voip"_s);
    auto upper = std::make_unique<TPassReport>(u"VOIP"_s);
    TPassReport* voipPtr = voip.get();
    TPassReport* secondPtr = second.get();
    TPassReport* upperPtr = upper.get();
    controller.AddReport(std::move(voip));
    // The upper-case report goes between the two others, so a search that ignored case or stopped
    // at the first match would fail the checks below.
    controller.AddReport(std::move(upper));
    controller.AddReport(std::move(second));
    ASSERT_EQ(controller.Find(u"VOIP"_s), upperPtr);

    auto record = test::MakeRecord(u"{A}"_s, u"2026-03-07 10:00:00"_s);
    // Post is static and takes just the record, so the controller must be set on it beforehand.
    record->Controller = &controller;
    TReportInfo::Post(std::move(record));

    EXPECT_EQ(HeldIds(*voipPtr), std::vector<QString>{u"{A}"_s});
    EXPECT_EQ(HeldIds(*secondPtr), std::vector<QString>{u"{A}"_s});
    EXPECT_NE(voipPtr->Items(0), secondPtr->Items(0)); // each owns its own copy
    EXPECT_EQ(voipPtr->sends, 1);
    EXPECT_EQ(upperPtr->Count(), 0);
    EXPECT_EQ(upperPtr->sends, 0);
}

TEST(ReportInfoVoip, AssignCopiesIdAndFieldsButNotNameOrController)
{
    TReportController controller;
    const auto source = test::MakeRecord(u"{A}"_s, u"2026-03-07 10:00:00"_s);
    // Differs from the target's own name, so a copied name would show.
    source->ReportName = u"other"_s;

    TReportInfo_VOIP target(&controller);
    target.Assign(*source);
    EXPECT_EQ(target.Id, u"{A}"_s);
    EXPECT_EQ(target.ReportName, u"voip"_s);
    EXPECT_EQ(target.Controller, &controller);
    EXPECT_EQ(target.callid, source->callid);
    EXPECT_EQ(target.calledid, source->calledid);
    EXPECT_EQ(target.username, source->username);
    EXPECT_EQ(target.ipaddr, source->ipaddr);
    EXPECT_EQ(target.siptype, source->siptype);
    EXPECT_EQ(target.starttime, source->starttime);
    EXPECT_EQ(target.time, source->time);
    EXPECT_EQ(target.callstatus, source->callstatus);
    EXPECT_EQ(target.code, source->code);
    EXPECT_EQ(target.keyid, source->keyid);
}

TEST(ReportInfoVoip, NewRecordsGetDistinctBracedGuids)
{
    const TReportInfo_VOIP a;
    const TReportInfo_VOIP b;
    // 32 hex digits, 4 hyphens and 2 braces make 38.
    EXPECT_EQ(a.Id.size(), 38);
    EXPECT_TRUE(a.Id.startsWith(u'{') && a.Id.endsWith(u'}'));
    EXPECT_NE(a.Id, b.Id);
    EXPECT_EQ(a.ReportName, u"voip"_s);
}

} // namespace
} // namespace rilo
