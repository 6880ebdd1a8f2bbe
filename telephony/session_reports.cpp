/*
 * Builds the "voip" report and gives it to the report controller, keeping a plain pointer for
 * later access.
 */
#include "telephony/session_reports.h"

#include "telephony/report_voip.h"

namespace rilo {

TSessionReports::TSessionReports(const QString& dataFolder, const TReportServiceSettings& settings)
    : dataFolder_(dataFolder)
    , settings_(settings)
{
}

void TSessionReports::AddReport_VOIP(int keepDays)
{
    auto report = std::make_unique<TReport_VOIP>(keepDays, dataFolder_, settings_);
    // Taken before the move leaves the unique_ptr null.
    voip_ = report.get();
    controller_.AddReport(std::move(report));
}

} // namespace rilo
