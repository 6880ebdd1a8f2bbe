#pragma once

#include "support/event_loop.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace rilo::test {

// A virtual X server of the test's own; it picks a free display number and says which.
class XServer {
public:
    XServer()
    {
        process_.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24") });
        PumpUntil([&] { return process_.state() != QProcess::Starting; }, 30000);
        if (process_.waitForReadyRead(30000))
            display_ = ":" + process_.readLine().trimmed();
    }
    ~XServer()
    {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"; empty when the server did not come up.
    const QByteArray& Display() const { return display_; }

private:
    QProcess process_;
    QByteArray display_;
};

} // namespace rilo::test
