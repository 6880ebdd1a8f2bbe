#pragma once

// Files through a relay when no UDP path between the clients is found: the sender streams the
// raw bytes in 60-byte relay data frames from a worker thread whose pause follows how fast the
// link takes them; the receiver buffers and writes them until the announced size.

#include "core/hand_over.h"
#include "media/vts_session.h"

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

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
// the hand-over (progress, run and waited for) and posted notices; freeing it closes the
// hand-over and waits for the thread's end, so the window never waits for a thread that waits
// for it.
class TSendFileDataThread {
public:
    enum class TNotice { Sent, Error, Done };
    struct TCallbacks {
        // GUI thread: the percent to show; false stops the thread (the bar failed).
        std::function<bool(int)> Progress;
        // Any thread: posts a notice to the window.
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
    void Stop() { running_ = false; }

private:
    void Execute();
    bool Sync(int progress);

    QString path_;
    TVTSSession::TWriter link_;
    TCallbacks callbacks_;
    THandOver handOver_;
    std::atomic<bool> running_ { true };
    int lastProgress_ = -1;
    std::thread thread_;
};

} // namespace rilo
