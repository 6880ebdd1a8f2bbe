#include "telephony/session_reports.h"

#include "core/jabber_session.h"
#include "platform/registry_store.h"
#include "telephony/report_info_voip.h"
#include "telephony/report_voip.h"
#include "telephony/telephony_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using SessionReportsTest = test::DataFolderTest;

// Later subsystems reach the registry and the "voip" report through the session's controller
// as the core declares it.
TEST_F(SessionReportsTest, TheSessionCreatesTheVoipReportWithThePushedKeepDays)
{
    TRegistryStore registry(programFolder + u"registry.ini"_s);
    TSessionReportsFactory factory;
    TSessionContext context(programFolder);
    context.Registry = &registry;
    context.Reports = &factory;
    {
        TJabberSession session(dataFolder + u"RILO.xml"_s, context);
        TSessionReportController* reports = session.ReportController();
        ASSERT_NE(reports, nullptr);
        TReport_VOIP* voip = reports->Report_VOIP();
        ASSERT_NE(voip, nullptr);
        ASSERT_NE(reports->Controller(), nullptr);
        EXPECT_EQ(reports->Controller()->Find(kVoipReportName), voip);
        EXPECT_EQ(reports->Controller()->Count(), 1);
        EXPECT_EQ(voip->KeepDays(), session.DynamicConfig().EffectivenessForPeriod);
        // The spool lies in the data folder of the context's program folder.
        EXPECT_EQ(voip->SpoolFile().FileName(), SpoolPath());
    }
}

TEST_F(SessionReportsTest, NoVoipReportBeforeItIsAdded)
{
    TSessionReports reports(dataFolder);
    EXPECT_EQ(reports.Report_VOIP(), nullptr);
    EXPECT_EQ(reports.Controller()->Count(), 0);
}

// Without a data folder the report keeps no spool: a spool lying in the working folder is
// neither read nor deleted, and an unsent record is not written anywhere.
TEST_F(SessionReportsTest, WithoutADataFolderNothingIsSpooled)
{
    const QString stray = QDir(workFolder).filePath(u"Report/VOIPReport.xml"_s);
    {
        TXMLReportFile_VOIP file(stray, 0);
        file.AddItem(
            *test::MakeRecord(u"{OLD}"_s, QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s)));
        file.Save();
    }
    const QByteArray strayBytes = test::ReadBytes(stray);
    ASSERT_FALSE(strayBytes.isEmpty());

    TReportServiceSettings settings;
    settings.ReportHost = u"127.0.0.1:9"_s; // nothing answers: the record stays unsent
    {
        TSessionReports reports(QString(), settings);
        reports.AddReport_VOIP(7);
        TReport_VOIP* voip = reports.Report_VOIP();
        ASSERT_NE(voip, nullptr);
        EXPECT_TRUE(voip->SpoolFile().FileName().isEmpty());
        EXPECT_FALSE(voip->SpoolFile().IsPlaced());
        EXPECT_EQ(voip->Count(), 0); // the stray spool was not read
        reports.Controller()->Post(test::MakeRecord(u"{NEW}"_s, u"2026-03-09 10:00:00"_s));
    } // shut-down has a record to spool and no place for it

    EXPECT_EQ(test::ReadBytes(stray), strayBytes);
    EXPECT_EQ(
        QDir(workFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Report"_s });
    EXPECT_FALSE(QFileInfo::exists(SpoolPath()));
}

} // namespace
} // namespace rilo
