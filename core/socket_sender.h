#pragma once

#include "core/timer.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace rilo {

class TTcpSocket;

// Writes a connection's outgoing bytes on a thread of its own, in the order they were given, so
// that the thread that sends (the GUI thread) never waits for a peer to read. What a peer may
// hold up is bounded: one that leaves a piece of the bytes (at most 16 KiB) waiting for room at
// two ticks of the stall watch in a row (StallLimitMs apart), or lets more than MaxPendingBytes
// pile up, fails the connection. Failing cancels the socket, so that the connection's reader
// ends and reports the end as for any broken connection.
class TSocketSender {
public:
    struct TOptions {
        int StallLimitMs = 20000;
        qsizetype MaxPendingBytes = 4 * 1024 * 1024;
    };

    // What the sender writes to. The thread holds Keep while it runs, so that the socket and
    // whatever Write uses outlive it; Write writes every byte or throws ESocketError.
    struct TTarget {
        std::shared_ptr<void> Keep;
        TTcpSocket* Socket = nullptr;
        std::function<void(const QByteArray&)> Write;
    };

    // The stall watch runs on a timer of the source (GUI thread).
    TSocketSender(TTarget target, const TTimerSource& timers, TOptions options);
    TSocketSender(TTarget target, const TTimerSource& timers)
        : TSocketSender(std::move(target), timers, TOptions {})
    {
    }
    // Drops what has not been written; the thread ends by itself (it is never waited for). The
    // socket is left to its owner, unless CloseWhenSent was asked.
    ~TSocketSender();
    TSocketSender(const TSocketSender&) = delete;
    TSocketSender& operator=(const TSocketSender&) = delete;

    // Queues the bytes and returns at once; false when the connection has failed, or fails now
    // because the bytes would pass the bound.
    bool Send(QByteArray bytes);
    // Cancels the socket once every queued byte is written (at once when none waits). The stall
    // watch holds meanwhile; once the sender is gone, the socket's own write limit does.
    void CloseWhenSent();
    bool Closing() const;
    // Bytes queued or being written.
    qsizetype Pending() const;
    // The bytes being written wait for room: the peer takes nothing at the moment.
    bool Stalled() const;
    bool Failed() const;

private:
    struct TState;
    void StallTick();
    void Fail();
    // With the state's lock held: the writer thread runs (made when none does) and looks at the
    // queue again, and the stall watch runs.
    void WakeWriter();

    std::shared_ptr<TState> state_;
    std::unique_ptr<TTimer> stallTimer_;
    TOptions options_;
    quint64 writingAtLastTick_ = 0;
};

} // namespace rilo
