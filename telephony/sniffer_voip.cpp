/*
 * Turns a call's stream of state numbers into one report record. State 5 creates the record, later
 * states and the field setters fill it, and an ending state hands it to TReportInfo::Post; codes
 * and fields arriving after that are dropped until the next 5. A repeating timer counts the talk
 * seconds on the side, and they enter the record only when it ends.
 */
#include "telephony/sniffer_voip.h"

#include "telephony/report.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kTalkTimerMs = 1000;

} // namespace

TSniffer_VOIP::TSniffer_VOIP(TReportController* controller, std::unique_ptr<TTimer> talkTimer, TNowFunction now)
    : timer_(talkTimer ? std::move(talkTimer) : MakeQtTimer()), controller_(controller), now_(std::move(now))
{
    timer_->Stop();
    timer_->SetHandler([this] { OnTalkTimer(); });
}

TSniffer_VOIP::~TSniffer_VOIP()
{
    timer_->Stop();
    timer_->SetHandler(nullptr);
}

void TSniffer_VOIP::SetCallState(int state)
{
    switch (state) {
    case 5:
        StopTalkTimer();
        // A repeated 5 keeps the open record, its start time and its talk count; only the talk
        // seconds start again.
        if (!record_) {
            record_ = std::make_unique<TReportInfo_VOIP>(controller_);
            record_->starttime = DateStrConvert::FormatDateTimeByName(u"yyyy-mm-dd hh:mm:ss"_s, NowFrom(now_));
            talkCount_ = 0;
        }
        AppendCode(state);
        break;
    case 8:
        if (record_)
            ++talkCount_;
        talkSeconds_ = 0;
        timer_->Start(kTalkTimerMs);
        AppendCode(state);
        break;
    case 9:
    case 1:
    case 201:
    case 205:
        if (state == 9 && record_)
            ++talkCount_;
        // Must come before StopTalkTimer, which zeroes the seconds.
        if (record_)
            record_->time = talkSeconds_;
        StopTalkTimer();
        AppendCode(state);
        Finish();
        break;
    default:
        AppendCode(state);
        break;
    }
}

void TSniffer_VOIP::AppendCode(int state)
{
    if (record_)
        record_->code += QString::number(state) + u',';
}

void TSniffer_VOIP::StopTalkTimer()
{
    timer_->Stop();
    talkSeconds_ = 0;
}

void TSniffer_VOIP::OnTalkTimer()
{
    // State 8 starts the timer even with no record open; the first tick then stops it.
    if (!record_) {
        timer_->Stop();
        return;
    }
    ++talkSeconds_;
}

void TSniffer_VOIP::Finish()
{
    if (!record_)
        return;
    // States 5, 8, 9 count two talks and give "1" with the code "5,8,9,"; 5, 8, 1 count one and
    // give "0".
    record_->callstatus = talkCount_ < 2 ? u"0"_s : u"1"_s;
    talkCount_ = 0;
    TReportInfo::Post(std::move(record_));
    record_.reset();
}

void TSniffer_VOIP::SetCallId(const QString& value)
{
    if (record_)
        record_->callid = value;
}

void TSniffer_VOIP::SetCalledId(const QString& value)
{
    if (record_)
        record_->calledid = value;
}

void TSniffer_VOIP::SetUserName(const QString& value)
{
    if (record_)
        record_->username = value;
}

void TSniffer_VOIP::SetIpAddr(const QString& value)
{
    if (record_)
        record_->ipaddr = value;
}

void TSniffer_VOIP::SetSipType(const QString& value)
{
    if (record_)
        record_->siptype = value;
}

void TSniffer_VOIP::SetKeyId(const QString& value)
{
    if (record_)
        record_->keyid = value;
}

} // namespace rilo
