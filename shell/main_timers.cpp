/*
 * Builds the main window's timers and runs auto-away, a small state machine moved on by timer
 * ticks. Each tick calls Check, which turns the last input tick into an idle time and steps from
 * available to the away stage, then to the xa stage, and back once the idle time is zero.
 * SetAutoAway saves the presence and pauses the session; SetAutoAvailable undoes both. The session
 * is borrowed and may be null, and ticks begin only after Start.
 */
#include "shell/main_timers.h"

#include "core/jabber_session.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace rilo {

// ---- TMainTimers ----

TMainTimers::TMainTimers(const TTimerSource& source, QWidget* window)
    : timAutoAway_(MakeTimer(source))
    , timTrayAlert_(MakeTimer(source))
    , timReconnect_(MakeTimer(source))
    , timFlasher_(MakeTimer(source))
{
    // The QPointer turns null when the window is destroyed, so a late tick does nothing instead of
    // touching a dead widget.
    timFlasher_->SetHandler([window = QPointer<QWidget>(window)] {
        if (window)
            QApplication::alert(window);
    });
}

// ---- TAutoAway ----

TAutoAway::TAutoAway(TTimer& timer, std::unique_ptr<TIdleTimeSource> source, TOptions options)
    : timer_(timer)
    , source_(std::move(source))
    , options_(std::move(options))
    , tickSeconds_(options_.AATest ? 1 : 10)
{
    if (!options_.Ticks)
        options_.Ticks = SystemTickCount;
    // The handler keeps a bare this, so the object has to outlive any tick the timer can still
    // fire.
    timer_.SetHandler([this] { Check(); });
}

void TAutoAway::Log(const QString& line) const
{
    if (options_.DebugLog)
        options_.DebugLog(line);
}

void TAutoAway::Start()
{
    if (IdleSourceReady())
        timer_.Start(tickSeconds_ * 1000);
}

std::uint32_t TAutoAway::GetLastInputTick()
{
    return source_ ? source_->GetLastInputTick() : 0;
}

bool TAutoAway::GetLastInputInfo(std::uint32_t& lastInputTick)
{
    if (!source_)
        return false;
    lastInputTick = source_->GetLastInputTick();
    return lastInputTick != 0;
}

namespace {

bool IsAwayShow(const QString& show)
{
    return show == u"away"_s || show == u"xa"_s || show == u"dnd"_s;
}

} // namespace

void TAutoAway::Check()
{
    if (!session_ || !session_->Active() || session_->OwnPresence().Invisible() || !enabled_)
        return;
    lastInputTick_ = GetLastInputTick();
    if (lastInputTick_ == 0)
        return;
    const std::uint32_t now = options_.Ticks();
    // A tick ahead of now counts as no idle time, since the unsigned difference would be huge. The
    // divisions round down: 299999 ms gives 299 seconds, then 4 minutes, so an away_time of 5 is
    // not reached yet.
    std::uint32_t idle = now < lastInputTick_ ? 0 : now - lastInputTick_;
    idle /= 1000;
    if (!options_.AATest)
        idle /= 60;

    const TPrefController& prefs = session_->Prefs();
    const std::uint32_t awayTime = std::uint32_t(prefs.GetInt(u"away_time"_s));
    const std::uint32_t xaTime = std::uint32_t(prefs.GetInt(u"xa_time"_s));
    const bool available = !IsAwayShow(session_->OwnPresence().Show());

    // With away_time 5 and xa_time 15, the stages change at 5 and 15 idle minutes; after that only
    // idle 0 matters. A user who chose away, xa or dnd himself is not available and is left alone.
    if (idle == 0 && (autoAway_ || autoXA_)) {
        SetAutoAvailable();
    } else if (!autoXA_) {
        if (autoAway_ && idle >= xaTime)
            SetAutoXA();
        else if (!autoAway_ && idle >= awayTime && available)
            SetAutoAway();
    }
}

void TAutoAway::SetAutoAway()
{
    Log(u"Setting AutoAway"_s);
    if (!session_)
        return;
    const TJabberOwnPresence& own = session_->OwnPresence();
    if (IsAwayShow(own.Show()))
        return;
    session_->Pause();
    // The values are copied before SetPresence replaces them; the xa stage leaves them untouched,
    // so the way back restores the user's own choice from either stage.
    savedShow_ = own.Show();
    savedStatus_ = own.Status();
    savedPriority_ = own.Priority();
    autoAway_ = true;
    autoXA_ = false;
    const TPrefController& prefs = session_->Prefs();
    const int priority = prefs.GetBool(u"aa_reduce_pri"_s) ? 0 : savedPriority_;
    session_->SetPresence(u"xa"_s, prefs.GetString(u"away_status"_s), priority);
    // The shorter period notices the user's return sooner; SetAutoAvailable puts the normal one
    // back.
    timer_.Start(1000);
}

void TAutoAway::SetAutoXA()
{
    Log(u"Setting AutoXA"_s);
    autoAway_ = false;
    autoXA_ = true;
    if (session_) {
        session_->SetPresence(
            u"xa"_s, session_->Prefs().GetString(u"xa_status"_s), session_->OwnPresence().Priority());
    }
}

void TAutoAway::SetAutoAvailable()
{
    Log(u"Setting Auto Available"_s);
    timer_.Stop();
    if (session_)
        session_->SetPresence(savedShow_, savedStatus_, savedPriority_);
    // Cleared only after SetPresence, so AutoAway() and AutoXA() still tell the old stage during
    // that call.
    autoAway_ = false;
    autoXA_ = false;
    if (IdleSourceReady())
        timer_.Start(tickSeconds_ * 1000);
    if (session_)
        session_->Play();
}

void TAutoAway::ForgetSavedPresence()
{
    savedShow_.clear();
    savedStatus_.clear();
}

} // namespace rilo
