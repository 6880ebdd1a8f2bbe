/*
 * Builds and copies call records; CreateCopy makes a record with the same controller and lets
 * Assign fill it.
 */
#include "telephony/report_info_voip.h"

namespace rilo {

TReportInfo_VOIP::TReportInfo_VOIP(TReportController* controller) : TReportInfo(controller, kVoipReportName) {}

void TReportInfo_VOIP::Assign(const TReportInfo& source)
{
    Id = source.Id;
    const auto* other = dynamic_cast<const TReportInfo_VOIP*>(&source);
    // A source of another kind has none of the fields below, so only its id is taken over.
    if (!other)
        return;
    callid = other->callid;
    calledid = other->calledid;
    username = other->username;
    ipaddr = other->ipaddr;
    siptype = other->siptype;
    starttime = other->starttime;
    time = other->time;
    callstatus = other->callstatus;
    code = other->code;
    keyid = other->keyid;
}

std::unique_ptr<TReportInfo> TReportInfo_VOIP::CreateCopy() const
{
    auto copy = std::make_unique<TReportInfo_VOIP>(Controller);
    copy->Assign(*this);
    return copy;
}

} // namespace rilo
