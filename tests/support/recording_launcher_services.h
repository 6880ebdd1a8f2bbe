#pragma once

// Recording fakes of the launcher's seams (for test programs that link the launcher), each with a
// CallLog.

#include "support/call_log.h"
#include "updater/launcher/program_runner.h"

#include <QString>

#include <optional>

namespace rilo::test {

// Starts nothing: records each start and wait; a start answers the next process id, or
// nothing while failingStarts lasts. A test that acts while the launcher waits for the
// client sets OnCall.
class RecordingProgramRunner : public updater::IProgramRunner {
public:
    // A start in a working folder of its own records the folder too.
    std::optional<qint64> Start(const QString& program, const QString& workingFolder = QString()) override
    {
        calls.Add(QStringLiteral("Start"),
            workingFolder.isEmpty() ? QStringList { program } : QStringList { program, workingFolder });
        if (failingStarts > 0) {
            --failingStarts;
            return std::nullopt;
        }
        return nextProcessId++;
    }
    void WaitForExit(qint64 processId, int timeoutMs) override
    {
        calls.Add(QStringLiteral("WaitForExit"), { QString::number(processId), QString::number(timeoutMs) });
    }

    // How many of the next starts fail.
    int failingStarts = 0;
    qint64 nextProcessId = 4242;
    CallLog calls;
};

} // namespace rilo::test
