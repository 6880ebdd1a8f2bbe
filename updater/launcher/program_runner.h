#pragma once

#include <QString>

#include <optional>

namespace rilo::updater {

// Starts programs and waits for them; tests put a recording stand-in in its place, so that
// no test waits out a real time-out.
class IProgramRunner {
public:
    virtual ~IProgramRunner() = default;
    // Starts the program (an absolute path) without parameters, in the working folder (empty:
    // the current folder), detached from this process; its process id, or nothing when it
    // did not start.
    virtual std::optional<qint64> Start(const QString& program, const QString& workingFolder = QString()) = 0;
    // Returns when the process has ended or after timeoutMs, whichever comes first.
    virtual void WaitForExit(qint64 processId, int timeoutMs) = 0;
};

// Starts the client of the program folder (ending with "/") in the working folder (empty: the
// current folder), up to kClientStartTries times until it starts, waits up to kClientWaitMs for
// it, then starts the downloader in the current folder; results beyond that are ignored.
void StartClientAndDownloader(
    IProgramRunner& runner, const QString& programFolder, const QString& clientWorkingFolder);

inline constexpr int kClientStartTries = 5;
inline constexpr int kClientWaitMs = 8000;

// The real one: QProcess::startDetached, and a wait on a process descriptor of the started
// program (it is not our child once detached).
class TProcessRunner : public IProgramRunner {
public:
    std::optional<qint64> Start(const QString& program, const QString& workingFolder = QString()) override;
    void WaitForExit(qint64 processId, int timeoutMs) override;
};

} // namespace rilo::updater
