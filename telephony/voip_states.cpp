// The phone-call panel's call states: status lines, records, hang-ups, the auto-close and
// call-limit countdowns, the re-registration through the local agent, close and reset.

#include "telephony/voip_form.h"

#include "core/dynamic_config.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "telephony/sniffer_voip.h"
#include "text/language_strings.h"
#include "ui/image_button.h"

#include <QFileInfo>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kDtmfFirstWaitMs = 5000;
constexpr int kDtmfGapMs = 1000;
// Must stay a single digit: TimerTick reads the time left back from the first character of the
// label.
constexpr int kAutoCloseSeconds = 5;

QString Voip(const char* key)
{
    return LangStr("VOIP", key);
}

QString CountdownText(int seconds)
{
    return QString::number(seconds) + u' ' + Voip("1502_fac");
}

QString TwoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// Minutes are not folded into hours: 75 seconds give 01:15 and 6000 give 100:00.
QString DurationText(qint64 seconds)
{
    return Voip("1525_msg") + u' ' + TwoDigits(static_cast<int>(seconds / 60)) + u':'
        + TwoDigits(static_cast<int>(seconds % 60));
}

} // namespace

void TfrmVoip::OnCallStateChange(int32_t* p_dwNewCallState)
{
    if (p_dwNewCallState)
        sipCallStateChange(*p_dwNewCallState);
}

// Turns a state of the control into status text, the Registered flag and, for some states, a
// hang-up. The record is fed before the guard below, so it also gets states that the panel itself
// ignores. State is set before the switch because btnHangupClick and InCall read it.
void TfrmVoip::sipCallStateChange(int state)
{
    try {
        FeedCallRecord(state);
    } catch (...) {
        // A record that cannot be fed never stops the call.
    }
    // Events count while the panel holds a call, whether or not it is on screen (the main
    // window may be in the tray or on another page); none during the auto-close countdown.
    if (CalleeJid.isEmpty() || CountdownLabel)
        return;
    State = state;
    switch (state) {
    case 0:
        NextStatusLabel(Voip("1504_fac"))->setText(Voip("1504_fac"));
        Registered = false;
        break;
    case 1:
        NextStatusLabel(Voip("1505_fac"))->setText(Voip("1505_fac"));
        break;
    case 2:
        NextStatusLabel(Voip("1506_fac"))->setText(Voip("1506_fac"));
        break;
    case 5:
        NextStatusLabel(Voip("1507_fac"))->setText(Voip("1507_fac"));
        break;
    case 8:
        Talking();
        break;
    case 9: {
        // Stopped before the text is shown, because stopping blanks the first line, which
        // NextStatusLabel may choose.
        StopLimitCountdown();
        QLabel* label = NextStatusLabel(Voip("1509_fac"));
        label->setText(Voip("1509_fac"));
        HeldHangUp(label);
        break;
    }
    case 101:
        NextStatusLabel(Voip("1510_fac"))->setText(Voip("1510_fac"));
        break;
    case 102: {
        QLabel* label = NextStatusLabel(Voip("1511_fac"));
        label->setText(Voip("1511_fac"));
        HeldText = label->text();
        NextStatusLabel(Voip("1527_msg"))->setText(Voip("1527_msg"));
        // State is still 102 here, which makes btnHangupClick keep both messages and count down on
        // the third line.
        btnHangupClick(false);
        VoiceMailToast(Voip("1511_fac") + Voip("1527_msg") + Voip("1524_msg"));
        break;
    }
    case 103:
    case 104: {
        const QString text = Voip(state == 103 ? "1512_fac" : "1513_msg");
        QLabel* label = NextStatusLabel(text);
        label->setText(text);
        HeldHangUp(label);
        VoiceMailToast(text + Voip("1524_msg"));
        break;
    }
    case 105:
        NextStatusLabel(Voip("1514_msg"))->setText(Voip("1514_msg"));
        Registered = false;
        VoiceMailToast(Voip("1514_msg") + Voip("1524_msg"));
        break;
    case 106:
        NextStatusLabel(Voip("1515_msg"))->setText(Voip("1515_msg"));
        break;
    case 107:
        NextStatusLabel(Voip("1516_msg"))->setText(Voip("1516_msg"));
        Registered = false;
        btnHangupClick(false);
        VoiceMailToast(Voip("1516_msg") + Voip("1524_msg"));
        break;
    case 201:
    case 205:
        Registered = false;
        break;
    case 202:
        NextStatusLabel(Voip("1520_fac"))->setText(Voip("1520_fac"));
        break;
    case 203:
        Registered = true;
        // Only a call set-up that waits for the registration is placed: a later
        // re-registration must not dial the last number again.
        if (CallPending)
            btnPickupClick();
        break;
    case 204:
        RegistrationFailed();
        break;
    default:
        break;
    }
}

// Saves the line as the text that btnHangupClick keeps on screen; with nothing saved the hang-up
// would show its default text.
void TfrmVoip::HeldHangUp(QLabel* label)
{
    HeldText = label->text();
    btnHangupClick(false);
}

void TfrmVoip::VoiceMailToast(const QString& text)
{
    if (services_.VoiceMailToast)
        services_.VoiceMailToast(text, CalleeJid);
}

void TfrmVoip::Talking()
{
    NextStatusLabel(Voip("1508_fac"))->setText(Voip("1508_fac"));
    // The digits of the grant go after a first wait, one a second; without any, one "*".
    // The waits run on a timer, so the panel keeps handling events meanwhile.
    if (!DtmfDigits.isEmpty()) {
        dtmfQueue_ = DtmfDigits;
        dtmfTimer_->Start(kDtmfFirstWaitMs);
    } else {
        agent_->SendDTMF(u"*");
    }
    if (!OwnCall && services_.AddCallRecord)
        services_.AddCallRecord(CalleeId, CalleeName, 1);
    // A repeated state 8 must not restart the running clock.
    if (TimerEnd->IsActive())
        return;
    // The first line counts the call's limit down; without a limit it counts the time talked.
    ClearStatusLines();
    StatusIndex = 0;
    // A limit of 5 minutes starts at 05:00, no limit at 00:00.
    status[0]->setText(DurationText(LimitMinutes > 0 ? qint64(LimitMinutes) * 60 : 0));
    TimerEnd->Start(1000);
    LimitStartTick = services_.Tick ? services_.Tick() : 0;
}

// Sends the first queued digit and starts the timer again while more remain: "12" goes out about 5
// and 6 seconds after the answer. The keypad is enabled after the last digit, so typed keys do not
// mix with the queue.
void TfrmVoip::DtmfTick()
{
    if (dtmfQueue_.isEmpty())
        return;
    const QChar digit = dtmfQueue_.front();
    dtmfQueue_.remove(0, 1);
    SendDtmfKey(digit);
    if (!dtmfQueue_.isEmpty())
        dtmfTimer_->Start(kDtmfGapMs);
    else
        SetKeypadEnabled(true);
}

// Without a local agent a failed registration hangs up at once. With one, TimerAgent starts a
// retry after a second; further failures during that wait are ignored, so they cannot push it
// back.
void TfrmVoip::RegistrationFailed()
{
    if (!AgentAvailable) {
        btnHangupClick(false);
        return;
    }
    if (AgentRetryPending)
        return;
    TimerAgent->Start(1000);
    AgentRetryPending = true;
}

// Registers again through the local agent: the old registration goes first, then the proxy address
// is set, and the saved user and password follow. The pending flag is cleared at the start, so
// another failure can schedule another attempt.
void TfrmVoip::TimerAgentTick()
{
    AgentRetryPending = false;
    TimerAgent->Stop();
    agent_->UnRegister();
    agent_->SetProxyServer(BrenvarText(AgentHost + u':' + QString::number(AgentPort)));
    agent_->SetUserId(BrenvarText(SipUser), BrenvarText(SipPassword));
}

void TfrmVoip::btnPickupClick()
{
    if (CheckCalleeBlocked(CalleeJid))
        return;
    // With this cleared, a later state 203 only marks the registration and does not dial again.
    CallPending = false;
    setUpTimer_->Stop();
    btnPickup->SetXEnabled(false);
    btnHangup->SetXEnabled(true);
    // Lets sipCallStateChange take the control's events again if the auto-close countdown was
    // running.
    CountdownLabel = nullptr;
    HeldText.clear();
    Timer->Stop();
    StatusIndex = 0;
    ClearStatusLines();
    ThirtySecondMode = false;
    StopLimitCountdown();
    agent_->MakeCallTo(BrenvarText(DialNumber));
    SetKeypadEnabled(false);
    if (!OwnCall && services_.AddCallRecord)
        services_.AddCallRecord(CalleeId, CalleeName, 0);
}

// Calls again from the saved call fields, through the full StartPhoneCall entry instead of
// dialling DialNumber straight away.
void TfrmVoip::btnPickupClickEx()
{
    ReleaseAudioDevice();
    StartPhoneCall(CallNumber, CallDtmf, CallName, CallJid, CallIsBook, CallIsWebCard);
}

// Ends the call or its set-up and starts the auto-close countdown, at whose end TimerTick resets
// the panel. With bySender true the default text replaces any saved failure text. The expected
// callee and request are reset, so no authorisation result is awaited any more.
void TfrmVoip::btnHangupClick(bool bySender)
{
    SetKeypadEnabled(false);
    ThirtySecondMode = false;
    ExpectedCallee = u"-1"_s;
    ExpectedRequest = 0;
    CallPending = false;
    setUpTimer_->Stop();
    dtmfTimer_->Stop();
    dtmfQueue_.clear();
    StopLimitCountdown();
    btnPickup->SetXEnabled(true);
    btnHangup->SetXEnabled(false);
    // A second hang-up during the countdown leaves it running instead of starting again at 5.
    if (CountdownLabel)
        return;
    if (InCall()) {
        if (!OwnCall && services_.AddCallRecord)
            services_.AddCallRecord(CalleeId, CalleeName, 2);
        DropCall();
    }
    // DropCall changes State only from 2, 8 or 101, so 102 can still be seen here. It then becomes
    // 1, so that a later hang-up does not take this branch again.
    HoldAfterVerify = State == 102;
    if (HoldAfterVerify)
        State = 1;
    if (bySender || HeldText.isEmpty())
        HeldText = Voip("1503_fac");
    StatusIndex = 2;
    if (HoldAfterVerify) {
        status[0]->setText(Voip("1511_fac"));
        status[1]->setText(Voip("1527_msg"));
        status[2]->setText(CountdownText(kAutoCloseSeconds));
    } else {
        status[0]->setText(HeldText);
        status[1]->setText(CountdownText(kAutoCloseSeconds));
        status[2]->clear();
    }
    status[3]->clear();
    // While this is set, sipCallStateChange ignores the control's events. When the two messages of
    // state 102 are held, the first tick moves it to the third line.
    CountdownLabel = status[1];
    Timer->Start(1000);
}

void TfrmVoip::TimerTick()
{
    StopLimitCountdown();
    CountdownLabel = HoldAfterVerify ? status[2] : status[1];
    if (CountdownLabel->text().isEmpty())
        CountdownLabel->setText(CountdownText(kAutoCloseSeconds));
    // The label itself holds the count. Starting at 5, five ticks bring it to 0 and the sixth
    // closes the panel; a text that does not start with a digit gives -1 and closes it at once.
    const int left = CountdownLabel->text().front().digitValue();
    if (left > 0) {
        CountdownLabel->setText(CountdownText(left - 1));
        return;
    }
    ResetCall();
    CloseMediaPlayer();
    HeldText.clear();
    CountdownLabel = nullptr;
    Timer->Stop();
    CalleeJid.clear();
    LeaveVoipPage();
}

// Redraws the first line from the steady clock, so late ticks do not add up to an error. With a
// limit of 5 minutes the end sound starts at 290 seconds and the panel closes at 300, without the
// auto-close countdown.
void TfrmVoip::TimerEndTick()
{
    const qint64 now = services_.Tick ? services_.Tick() : 0;
    // The extra 100 ms absorb a tick that comes slightly early: 59950 ms count as 60 seconds, not
    // 59.
    const qint64 elapsed = (now - LimitStartTick + 100) / 1000;
    // A grant's limit of 0 minutes sets no limit.
    if (!ThirtySecondMode && LimitMinutes <= 0) {
        status[0]->setText(DurationText(elapsed));
        return;
    }
    const qint64 limit = ThirtySecondMode ? 30 : qint64(LimitMinutes) * 60;
    status[0]->setText(DurationText(std::max<qint64>(limit - elapsed, 0)));
    if (elapsed >= limit) {
        TimerEnd->Stop();
        btnCloseClick();
    } else if (elapsed >= limit - 10) {
        PlayEndSound();
    }
}

void TfrmVoip::PlayEndSound()
{
    const QString file = WaveFile(u"PhoneEnd.wav"_s);
    // Started once: not again while the player holds the file.
    if (playerFile_ == file || !QFileInfo::exists(file))
        return;
    CloseMediaPlayer();
    PlayFile(file);
}

// Makes the limit 30 seconds, counted from the press. Ignored when the clock is not running or the
// call has no limit.
void TfrmVoip::HotKeyPressed()
{
    if (!TimerEnd->IsActive() || LimitMinutes < 1)
        return;
    LimitMinutes = 1;
    ThirtySecondMode = true;
    LimitStartTick = services_.Tick ? services_.Tick() : 0;
}

void TfrmVoip::btnCloseClick()
{
    ThirtySecondMode = false;
    Timer->Stop();
    TimerAgent->Stop();
    AgentRetryPending = false;
    StopLimitCountdown();
    dtmfTimer_->Stop();
    dtmfQueue_.clear();
    if (InCall())
        DropCall();
    HeldText.clear();
    CountdownLabel = nullptr;
    // Cleared before ResetCall drops and unregisters, so that sipCallStateChange ignores any
    // states the control raises meanwhile.
    CalleeJid.clear();
    ResetCall();
    CloseMediaPlayer();
    WatchSession();
    LeaveVoipPage();
}

// Brings the panel and the control back to idle, and may run with no call in progress. CalleeJid
// is left alone; TimerTick and btnCloseClick clear it themselves.
void TfrmVoip::ResetCall()
{
    StatusIndex = 0;
    CalleeId.clear();
    HeldText.clear();
    ClearStatusLines();
    CountdownLabel = nullptr;
    Timer->Stop();
    Registered = false;
    CallPending = false;
    setUpTimer_->Stop();
    dtmfTimer_->Stop();
    dtmfQueue_.clear();
    DropCall();
    agent_->UnRegister();
    ReleaseAudioDevice();
    StopLimitCountdown();
    SetKeypadVisible(false);
}

void TfrmVoip::ShowCallFailure(const QString& text)
{
    StopLimitCountdown();
    NextStatusLabel(text)->setText(text);
    // The hang-up writes its own text to the first line, so the failure text is put there again
    // afterwards.
    btnHangupClick(false);
    if (!text.isEmpty())
        status[0]->setText(text);
}

QLabel* TfrmVoip::NextStatusLabel(const QString& text)
{
    switch (StatusIndex) {
    case 0:
        if (text != status[0]->text()) {
            StatusIndex = 1;
            for (size_t i = 1; i < 4; ++i)
                status[i]->clear();
        }
        return status[0];
    case 1:
        if (text != status[0]->text()) {
            StatusIndex = 2;
            return status[1];
        }
        return status[0];
    case 2:
        if (text != status[1]->text()) {
            StatusIndex = 3;
            return status[2];
        }
        return status[1];
    case 3:
        if (text != status[2]->text()) {
            StatusIndex = 0;
            return status[3];
        }
        return status[2];
    default:
        StatusIndex = 1;
        return status[0];
    }
}

// Hang-up is enabled before any call is placed, so that a set-up still waiting for its grant or
// registration can be cancelled.
void TfrmVoip::PrepareCallView()
{
    labAudioStatus->hide();
    for (QLabel* line : status)
        line->show();
    btnPickup->show();
    btnHangup->SetXEnabled(true);
    btnPickup->SetXEnabled(false);
    StatusIndex = 0;
    HeldText.clear();
    ClearStatusLines();
    CountdownLabel = nullptr;
    Timer->Stop();
}

void TfrmVoip::ClearStatusLines()
{
    for (QLabel* line : status)
        line->clear();
}

// Blanks the first line only if the clock was running, so a status text there survives a call made
// without it.
void TfrmVoip::StopLimitCountdown()
{
    if (!TimerEnd->IsActive())
        return;
    TimerEnd->Stop();
    status[0]->clear();
}

void TfrmVoip::DropCall()
{
    agent_->DropCall();
    // The control reports no end of a call it was told to drop while the panel ignores its
    // events: the call is over here, so nothing counts it as in progress any more.
    if (InCall())
        State = 9;
}

// Goes back to the roster only when the panel's page is showing, so a call that ends in the
// background does not switch the page in use.
void TfrmVoip::LeaveVoipPage()
{
    if (services_.ActivePageName && services_.ActivePageName().toLower() == u"pagvoip"_s && services_.DockIntoPage)
        services_.DockIntoPage(nullptr, u"pagRoster"_s);
}

// The handle keeps one listener, so a new call replaces the earlier one; without a session it is
// just dropped. After a disconnect btnCloseClick calls this again and so listens anew.
void TfrmVoip::WatchSession()
{
    TJabberSession* session = Session();
    if (!session) {
        sessionListener_.Reset();
        return;
    }
    sessionListener_ = session->Listen(u"/session"_s, [this](const QString& event, TXMLTag*) {
        if (event != EventSessionDisconnected)
            return;
        UnwatchSession();
        btnCloseClick();
    });
}

void TfrmVoip::UnwatchSession()
{
    sessionListener_.Reset();
}

// Does nothing without a session, with reports turned off or without a sniffer. State 5 also fills
// in the two parties and the address, which stays empty when no PublicIp service is installed.
void TfrmVoip::FeedCallRecord(int state)
{
    TJabberSession* session = Session();
    if (!session || !session->DynamicConfig().ReportEnabled || !sniffer_)
        return;
    sniffer_->SetCallState(state);
    if (state != 5)
        return;
    sniffer_->SetCallId(session->GetUsername());
    sniffer_->SetCalledId(CalleeId);
    sniffer_->SetUserName(SipUserName);
    sniffer_->SetIpAddr(services_.PublicIp ? services_.PublicIp() : QString());
    sniffer_->SetSipType(u"brenvar"_s);
    sniffer_->SetKeyId(u"rilo"_s);
}

} // namespace rilo
