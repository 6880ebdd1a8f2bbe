#pragma once

#include "shell/main_window/idle_time.h"

#include <cstdint>

namespace rilo::test {

// An idle-time source whose last input the test sets; it outlives nothing it is given to, so
// the test keeps the value in the object it hands a pointer to.
class FakeIdleSource : public TIdleTimeSource {
public:
    explicit FakeIdleSource(std::uint32_t& lastInput)
        : lastInput_(lastInput)
    {
    }
    std::uint32_t GetLastInputTick() override { return lastInput_; }

private:
    std::uint32_t& lastInput_;
};

} // namespace rilo::test
