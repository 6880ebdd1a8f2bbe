#pragma once

#include "client_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>

namespace rilo::test {

// The client program run from a program folder of the test's own, with what it writes to its
// error output collected line by line.
class RilomainProcess {
public:
    RilomainProcess(const ProgramFolder& folder, const QStringList& arguments)
    {
        EnsureApplication();
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] {
            while (process_.canReadLine())
                lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
        });
        process_.setReadChannel(QProcess::StandardError);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(environment);
        process_.start(folder.Path() + QStringLiteral("Rilomain"), arguments);
        EXPECT_TRUE(process_.waitForStarted());
    }
    ~RilomainProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    RilomainProcess(const RilomainProcess&) = delete;
    RilomainProcess& operator=(const RilomainProcess&) = delete;

    // Waits until a line holding the text has come; false when the program ended first or the
    // generous bound passed.
    bool WaitForLine(const QString& text, int limitMs = 30000)
    {
        return PumpUntil([&] { return HasLine(text) || Ended(); }, limitMs) && HasLine(text);
    }
    bool HasLine(const QString& text) const
    {
        for (const QString& line : lines_) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    // Waits for the end; the exit code, or -1 when it did not end normally.
    int WaitForExit(int limitMs = 30000)
    {
        if (!PumpUntil([&] { return Ended(); }, limitMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    void Signal(int number) const { ::kill(static_cast<pid_t>(process_.processId()), number); }
    bool Ended() const { return process_.state() == QProcess::NotRunning; }
    std::string Output() const { return lines_.join(u'\n').toStdString(); }
    const QStringList& Lines() const { return lines_; }

private:
    QProcess process_;
    QStringList lines_;
};

// A program folder with the client program in it.
class ClientProgramFolder : public ProgramFolder {
public:
    ClientProgramFolder()
    {
        Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilomain"), QStringLiteral("Rilomain"));
    }
};

} // namespace rilo::test
