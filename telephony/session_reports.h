#pragma once

#include "core/session_context.h"
#include "telephony/report.h"
#include "telephony/report_web_service.h"

#include <QString>

#include <memory>

namespace rilo {

// The call-report controller a session creates: the telephony registry with its "voip" report.
class TSessionReports : public TSessionReportController {
public:
    // dataFolder: where the "voip" report spools what it could not send (empty: nowhere).
    explicit TSessionReports(const QString& dataFolder, const TReportServiceSettings& settings = {});

    void AddReport_VOIP(int keepDays) override;
    TReportController* Controller() override { return &controller_; }
    TReport_VOIP* Report_VOIP() override { return voip_; }

private:
    QString dataFolder_;
    TReportServiceSettings settings_;
    TReportController controller_;
    TReport_VOIP* voip_ = nullptr; // owned by the controller
};

// Installed by the program in the session context.
class TSessionReportsFactory : public TReportControllerFactory {
public:
    explicit TSessionReportsFactory(const TReportServiceSettings& settings = {}) : settings_(settings) {}

    std::unique_ptr<TSessionReportController> CreateReportController(const QString& dataFolder) override
    {
        return std::make_unique<TSessionReports>(dataFolder, settings_);
    }

private:
    TReportServiceSettings settings_;
};

} // namespace rilo
