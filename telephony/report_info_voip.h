#pragma once

#include "telephony/report.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace rilo {

// The name of the call-record report and of its items.
inline const QString kVoipReportName = QStringLiteral("voip");

// One call record.
class TReportInfo_VOIP : public TReportInfo {
public:
    explicit TReportInfo_VOIP(TReportController* controller = nullptr);

    // Copies the id and the ten fields (not the report name or the controller).
    void Assign(const TReportInfo& source) override;
    std::unique_ptr<TReportInfo> CreateCopy() const override;

    QString callid;     // the caller's own account id
    QString calledid;   // the callee id of the grant
    QString username;   // the SIP user name of the grant
    QString ipaddr;     // the client's public address
    QString siptype;
    QString starttime;  // "yyyy-mm-dd hh:mm:ss", local time
    std::int32_t time = 0; // talking seconds
    QString callstatus; // "1" connected, else "0"
    QString code;       // the call's other state numbers, each followed by ","
    QString keyid;
};

} // namespace rilo
