#pragma once

#include "platform/component_base.h"

#include <QString>

#include <stdexcept>

namespace rilo {

// A library could not be registered.
class ERegistrationFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the library by its absolute path, calls its registration export and unloads it again.
// Throws ERegistrationFailed when the path is not absolute, the library does not load, lacks
// the export or the export reports a failure.
void RegisterLibrary(const QString& absolutePath);

} // namespace rilo
