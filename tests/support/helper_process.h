#pragma once

#include "support/line_process.h"

#include <QString>

#include <optional>

#include <signal.h>

namespace rilo::test {

// The platform helper program (tests/platform/helper_process_main.cpp, its path in the test
// program's RILO_PLATFORM_HELPER) in its serving mode: a second process that takes commands
// and reports what reaches its windows.
class HelperProcess : public LineProcess {
public:
    HelperProcess()
        : LineProcess(
            QStringLiteral(RILO_PLATFORM_HELPER), { QStringLiteral("serve") }, QProcess::StandardOutput)
    {
        ready_ = Launched() && Expect(QStringLiteral("ready")).has_value();
    }
    ~HelperProcess()
    {
        // The end of its input ends it.
        process_.closeWriteChannel();
        process_.waitForFinished(10000);
    }

    // Whether it started and is ready for commands.
    bool Started() const { return ready_; }

    void Send(const QString& line) { process_.write((line + QLatin1Char('\n')).toUtf8()); }

    // Sends a command and returns its answer (the next line beginning with the command's word).
    QString Command(const QString& line)
    {
        Send(line);
        return Expect(line.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ')).value_or(QString());
    }

    // The first line not yet taken that begins with the prefix, waiting for it; nothing when
    // it never comes.
    std::optional<QString> Expect(const QString& prefix)
    {
        std::optional<QString> found;
        WaitUntil([&] {
            for (qsizetype i = 0; i < Lines().size(); ++i) {
                if (Lines()[i].startsWith(prefix)) {
                    found = Lines().takeAt(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Ends the process as a crash would: no clean-up of its own runs.
    void Kill()
    {
        Signal(SIGKILL);
        process_.waitForFinished();
    }

private:
    bool ready_ = false;
};

} // namespace rilo::test
