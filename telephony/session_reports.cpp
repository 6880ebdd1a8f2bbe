#include "telephony/session_reports.h"

#include "telephony/report_voip.h"

namespace rilo {

TSessionReports::TSessionReports(const TReportServiceSettings& settings)
    : settings_(settings)
{
}

void TSessionReports::AddReport_VOIP(int keepDays)
{
    controller_.AddReport(std::make_unique<TReport_VOIP>(keepDays, settings_));
}

} // namespace rilo
