#pragma once

// Files through a relay when no UDP path between the clients is found: the sender streams the
// raw bytes in 60-byte relay data frames from a worker thread whose pause follows how fast the
// link takes them; the receiver buffers and writes them until the announced size.

#include "core/hand_over.h"
#include "media/vts_session.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace rilo {

constexpr int RelayFileChunk = 60;
constexpr int RelayReceiveBuffer = 5000;

// The sender's pause between frames: it starts at 5 ms, grows by 5 ms after each send slower
// than 5 ms, and shrinks by 5 ms (to no less than 5 ms) after more than 20 fast sends in a row.
class TRelayPacer {
public:
    int Pause() const { return pause_; }
    void Sent(qint64 elapsedMs);

private:
    int pause_ = 5;
    int fast_ = 0;
};

// The worker thread of a relay send ("TSendFileDataThread"). It touches the window only through
// its hand-over (progress, run and waited for, and notices, posted). Freeing it closes the
// hand-over and cancels the link's connection, and the thread ends by itself: the GUI thread
// never waits for a write the peer or the relay holds up, nor for a pause.
class TSendFileDataThread {
public:
    enum class TNotice { Sent, Error, Done };
    struct TCallbacks {
        // GUI thread: the percent to show; false stops the thread (the bar failed).
        std::function<bool(int)> Progress;
        // GUI thread: a notice for the window (dropped once the thread was freed).
        std::function<void(TNotice)> Post;
        // Tests: the pause between frames; empty: sleeps.
        std::function<void(int)> Sleep;
        // Milliseconds of a steady clock; empty: the system's.
        std::function<qint64()> Now;
    };

    TSendFileDataThread(const QString& path, TVTSSession::TWriter link, TCallbacks callbacks);
    ~TSendFileDataThread();
    TSendFileDataThread(const TSendFileDataThread&) = delete;
    TSendFileDataThread& operator=(const TSendFileDataThread&) = delete;

    // Clears the running flag (the thread ends at its next step).
    void Stop() { state_->Running = false; }
    // Whether the thread has not ended yet (tests).
    bool Running() const { return !state_->Ended; }

private:
    // What the thread holds: it may outlive the object that started it.
    struct TState {
        QString Path;
        TVTSSession::TWriter Link;
        TCallbacks Callbacks;
        THandOver HandOver;
        std::atomic<bool> Running { true };
        std::atomic<bool> Ended { false };
        int LastProgress = -1;
    };
    static void Execute(TState& state);
    static bool Sync(TState& state, int progress);
    static void Post(TState& state, TNotice notice);

    std::shared_ptr<TState> state_;
};

} // namespace rilo
