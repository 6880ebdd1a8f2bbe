#pragma once

#include "support/event_loop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

#include <signal.h>

namespace rilo::test {

// A program a test runs, with the lines of one of its outputs collected as they come, without
// their line ends (the other output is passed on to the test's own); killed at the end if it
// still runs.
class LineProcess {
public:
    LineProcess(const QString& program, const QStringList& arguments, QProcess::ProcessChannel channel,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        EnsureApplication();
        process_.setProcessChannelMode(channel == QProcess::StandardOutput
                ? QProcess::ForwardedErrorChannel
                : QProcess::ForwardedOutputChannel);
        process_.setReadChannel(channel);
        QObject::connect(&process_,
            channel == QProcess::StandardOutput ? &QProcess::readyReadStandardOutput
                                                : &QProcess::readyReadStandardError,
            [this] {
                while (process_.canReadLine()) {
                    QString line = QString::fromUtf8(process_.readLine());
                    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
                        line.chop(1);
                    lines_.append(line);
                }
            });
        process_.setProcessEnvironment(environment);
        process_.start(program, arguments);
        started_ = process_.waitForStarted();
    }
    ~LineProcess()
    {
        if (!Ended()) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    // Whether the program started.
    bool Launched() const { return started_; }
    qint64 Pid() const { return process_.processId(); }
    bool Ended() const { return process_.state() == QProcess::NotRunning; }
    void Signal(int number) const { ::kill(static_cast<pid_t>(process_.processId()), number); }
    // The lines come so far (and not taken).
    const QStringList& Lines() const { return lines_; }
    QStringList& Lines() { return lines_; }

    // Runs the events until done holds or the program has ended (or a generous bound passed);
    // done's last answer. done runs once a round.
    bool WaitUntil(const std::function<bool()>& done, int limitMs = 30000)
    {
        bool result = false;
        PumpUntil(
            [&] {
                result = done();
                return result || Ended();
            },
            limitMs);
        return result;
    }

protected:
    QProcess process_;

private:
    QStringList lines_;
    bool started_ = false;
};

} // namespace rilo::test
