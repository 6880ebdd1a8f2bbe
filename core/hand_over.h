#pragma once

#include <functional>
#include <memory>

namespace rilo {

// Carries work from worker threads to the GUI thread (the application's main thread), in the
// order it was handed over. A blocking call waits until the GUI thread has run the work; closing
// the hand-over at shut-down wakes every waiting worker and drops what has not run yet, so the
// GUI thread never has to wait for a worker that waits for it. Copies share one hand-over.
class THandOver {
public:
    enum class TResult { Done, Closed };

    THandOver();

    // Runs the work on the GUI thread and waits until it has run (on the GUI thread itself it
    // runs at once). What the work throws is thrown again here. Closed: the hand-over was
    // closed before the work began (also while this call waited); work that has begun is
    // waited for, even when it closes the hand-over itself.
    TResult Call(std::function<void()> work) const;
    // Queues the work for the GUI thread and returns at once. What it throws is logged.
    void Post(std::function<void()> work) const;
    // Wakes every caller whose work has not begun, and drops that work. Any thread;
    // idempotent.
    void Close() const;
    bool IsClosed() const;

private:
    struct TState;
    std::shared_ptr<TState> state_;
};

} // namespace rilo
