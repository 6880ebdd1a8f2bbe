/*
 * Queues work on the application's event loop and lets a worker wait for its outcome. One lock and
 * one condition variable, shared by all copies of a hand-over, decide between starting a piece of
 * work and closing: whichever takes the lock first wins, so a waiter told Closed knows its work
 * will not run later.
 */
#include "core/hand_over.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace rilo {

struct THandOver::TState {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
};

namespace {

// The progress of one blocking call, guarded by the lock of the hand-over's state.
struct TCall {
    bool started = false;
    bool done = false;
    std::exception_ptr error;
};

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no event loop to wait for, so the work runs on the calling
    // thread.
    return !app || QThread::currentThread() == app->thread();
}

void LogFailure(const char* what)
{
    qWarning("work handed to the GUI thread failed: %s", what);
}

} // namespace

THandOver::THandOver()
    : state_(std::make_shared<TState>())
{
}

THandOver::TResult THandOver::Call(std::function<void()> work) const
{
    if (IsClosed())
        return TResult::Closed;
    // Queuing here would deadlock: the GUI thread would wait for work that it has to run itself.
    if (OnGuiThread()) {
        work();
        return TResult::Done;
    }
    // Shared with the queued lambda, which may still sit in the event queue after this call has
    // returned Closed.
    auto call = std::make_shared<TCall>();
    const std::shared_ptr<TState> state = state_;
    const bool queued = QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, call, work = std::move(work)] {
            {
                std::lock_guard guard(state->lock);
                if (state->closed)
                    return;
                // Set under the same lock as the check of closed, so that a waiter cannot give up
                // on work that is about to begin.
                call->started = true;
            }
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard guard(state->lock);
                call->done = true;
                // Kept for the waiting worker, since an exception must not escape into Qt's event
                // loop.
                call->error = error;
            }
            state->changed.notify_all();
        },
        Qt::QueuedConnection);
    if (!queued)
        return TResult::Closed;
    std::unique_lock lock(state->lock);
    // Work that has begun runs to its end on the GUI thread (it may close the hand-over
    // itself): its caller learns how it ended.
    state->changed.wait(lock, [&] { return call->done || (state->closed && !call->started); });
    if (!call->done)
        return TResult::Closed;
    if (call->error)
        std::rethrow_exception(call->error);
    return TResult::Done;
}

void THandOver::Post(std::function<void()> work) const
{
    if (IsClosed())
        return;
    const std::shared_ptr<TState> state = state_;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [state, work = std::move(work)] {
            {
                std::lock_guard guard(state->lock);
                if (state->closed)
                    return;
            }
            try {
                work();
            } catch (const std::exception& error) {
                LogFailure(error.what());
            } catch (...) {
                LogFailure("unknown exception");
            }
        },
        Qt::QueuedConnection);
}

void THandOver::Close() const
{
    {
        std::lock_guard guard(state_->lock);
        // Changed under the lock, or a worker between testing its condition and going to sleep
        // would miss the wake-up.
        state_->closed = true;
    }
    state_->changed.notify_all();
}

bool THandOver::IsClosed() const
{
    std::lock_guard guard(state_->lock);
    return state_->closed;
}

} // namespace rilo
