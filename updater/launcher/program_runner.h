#pragma once

#include <QString>

#include <optional>

namespace rilo::updater {

// Starts programs and waits for them; tests put a recording stand-in in its place, so that
// no test waits out a real time-out.
class IProgramRunner {
public:
    virtual ~IProgramRunner() = default;
    // Starts the program (an absolute path) without parameters, in the current folder, detached
    // from this process; its process id, or nothing when it did not start.
    virtual std::optional<qint64> Start(const QString& program) = 0;
    // Returns when the process has ended or after timeoutMs, whichever comes first.
    virtual void WaitForExit(qint64 processId, int timeoutMs) = 0;
};

// The real one: QProcess::startDetached, and a wait on a process descriptor of the started
// program (it is not our child once detached).
class TProcessRunner : public IProgramRunner {
public:
    std::optional<qint64> Start(const QString& program) override;
    void WaitForExit(qint64 processId, int timeoutMs) override;
};

} // namespace rilo::updater
