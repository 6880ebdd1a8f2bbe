#pragma once

#include "support/event_loop.h"

#include <QtGlobal>

#include <functional>

namespace rilo::test {

// A sender that writes on a thread of its own, seen from the test.
struct StalledSender {
    std::function<void()> Send;        // queues one more chunk (returns at once)
    std::function<bool()> Stalled;     // the sending thread waits for room
    std::function<qsizetype()> Pending; // bytes queued or being written
};

// Sends chunks to a peer that reads nothing until the sending thread waits for room: the peer's
// buffers are full. After each chunk, waits until the thread has either written everything or
// is stuck. A peer's kernel takes one more share a moment after it first had no room (its
// delayed acknowledgement), so stuck counts only when it stays so for a while. False when the
// thread never got stuck.
inline bool SendUntilStalled(const StalledSender& sender, int maxChunks = 4000)
{
    for (int chunk = 0; chunk < maxChunks; ++chunk) {
        sender.Send();
        if (!PumpUntil([&] { return sender.Stalled() || sender.Pending() == 0; }, 30000, 0))
            return false;
        if (!sender.Stalled())
            continue;
        const qsizetype pending = sender.Pending();
        PumpUntil([&] { return sender.Pending() != pending; }, 300);
        if (sender.Stalled() && sender.Pending() == pending)
            return true;
    }
    return false;
}

} // namespace rilo::test
