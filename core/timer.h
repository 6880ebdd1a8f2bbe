#pragma once

#include <functional>
#include <memory>

namespace rilo {

// A timer on the GUI thread. Every time-out of the program (keep-alives, request ticks, idle
// and talk timers, media and transfer time-outs) runs on one of these. The program makes Qt
// timers; tests make them from a simulated clock, so time-outs run without waiting.
class TTimer {
public:
    virtual ~TTimer() = default;
    virtual void SetHandler(std::function<void()> handler) = 0;
    // One shot: the handler runs once per start, and the timer is inactive when it runs.
    virtual void SetSingleShot(bool singleShot) = 0;
    // (Re)starts the count with the interval.
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

// Makes timers. An empty source stands for Qt timers.
using TTimerSource = std::function<std::unique_ptr<TTimer>()>;

std::unique_ptr<TTimer> MakeQtTimer();

// A timer from the source, or a Qt timer when the source is empty.
std::unique_ptr<TTimer> MakeTimer(const TTimerSource& source);

} // namespace rilo
