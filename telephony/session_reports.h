#pragma once

#include "core/jabber_session.h"
#include "telephony/report.h"
#include "telephony/report_web_service.h"

#include <memory>

namespace rilo {

// The call-report controller a session creates: the telephony registry with its "voip" report.
class TSessionReports : public TSessionReportController {
public:
    explicit TSessionReports(const TReportServiceSettings& settings = {});

    void AddReport_VOIP(int keepDays) override;
    TReportController& Controller() { return controller_; }

private:
    TReportServiceSettings settings_;
    TReportController controller_;
};

// Installed by the program in the session context.
class TSessionReportsFactory : public TReportControllerFactory {
public:
    explicit TSessionReportsFactory(const TReportServiceSettings& settings = {}) : settings_(settings) {}

    std::unique_ptr<TSessionReportController> CreateReportController() override
    {
        return std::make_unique<TSessionReports>(settings_);
    }

private:
    TReportServiceSettings settings_;
};

} // namespace rilo
