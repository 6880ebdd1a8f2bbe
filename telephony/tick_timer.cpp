/*
 * Implements the tick timer on a QTimer, which needs a running Qt event loop in its thread to
 * fire.
 */
#include "telephony/tick_timer.h"

#include <QTimer>

namespace rilo {

namespace {

class TQtTickTimer : public TTickTimer {
public:
    TQtTickTimer()
    {
        // The handler is looked up at each tick, so SetOnTick may replace it while the timer runs,
        // and ticks without one do nothing.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTick_)
                onTick_();
        });
    }

    void SetOnTick(std::function<void()> onTick) override { onTick_ = std::move(onTick); }
    void Start(int intervalMs) override { timer_.start(intervalMs); }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> onTick_;
};

} // namespace

std::unique_ptr<TTickTimer> MakeQtTickTimer()
{
    return std::make_unique<TQtTickTimer>();
}

} // namespace rilo
