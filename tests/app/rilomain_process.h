#pragma once

#include "shell/startup/client_fixture.h"

#include "support/line_process.h"

#include <QProcessEnvironment>

#include <string>

#include <signal.h>

namespace rilo::test {

// The client program run from a program folder of the test's own, with what it writes to its
// error output collected line by line.
class RilomainProcess : public LineProcess {
public:
    // Off screen, or on the X display given (":N").
    RilomainProcess(const ProgramFolder& folder, const QStringList& arguments, const QByteArray& display = {})
        : LineProcess(folder.Path() + QStringLiteral("Rilomain"), arguments, QProcess::StandardError,
            Environment(display))
    {
        EXPECT_TRUE(Launched());
    }

    // Waits until a line holding the text has come; false when the program ended first or the
    // generous bound passed.
    bool WaitForLine(const QString& text, int limitMs = 30000)
    {
        return WaitUntil([&] { return HasLine(text); }, limitMs);
    }
    bool HasLine(const QString& text) const
    {
        for (const QString& line : Lines()) {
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
    std::string Output() const { return Lines().join(u'\n').toStdString(); }

private:
    static QProcessEnvironment Environment(const QByteArray& display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        }
        // The tests run as root, where the web engine runs only without its sandbox.
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        return environment;
    }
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
