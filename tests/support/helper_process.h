#pragma once

#include "support/event_loop.h"

#include <QProcess>
#include <QStringList>

#include <optional>

#include <signal.h>

namespace rilo::test {

// The platform helper program (tests/platform/helper_process_main.cpp, its path in the test
// program's RILO_PLATFORM_HELPER) in its serving mode: a second process that takes commands
// and reports what reaches its windows.
class HelperProcess {
public:
    HelperProcess()
    {
        EnsureApplication();
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine())
                lines_.append(QString::fromUtf8(process_.readLine()).chopped(1));
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(RILO_PLATFORM_HELPER), { QStringLiteral("serve") });
        started_ = process_.waitForStarted() && Expect(QStringLiteral("ready")).has_value();
    }
    ~HelperProcess()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished();
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool Started() const { return started_; }
    qint64 Pid() const { return process_.processId(); }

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
        PumpUntil([&] {
            for (qsizetype i = 0; i < lines_.size(); ++i) {
                if (lines_[i].startsWith(prefix)) {
                    found = lines_.takeAt(i);
                    return true;
                }
            }
            return process_.state() == QProcess::NotRunning;
        });
        return found;
    }

    // Ends the process as a crash would: no clean-up of its own runs.
    void Kill()
    {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished();
    }

private:
    QProcess process_;
    QStringList lines_;
    bool started_ = false;
};

} // namespace rilo::test
