/*
 * Implements the timer interface on QTimer and picks, for each timer asked for, between the
 * caller's source and that default.
 */
#include "core/timer.h"

#include <QTimer>

namespace rilo {

namespace {

class TQtTimer : public TTimer {
public:
    TQtTimer()
    {
        // The handler is read at each time-out, so that it may replace itself.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (handler_) {
                // Runs a copy, because a handler that calls SetHandler would otherwise destroy the
                // closure it is still running in.
                const std::function<void()> handler = handler_;
                handler();
            }
        });
    }
    void SetHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void SetSingleShot(bool singleShot) override { timer_.setSingleShot(singleShot); }
    void Start(int intervalMs) override { timer_.start(intervalMs); }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> handler_;
};

} // namespace

std::unique_ptr<TTimer> MakeQtTimer()
{
    return std::make_unique<TQtTimer>();
}

std::unique_ptr<TTimer> MakeTimer(const TTimerSource& source)
{
    // An empty source and a source that returns null both fall through to the Qt timer, so the
    // result is never null.
    if (source) {
        if (std::unique_ptr<TTimer> timer = source())
            return timer;
    }
    return MakeQtTimer();
}

} // namespace rilo
