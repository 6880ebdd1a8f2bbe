#pragma once

#include <atomic>
#include <memory>

namespace rilo {

// The flag "the sound devices are taken". The voice chat, the phone-call panel, the message
// recorder and the voice-mail player test it before they start and refuse while it is set.
// Whoever takes it holds a token; only the token clears the flag, when it is released or
// goes, so no user can clear the flag of another.
class TAudioDeviceBusy {
public:
    class THold {
    public:
        THold() = default;
        THold(THold&& other) noexcept;
        THold& operator=(THold&& other) noexcept;
        ~THold();

        // True while this token holds the flag.
        bool Held() const { return busy_ != nullptr; }
        explicit operator bool() const { return Held(); }
        // Clears the flag when this token holds it; idempotent.
        void Release();

    private:
        friend class TAudioDeviceBusy;
        explicit THold(TAudioDeviceBusy* busy)
            : busy_(busy)
        {
        }
        TAudioDeviceBusy* busy_ = nullptr;
    };

    TAudioDeviceBusy() = default;
    TAudioDeviceBusy(const TAudioDeviceBusy&) = delete;
    TAudioDeviceBusy& operator=(const TAudioDeviceBusy&) = delete;

    bool IsSet() const { return set_.load(); }
    // Sets the flag and returns its token; an empty token when it was set already.
    THold TryHold();

private:
    std::atomic<bool> set_ { false };
};

// The program's one flag.
TAudioDeviceBusy& AudioDeviceBusy();

} // namespace rilo
