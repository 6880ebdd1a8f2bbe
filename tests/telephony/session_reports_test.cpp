#include "telephony/session_reports.h"

#include "core/pref_controller_defaults.h"
#include "platform/registry_store.h"
#include "telephony/report_info_voip.h"
#include "telephony/report_voip.h"
#include "telephony/telephony_test_support.h"

#include <gtest/gtest.h>

namespace rilo {
namespace {

using SessionReportsTest = test::DataFolderTest;

TEST_F(SessionReportsTest, TheSessionCreatesTheVoipReportWithThePushedKeepDays)
{
    LoadDefaultDocuments();
    TRegistryStore registry(programFolder + QStringLiteral("registry.ini"));
    TSessionReportsFactory factory;
    TSessionContext context;
    context.Registry = &registry;
    context.Reports = &factory;
    {
        TJabberSession session(programFolder + QStringLiteral("RILO.xml"), context);
        auto* reports = dynamic_cast<TSessionReports*>(session.ReportController());
        ASSERT_NE(reports, nullptr);
        auto* voip = dynamic_cast<TReport_VOIP*>(reports->Controller().Find(kVoipReportName));
        ASSERT_NE(voip, nullptr);
        EXPECT_EQ(voip->KeepDays(), session.DynamicConfig().EffectivenessForPeriod);
        EXPECT_EQ(reports->Controller().Count(), 1);
    }
    FreeDefaultDocuments();
}

} // namespace
} // namespace rilo
