#pragma once

#include "telephony/date_str_convert.h"
#include "telephony/report_info_voip.h"
#include "core/timer.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace rilo {

class TReportController;

// Builds one call record from the call-agent control's state numbers and posts it to the
// "voip" reports when the call ends.
class TSniffer_VOIP {
public:
    // The talk timer defaults to a QTimer; the clock to the system's.
    explicit TSniffer_VOIP(TReportController* controller, std::unique_ptr<TTimer> talkTimer = nullptr,
                           TNowFunction now = {});
    ~TSniffer_VOIP();
    TSniffer_VOIP(const TSniffer_VOIP&) = delete;
    TSniffer_VOIP& operator=(const TSniffer_VOIP&) = delete;

    // 5 opens a record, 8 counts a talk and starts the talk timer, 9 counts a talk and ends the
    // record, 1, 201 and 205 end it; every state is appended to the record's code.
    void SetCallState(int state);

    // Fields of the open record; ignored when none is open.
    void SetCallId(const QString& value);
    void SetCalledId(const QString& value);
    void SetUserName(const QString& value);
    void SetIpAddr(const QString& value);
    void SetSipType(const QString& value);
    void SetKeyId(const QString& value);

    // The open record, or nullptr.
    const TReportInfo_VOIP* Record() const { return record_.get(); }
    int TalkCount() const { return talkCount_; }
    int TalkSeconds() const { return talkSeconds_; }
    bool TalkTimerActive() const { return timer_->IsActive(); }

private:
    void AppendCode(int state);
    void StopTalkTimer();
    void OnTalkTimer();
    void Finish();

    std::int32_t talkCount_ = 0;
    std::int32_t talkSeconds_ = 0;
    std::unique_ptr<TTimer> timer_;
    std::unique_ptr<TReportInfo_VOIP> record_;
    TReportController* controller_;
    TNowFunction now_;
};

} // namespace rilo
