#pragma once

#include "core/jabber_iq.h"
#include "core/xml_socket_stream.h"

#include <functional>
#include <memory>
#include <set>

namespace rilo::test {

// Simulated time: every tick source the session makes, fired by hand.
class ManualClock {
public:
    class Timer : public TKeepAliveTimer {
    public:
        explicit Timer(ManualClock& clock)
            : clock_(clock)
        {
            clock_.timers_.insert(this);
        }
        ~Timer() override { clock_.timers_.erase(this); }
        void SetHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
        void Start(int) override { active_ = true; }
        void Stop() override { active_ = false; }
        bool IsActive() const override { return active_; }

    private:
        friend class ManualClock;
        ManualClock& clock_;
        std::function<void()> handler_;
        bool active_ = false;
    };

    TTimerSource Source()
    {
        return [this] { return std::make_unique<Timer>(*this); };
    }

    // One second passes: every running tick fires once (a timer freed meanwhile is skipped).
    void Second()
    {
        const std::set<Timer*> due = timers_;
        for (Timer* timer : due) {
            if (timers_.count(timer) && timer->active_ && timer->handler_) {
                std::function<void()> handler = timer->handler_;
                handler();
            }
        }
    }

    void Seconds(int count)
    {
        for (int i = 0; i < count; ++i)
            Second();
    }

private:
    std::set<Timer*> timers_;
};

} // namespace rilo::test
