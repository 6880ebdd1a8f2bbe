#pragma once

#include "core/app_folders.h"
#include "telephony/report.h"
#include "telephony/report_info_voip.h"
#include "telephony/report_web_service.h"
#include "support/current_folder.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/manual_clock.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace rilo::test {

// The Qt application for the whole test program, made before its first test (queued calls and
// timers need it; the call windows need widgets).
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnsureGuiApplication(); }
};

inline const bool kApplicationEnvironmentRegistered =
    (::testing::AddGlobalTestEnvironment(new ApplicationEnvironment), true);

// A report that only holds what is added or posted to it.
class TCollectingReport : public TReport {
public:
    explicit TCollectingReport(const QString& name = kVoipReportName)
        : TReport(name)
    {
    }
    std::unique_ptr<TReportInfo> GetItemCopy(int index) const override
    {
        const TReportInfo* item = Items(index);
        return item ? item->CreateCopy() : nullptr;
    }
    // The held call record at the index.
    const TReportInfo_VOIP& Record(int index) const
    {
        return static_cast<const TReportInfo_VOIP&>(*Items(index));
    }
};

// A program folder of the test's own (the data folder is its "Rilo/") and a working folder
// elsewhere; the working folder is put back afterwards.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        programFolder = root_.filePath(QStringLiteral("program")) + u'/';
        workFolder = root_.filePath(QStringLiteral("work"));
        ASSERT_TRUE(QDir().mkpath(programFolder));
        ASSERT_TRUE(QDir().mkpath(workFolder));
        current_.emplace(workFolder);
        ASSERT_TRUE(current_->Entered());
        dataFolder = GetDataFolder(programFolder);
        ASSERT_EQ(dataFolder, programFolder + QStringLiteral("Rilo/"));
    }

    void TearDown() override { current_.reset(); }

    QString SpoolPath() const { return programFolder + QStringLiteral("Rilo/Report/VOIPReport.xml"); }

    QString programFolder;
    QString dataFolder;
    QString workFolder;

private:
    QTemporaryDir root_;
    std::optional<ScopedCurrentFolder> current_;
};

// A call report for the web service with every member filled in.
inline Report MakeWebReport(const QString& guid, const QString& username = QStringLiteral("sip10001"))
{
    Report report;
    report.accdid = QStringLiteral("10001");
    report.did = QStringLiteral("862088880000");
    report.flg = QStringLiteral("1");
    report.guID = guid;
    report.id = guid;
    report.ip = QStringLiteral("127.0.0.9");
    report.reason = QStringLiteral("5,8,9,");
    report.sipID = QStringLiteral("brenvar");
    report.starttime = QStringLiteral("2026-03-07 10:00:00");
    report.time = 42;
    report.username = username;
    report.keyid = QStringLiteral("rilo");
    return report;
}

inline std::unique_ptr<TReportInfo_VOIP> MakeRecord(const QString& id, const QString& starttime)
{
    auto record = std::make_unique<TReportInfo_VOIP>(nullptr);
    record->Id = id;
    record->callid = QStringLiteral("10001");
    record->calledid = QStringLiteral("862088880000");
    record->username = QStringLiteral("sip10001");
    record->ipaddr = QStringLiteral("127.0.0.9");
    record->siptype = QStringLiteral("brenvar");
    record->starttime = starttime;
    record->time = 37;
    record->callstatus = QStringLiteral("1");
    record->code = QStringLiteral("5,101,8,9,");
    record->keyid = QStringLiteral("rilo");
    return record;
}

} // namespace rilo::test
