/*
 * Exercises THandOver, which moves work from a worker thread to the GUI thread, blocking through
 * Call or without waiting through Post. The tests themselves run on the GUI thread, so a worker
 * blocked in Call goes on only while that thread pumps events. Worker::Join does the pumping and
 * has to come before the results are read, since they are plain locals shared by reference. The
 * cases cover order, exceptions and what closing does to queued and later work.
 */
#include "core/hand_over.h"

#include "support/event_loop.h"
#include "support/queued_call_hook.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rilo {
namespace {

using test::EnsureApplication;
using test::PumpUntil;

// Runs the body on a worker thread; Join pumps the GUI thread's events until it has ended.
class Worker {
public:
    explicit Worker(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
            // An exception leaving the body would end the process through std::terminate, so a
            // body that expects one catches it itself.
            body();
            ended_ = true;
        })
    {
    }
    ~Worker()
    {
        // Needed when a test leaves early, as destroying a joinable std::thread terminates the
        // process. No events are pumped here, so the body must be able to end without the GUI
        // thread.
        if (thread_.joinable())
            thread_.join();
    }
    bool Join()
    {
        // Joining first would deadlock: the worker may be waiting for work that only this thread's
        // event loop can run.
        const bool ended = PumpUntil([this] { return ended_.load(); });
        if (ended)
            thread_.join();
        return ended;
    }

private:
    // Declared before thread_, so the flag is initialised before the thread that sets it can
    // start.
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    THandOver handOver;
};

TEST_F(HandOverTest, BlockingCallsFromAWorkerRunOnTheGuiThreadInOrder)
{
    QThread* gui = QCoreApplication::instance()->thread();
    std::vector<int> ran;
    bool allOnGui = true;
    std::vector<THandOver::TResult> results;
    Worker worker([&] {
        for (int i = 0; i < 50; ++i) {
            results.push_back(handOver.Call([&, i] {
                allOnGui = allOnGui && QThread::currentThread() == gui;
                ran.push_back(i);
            }));
            // Blocking: the work has run when the call returns.
            if (ran.size() != static_cast<size_t>(i + 1))
                return;
        }
    });
    ASSERT_TRUE(worker.Join());
    // A worker that saw Call return before its work had run gave up early, and the shortfall shows
    // here.
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ran[static_cast<size_t>(i)], i);
    EXPECT_TRUE(allOnGui);
    EXPECT_EQ(results, std::vector<THandOver::TResult>(50, THandOver::TResult::Done));
}

TEST_F(HandOverTest, TheWorksExceptionIsThrownAgainInTheWorker)
{
    std::string caught;
    bool after = false;
    Worker worker([&] {
        try {
            handOver.Call([] { throw std::runtime_error("handler fault"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        // The hand-over stays usable.
        after = handOver.Call([] {}) == THandOver::TResult::Done;
    });
    ASSERT_TRUE(worker.Join());
    EXPECT_EQ(caught, "handler fault");
    EXPECT_TRUE(after);
}

TEST_F(HandOverTest, CloseWakesAWaitingWorkerAndDropsItsQueuedWork)
{
    bool ran = false;
    // Both start as Done, so the Closed checks hold only if the calls really returned Closed.
    THandOver::TResult result = THandOver::TResult::Done;
    THandOver::TResult later = THandOver::TResult::Done;
    {
        // Closes the hand-over while the work is queued and the worker waits, so the order does
        // not depend on timing.
        test::BeforeQueuedCall closer([this] { handOver.Close(); });
        Worker worker([&] {
            result = handOver.Call([&] { ran = true; });
            later = handOver.Call([&] { ran = true; });
        });
        ASSERT_TRUE(worker.Join());
    }
    EXPECT_EQ(result, THandOver::TResult::Closed);
    EXPECT_EQ(later, THandOver::TResult::Closed); // closed for good
    EXPECT_FALSE(ran);
    EXPECT_TRUE(handOver.IsClosed());
}

TEST_F(HandOverTest, CloseDropsPostedWorkThatHasNotRun)
{
    bool ran = false;
    // Unlike Call, Post does not run the work at once on the GUI thread; it is still queued when
    // Close comes.
    handOver.Post([&] { ran = true; });
    handOver.Close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    // A copy shares the state.
    const THandOver copy = handOver;
    EXPECT_TRUE(copy.IsClosed());
    EXPECT_EQ(copy.Call([&] { ran = true; }), THandOver::TResult::Closed);
    EXPECT_FALSE(ran);
}

TEST_F(HandOverTest, WorkThatClosesTheHandOverStillReportsHowItEnded)
{
    // A listener may tear its stream down inside the hand-over: the worker learns that the
    // work ran, and what it threw.
    THandOver::TResult result = THandOver::TResult::Closed;
    std::string caught;
    Worker worker([&] {
        result = handOver.Call([&] { handOver.Close(); });
        try {
            // A second hand-over is needed because the first was closed for good by the call
            // above.
            THandOver other;
            other.Call([&other] {
                other.Close();
                throw std::runtime_error("after close");
            });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
    });
    ASSERT_TRUE(worker.Join());
    EXPECT_EQ(result, THandOver::TResult::Done);
    EXPECT_EQ(caught, "after close");
}

TEST_F(HandOverTest, ACallMadeOnTheGuiThreadRunsAtOnce)
{
    std::vector<int> order;
    // Queueing and waiting here would block the very thread that has to run the work, so Call runs
    // it directly.
    EXPECT_EQ(handOver.Call([&] { order.push_back(1); }), THandOver::TResult::Done);
    order.push_back(2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_THROW(handOver.Call([] { throw std::logic_error("inline"); }), std::logic_error);
}

TEST_F(HandOverTest, PostedWorkRunsInOrderAndAFailureDoesNotStopTheRest)
{
    std::vector<int> ran;
    Worker worker([&] {
        handOver.Post([&] { ran.push_back(1); });
        handOver.Post([] { throw std::runtime_error("posted fault"); });
        handOver.Post([&] { ran.push_back(3); });
    });
    ASSERT_TRUE(worker.Join());
    // Post does not wait, so the worker may end before its work has run. Two entries are expected
    // from three posts, as the throwing one adds none.
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

} // namespace
} // namespace rilo
