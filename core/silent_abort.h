#pragma once

#include <exception>

namespace rilo {

// The silent abort: the user was already told (or nothing needs telling); every event-handler
// boundary of the user interface catches it and shows nothing.
class ESilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace rilo
