#pragma once

#include "telephony/report_web_service.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <deque>
#include <vector>

namespace rilo::test {

// The local report service (tests/peers/soap_report_server.py) on 127.0.0.1 and a free port.
// It reports every request it receives, before answering it, as one JSON line.
class TSoapFixture {
public:
    // The replies for the first requests in order, then defaultMode for every later one.
    explicit TSoapFixture(const QStringList& replies = {}, const QString& defaultMode = QStringLiteral("accept"))
    {
        settings_.PortalHost = QStringLiteral("127.0.0.2");
        settings_.TypeHost = QStringLiteral("127.0.0.3");
        process_.setProgram(QStringLiteral(RILO_PYTHON));
        process_.setArguments({QStringLiteral(RILO_SOAP_FIXTURE), QStringLiteral("--interface-ns"),
                               settings_.InterfaceNamespace(), QStringLiteral("--type-ns"),
                               settings_.TypeNamespace(), QStringLiteral("--replies"),
                               replies.join(u','), QStringLiteral("--default"), defaultMode});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(kGuardMs)) {
            ADD_FAILURE() << "the SOAP fixture did not start: " << process_.errorString().toStdString();
            return;
        }
        const QJsonObject first = NextEvent();
        if (first.value(QStringLiteral("event")).toString() != QStringLiteral("listening")) {
            ADD_FAILURE() << "the SOAP fixture did not report its port";
            return;
        }
        settings_.ReportHost = QStringLiteral("127.0.0.1:%1").arg(first.value(QStringLiteral("port")).toInt());
    }

    ~TSoapFixture()
    {
        process_.closeWriteChannel(); // the fixture ends when its input closes
        if (!process_.waitForFinished(kGuardMs)) {
            process_.kill();
            process_.waitForFinished(kGuardMs);
        }
    }

    TSoapFixture(const TSoapFixture&) = delete;
    TSoapFixture& operator=(const TSoapFixture&) = delete;

    const TReportServiceSettings& Settings() const { return settings_; }

    // The next request the fixture received; waits for it (the guard only ends a hung test).
    QJsonObject NextRequest()
    {
        const QJsonObject event = NextEvent();
        EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("request"));
        const QJsonArray errors = event.value(QStringLiteral("errors")).toArray();
        EXPECT_TRUE(errors.isEmpty()) << QJsonDocument(errors).toJson().constData();
        return event;
    }

    // The requests reported so far and not taken yet. Every request whose answer the client
    // has seen was reported before it was answered, so it is among them.
    std::vector<QJsonObject> TakeReported()
    {
        while (process_.waitForReadyRead(0))
            ReadLines();
        ReadLines();
        std::vector<QJsonObject> out;
        while (!events_.empty()) {
            out.push_back(events_.front());
            events_.pop_front();
            const QJsonArray errors = out.back().value(QStringLiteral("errors")).toArray();
            EXPECT_TRUE(errors.isEmpty()) << QJsonDocument(errors).toJson().constData();
        }
        return out;
    }

    // Lets every held request be answered.
    void Release() { process_.write("release\n"); process_.waitForBytesWritten(kGuardMs); }

    static QString Field(const QJsonObject& request, const char* name)
    {
        return request.value(QStringLiteral("fields")).toObject().value(QString::fromUtf8(name)).toString();
    }

private:
    static constexpr int kGuardMs = 60000;

    void ReadLines()
    {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine();
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (!document.isObject()) {
                ADD_FAILURE() << "unexpected fixture output: " << line.constData();
                continue;
            }
            events_.push_back(document.object());
        }
    }

    QJsonObject NextEvent()
    {
        ReadLines();
        while (events_.empty()) {
            if (!process_.waitForReadyRead(kGuardMs)) {
                ADD_FAILURE() << "the SOAP fixture reported nothing";
                return QJsonObject();
            }
            ReadLines();
        }
        QJsonObject event = events_.front();
        events_.pop_front();
        return event;
    }

    TReportServiceSettings settings_;
    QProcess process_;
    std::deque<QJsonObject> events_;
};

} // namespace rilo::test
