#pragma once

#include "core/life_token.h"

namespace rilo {

class TSignalDispatcher;

// Owns one listener registration on a dispatcher and removes it when it goes (or is reset).
// Move-only. A handle that outlives its dispatcher removes nothing.
class TListenerHandle {
public:
    TListenerHandle() = default;
    // Takes over the registration with the id; a negative id makes an empty handle.
    TListenerHandle(TSignalDispatcher& dispatcher, int id);
    ~TListenerHandle() { Reset(); }
    TListenerHandle(TListenerHandle&& other) noexcept;
    TListenerHandle& operator=(TListenerHandle&& other) noexcept;
    TListenerHandle(const TListenerHandle&) = delete;
    TListenerHandle& operator=(const TListenerHandle&) = delete;

    // Removes the registration now (deferred by the signal while it fires).
    void Reset();
    int Id() const { return id_; }
    bool Active() const { return id_ >= 0 && dispatcherLife_.Alive(); }
    explicit operator bool() const { return Active(); }

private:
    TSignalDispatcher* dispatcher_ = nullptr;
    TLifeToken::TWatch dispatcherLife_;
    int id_ = -1;
};

} // namespace rilo
