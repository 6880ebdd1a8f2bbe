/*
 * Measures how long the user has been idle and moves the session's presence through two automatic
 * stages and back, with a taskbar flasher beside it. Start sets the timer going, each tick runs
 * Check, and Check picks the stage from the idle time and the flags in the shared window state.
 * The first stage saves the presence that the return sends again, so it has to come before the
 * others.
 */
#include "shell/main_window/main_timers.h"

#include "core/jabber_session.h"
#include "shell/main_window/main_form.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace rilo {

void SetUpFlasher(TTimer& timFlasher, QWidget* window)
{
    timFlasher.SetHandler([window = QPointer<QWidget>(window)] {
        if (window)
            QApplication::alert(window);
    });
}

// ---- TAutoAway ----

TAutoAway::TAutoAway(
    TTimer& timAutoAway, TMainWindowState& state, std::unique_ptr<TIdleTimeSource> source, TOptions options)
    : timer_(timAutoAway)
    , state_(state)
    , source_(std::move(source))
    , options_(std::move(options))
{
    if (!options_.Ticks)
        options_.Ticks = SystemTickCount;
    state_.FAutoAwayTickSeconds = options_.AATest ? 1 : 10;
    state_.FIdleSourceReady = source_ != nullptr;
    timer_.SetHandler([this] { Check(); });
}

TAutoAway::~TAutoAway()
{
    // The timer is only referenced and can outlive this object, so the handler that holds this
    // must go.
    timer_.Stop();
    timer_.SetHandler({});
}

void TAutoAway::Log(const QString& line) const
{
    if (options_.DebugLog)
        options_.DebugLog(line);
}

void TAutoAway::Start()
{
    if (state_.FIdleSourceReady)
        timer_.Start(state_.FAutoAwayTickSeconds * 1000);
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
    if (!session_ || !session_->Active() || session_->OwnPresence().Invisible() || !state_.FAutoAwayEnabled)
        return;
    lastInputTick_ = GetLastInputTick();
    if (lastInputTick_ == 0)
        return;
    const std::uint32_t now = options_.Ticks();
    // A last input later than now counts as no idle time instead of wrapping to a huge unsigned
    // value. Otherwise 605000 - 5000 = 600000 ms gives 600 seconds, or 10 minutes outside test
    // mode.
    std::uint32_t idle = now < lastInputTick_ ? 0 : now - lastInputTick_;
    idle /= 1000;
    if (!options_.AATest)
        idle /= 60;

    const TPrefController& prefs = session_->Prefs();
    const std::uint32_t awayTime = std::uint32_t(prefs.GetInt(u"away_time"_s));
    const std::uint32_t xaTime = std::uint32_t(prefs.GetInt(u"xa_time"_s));
    const bool available = !IsAwayShow(session_->OwnPresence().Show());

    // Fractions are cut off, so outside test mode any input less than a minute old gives idle 0.
    if (idle == 0 && (state_.FAutoAway || state_.FAutoXA)) {
        SetAutoAvailable();
    } else if (!state_.FAutoXA) {
        // The second stage follows only from the first: idle 12 with limits 5 and 10 gives
        // SetAutoAway on this tick and SetAutoXA on the next.
        if (state_.FAutoAway && idle >= xaTime)
            SetAutoXA();
        else if (!state_.FAutoAway && idle >= awayTime && available)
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
    // Must be read before SetPresence below replaces the own presence.
    state_.FSavedShow = own.Show();
    state_.FSavedStatus = own.Status();
    state_.FSavedPriority = own.Priority();
    state_.FAutoAway = true;
    state_.FAutoXA = false;
    const TPrefController& prefs = session_->Prefs();
    const int priority = prefs.GetBool(u"aa_reduce_pri"_s) ? 0 : state_.FSavedPriority;
    session_->SetPresence(u"xa"_s, prefs.GetString(u"away_status"_s), priority);
    // Checking each second from here on notices the user's return quickly; SetAutoAvailable sets
    // the usual interval again.
    timer_.Start(1000);
}

void TAutoAway::SetAutoXA()
{
    Log(u"Setting AutoXA"_s);
    state_.FAutoAway = false;
    state_.FAutoXA = true;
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
        session_->SetPresence(state_.FSavedShow, state_.FSavedStatus, state_.FSavedPriority);
    state_.FAutoAway = false;
    state_.FAutoXA = false;
    if (state_.FIdleSourceReady)
        timer_.Start(state_.FAutoAwayTickSeconds * 1000);
    if (session_)
        session_->Play();
}

} // namespace rilo
