/*
 * Ties a listener registration to the lifetime of a handle: moves pass the id, the dispatcher
 * pointer and the life watch on together, and Reset unregisters only while the watch still reads
 * alive.
 */
#include "core/listener_handle.h"

#include "core/event_bus.h"

#include <utility>

namespace rilo {

TListenerHandle::TListenerHandle(TSignalDispatcher& dispatcher, int id)
    : dispatcher_(id >= 0 ? &dispatcher : nullptr)
    , dispatcherLife_(id >= 0 ? dispatcher.Life().Watch() : TLifeToken::TWatch())
    , id_(id >= 0 ? id : -1)
{
}

TListenerHandle::TListenerHandle(TListenerHandle&& other) noexcept
    : dispatcher_(std::exchange(other.dispatcher_, nullptr))
    , dispatcherLife_(std::exchange(other.dispatcherLife_, {}))
    , id_(std::exchange(other.id_, -1))
{
}

TListenerHandle& TListenerHandle::operator=(TListenerHandle&& other) noexcept
{
    if (this != &other) {
        // The registration held so far goes first; overwriting it would leave a listener that
        // nobody removes.
        Reset();
        dispatcher_ = std::exchange(other.dispatcher_, nullptr);
        dispatcherLife_ = std::exchange(other.dispatcherLife_, {});
        id_ = std::exchange(other.id_, -1);
    }
    return *this;
}

void TListenerHandle::Reset()
{
    // The members are emptied before the call out, so a nested Reset finds nothing to remove
    // twice.
    const int id = std::exchange(id_, -1);
    TSignalDispatcher* dispatcher = std::exchange(dispatcher_, nullptr);
    const TLifeToken::TWatch life = std::exchange(dispatcherLife_, {});
    if (id >= 0 && dispatcher && life.Alive())
        dispatcher->UnRegisterCallback(id);
}

} // namespace rilo
