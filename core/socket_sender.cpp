#include "core/socket_sender.h"

#include "platform/tcp_socket.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace rilo {

namespace {

// Bytes go out in pieces of at most this many, so that a peer that stops taking them is seen
// between two pieces, not only between two sends.
constexpr qsizetype kPieceBytes = 16 * 1024;

} // namespace

// Shared by the sender (GUI thread) and its thread. The thread never holds the lock while it
// writes, so the GUI thread never waits for the network on it.
struct TSocketSender::TState {
    TTarget Target;
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<QByteArray> Queue;
    qsizetype Pending = 0;
    bool Stop = false;
    bool CloseWhenSent = false;
    bool Running = false;
    std::atomic<bool> Failed { false };
    std::atomic<quint64> Pieces { 0 };
    // The number of the piece being written; 0 between pieces.
    std::atomic<quint64> Writing { 0 };

    void FailLocked()
    {
        Failed.store(true);
        Stop = true;
        Queue.clear();
        Pending = 0;
        Wake.notify_all();
    }

    bool WritePiece(const QByteArray& piece)
    {
        Writing.store(++Pieces);
        bool written = true;
        try {
            Target.Write(piece);
        } catch (const ESocketError&) {
            written = false;
        }
        Writing.store(0);
        return written;
    }

    static void Run(const std::shared_ptr<TState>& state)
    {
        std::unique_lock<std::mutex> guard(state->Lock);
        for (;;) {
            state->Wake.wait(guard, [&] { return state->Stop || state->CloseWhenSent || !state->Queue.empty(); });
            if (state->Stop)
                break;
            if (state->Queue.empty()) {
                // Closing once everything is out.
                state->Stop = true;
                guard.unlock();
                state->Target.Socket->Cancel();
                guard.lock();
                break;
            }
            const QByteArray bytes = std::move(state->Queue.front());
            state->Queue.pop_front();
            guard.unlock();
            bool written = true;
            for (qsizetype at = 0; written && at < bytes.size(); at += kPieceBytes)
                written = state->WritePiece(bytes.mid(at, kPieceBytes));
            guard.lock();
            if (!written) {
                state->FailLocked();
                guard.unlock();
                state->Target.Socket->Cancel();
                guard.lock();
                break;
            }
            // Dropped meanwhile (the sender went, or failed): nothing waits any more.
            if (state->Stop)
                break;
            state->Pending -= bytes.size();
        }
        state->Running = false;
    }
};

TSocketSender::TSocketSender(TTarget target, const TTimerSource& timers, TOptions options)
    : state_(std::make_shared<TState>())
    , stallTimer_(MakeTimer(timers))
    , options_(options)
{
    state_->Target = std::move(target);
    stallTimer_->SetHandler([this] { StallTick(); });
}

TSocketSender::~TSocketSender()
{
    std::lock_guard<std::mutex> guard(state_->Lock);
    if (!state_->CloseWhenSent) {
        state_->Stop = true;
        state_->Queue.clear();
        state_->Pending = 0;
    }
    state_->Wake.notify_all();
}

bool TSocketSender::Send(QByteArray bytes)
{
    {
        std::lock_guard<std::mutex> guard(state_->Lock);
        if (state_->Stop || state_->CloseWhenSent)
            return false;
        if (bytes.isEmpty())
            return true;
        if (state_->Pending + bytes.size() <= options_.MaxPendingBytes) {
            state_->Pending += bytes.size();
            state_->Queue.push_back(std::move(bytes));
            WakeWriter();
            return true;
        }
    }
    qWarning("Connection failed: more than %lld bytes wait to be sent", static_cast<long long>(options_.MaxPendingBytes));
    Fail();
    return false;
}

void TSocketSender::CloseWhenSent()
{
    std::lock_guard<std::mutex> guard(state_->Lock);
    if (state_->Stop)
        return;
    state_->CloseWhenSent = true;
    WakeWriter();
}

void TSocketSender::WakeWriter()
{
    if (!state_->Running) {
        state_->Running = true;
        std::thread(&TState::Run, state_).detach();
    }
    state_->Wake.notify_all();
    if (!stallTimer_->IsActive()) {
        writingAtLastTick_ = 0;
        stallTimer_->Start(options_.StallLimitMs);
    }
}

bool TSocketSender::Closing() const
{
    std::lock_guard<std::mutex> guard(state_->Lock);
    return state_->CloseWhenSent;
}

qsizetype TSocketSender::Pending() const
{
    std::lock_guard<std::mutex> guard(state_->Lock);
    return state_->Pending;
}

bool TSocketSender::Stalled() const
{
    if (state_->Writing.load() == 0)
        return false;
    try {
        return !state_->Target.Socket->WaitWritable(0);
    } catch (const ESocketError&) {
        return false;
    }
}

bool TSocketSender::Failed() const
{
    return state_->Failed.load();
}

void TSocketSender::StallTick()
{
    {
        std::lock_guard<std::mutex> guard(state_->Lock);
        if (state_->Stop || (state_->Pending == 0 && !state_->CloseWhenSent)) {
            stallTimer_->Stop();
            return;
        }
    }
    // The same piece waited for room at the last tick and still does: a whole interval in
    // which the peer took too little to let it through.
    const quint64 writing = Stalled() ? state_->Writing.load() : 0;
    if (writing != 0 && writing == writingAtLastTick_) {
        qWarning("Connection failed: the peer took nothing for %d ms", options_.StallLimitMs);
        Fail();
        return;
    }
    writingAtLastTick_ = writing;
}

void TSocketSender::Fail()
{
    stallTimer_->Stop();
    {
        std::lock_guard<std::mutex> guard(state_->Lock);
        state_->FailLocked();
    }
    state_->Target.Socket->Cancel();
}

} // namespace rilo
