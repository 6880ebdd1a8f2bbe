#pragma once

#include "core/timer.h"

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace rilo::test {

class ManualClock;

// A timer that runs only when the test says so: fired by hand, or by the simulated clock that
// made it.
class ManualTimer : public TTimer {
public:
    ManualTimer() = default;
    ~ManualTimer() override;
    ManualTimer(const ManualTimer&) = delete;
    ManualTimer& operator=(const ManualTimer&) = delete;

    void SetHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void SetSingleShot(bool singleShot) override { singleShot_ = singleShot; }
    void Start(int intervalMs) override;
    void Stop() override { active_ = false; }
    bool IsActive() const override { return active_; }

    // One time-out, as the real timer would give it: only while active.
    void Fire()
    {
        if (!active_ || !handler_)
            return;
        if (singleShot_)
            active_ = false;
        const std::function<void()> handler = handler_;
        handler();
    }
    int Interval() const { return interval_; }
    int Starts() const { return starts_; }
    bool SingleShot() const { return singleShot_; }

private:
    friend class ManualClock;
    ManualClock* clock_ = nullptr;
    std::function<void()> handler_;
    qint64 due_ = 0;
    int interval_ = 0;
    int starts_ = 0;
    bool active_ = false;
    bool singleShot_ = false;
};

// Simulated time: the timers of a source run when the test advances the clock, each at its
// own interval, in the order they fall due.
class ManualClock {
public:
    ~ManualClock()
    {
        for (ManualTimer* timer : timers_)
            timer->clock_ = nullptr;
    }

    TTimerSource Source()
    {
        return [this] { return MakeTimer(); };
    }
    std::unique_ptr<ManualTimer> MakeTimer()
    {
        auto timer = std::make_unique<ManualTimer>();
        timer->clock_ = this;
        timers_.push_back(timer.get());
        return timer;
    }

    qint64 Now() const { return now_; }

    // Time passes: every timer that falls due meanwhile fires, as often as its interval fits,
    // earliest first (a timer freed or stopped meanwhile is skipped).
    void Advance(qint64 ms)
    {
        const qint64 end = now_ + ms;
        for (;;) {
            ManualTimer* next = nullptr;
            for (ManualTimer* timer : timers_) {
                if (timer->active_ && timer->due_ <= end && (!next || timer->due_ < next->due_))
                    next = timer;
            }
            if (!next)
                break;
            now_ = std::max(now_, next->due_);
            next->due_ = now_ + std::max(next->interval_, 1);
            next->Fire();
        }
        now_ = end;
    }
    void Second() { Advance(1000); }
    void Seconds(int count) { Advance(qint64(count) * 1000); }

private:
    friend class ManualTimer;
    std::vector<ManualTimer*> timers_;
    qint64 now_ = 0;
};

inline ManualTimer::~ManualTimer()
{
    if (clock_)
        std::erase(clock_->timers_, this);
}

inline void ManualTimer::Start(int intervalMs)
{
    active_ = true;
    interval_ = intervalMs;
    ++starts_;
    due_ = (clock_ ? clock_->now_ : 0) + std::max(intervalMs, 1);
}

} // namespace rilo::test
