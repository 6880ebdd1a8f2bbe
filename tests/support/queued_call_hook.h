#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace rilo::test {

// Runs an action on the GUI thread each time it is about to run a call queued to the
// application object (a hand-over from a worker): the worker then waits in that hand-over,
// or is about to. Counts those calls.
class BeforeQueuedCall : public QObject {
public:
    explicit BeforeQueuedCall(std::function<void()> action = {})
        : action_(std::move(action))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~BeforeQueuedCall() override { QCoreApplication::instance()->removeEventFilter(this); }
    BeforeQueuedCall(const BeforeQueuedCall&) = delete;
    BeforeQueuedCall& operator=(const BeforeQueuedCall&) = delete;

    int Count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) {
            ++count_;
            if (action_)
                action_();
        }
        return false;
    }

private:
    std::function<void()> action_;
    int count_ = 0;
};

} // namespace rilo::test
