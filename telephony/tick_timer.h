#pragma once

#include <functional>
#include <memory>

namespace rilo {

// A repeating timer on the GUI thread. The program uses a QTimer; tests fire ticks by hand.
class TTickTimer {
public:
    virtual ~TTickTimer() = default;

    virtual void SetOnTick(std::function<void()> onTick) = 0;
    // (Re)starts the timer with the interval.
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

// The QTimer-based timer.
std::unique_ptr<TTickTimer> MakeQtTickTimer();

} // namespace rilo
