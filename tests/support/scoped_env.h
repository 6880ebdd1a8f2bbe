#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace rilo::test {

// Sets an environment variable (or, given nullopt, unsets it) for the life of the object and
// then puts back what was there before, an unset variable included.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : name_(name)
        , saved_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        Set(value);
    }
    ~ScopedEnv() { Set(saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes the variable within the scope; nullopt unsets it.
    void Set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

} // namespace rilo::test
