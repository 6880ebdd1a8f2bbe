#include "updater/launcher/launcher_app.h"

#include "support/event_loop.h"
#include "support/helper_process.h"
#include "support/runtime_folder.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

using namespace rilo;
using namespace rilo::test;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

// The launcher program in a program folder of its own, where the platform helper stands in
// for the client and the downloader and writes down each start.
class LauncherProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(QFile::copy(QStringLiteral(RILO_LAUNCHER_PROGRAM), folder_ + u"rilo"_s));
        // Both names get the same binary, so the first word of a log line is what tells the two
        // starts apart.
        for (const QString& name : { kClientProgram, kDownloaderProgram })
            ASSERT_TRUE(QFile::copy(QStringLiteral(RILO_PLATFORM_HELPER), folder_ + name));
    }

    // Runs the launcher to its end; its exit code.
    int RunLauncher()
    {
        QProcess launcher;
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(folder_ + u"rilo"_s, {});
        // A launcher that hangs or crashes gives -1, so it can't be mistaken for an ordinary exit
        // code of 0.
        if (!launcher.waitForFinished(60000))
            return -1;
        return launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -1;
    }
    // A log that does not exist yet reads as no starts. The polling and the tests that expect
    // nothing to start both depend on this.
    QStringList Starts() const
    {
        QFile log(startLog_);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The order of these members matters: they are initialised from top to bottom, and the folder
    // path, the log path and the environment variable each use the one before.
    RuntimeFolderScope runtime_;
    QTemporaryDir programFolder_;
    QString folder_ = programFolder_.path() + u'/';
    QString startLog_ = programFolder_.path() + u"/starts.log"_s;
    ScopedEnv startLogVariable_ { "RILO_TEST_START_LOG", QFile::encodeName(startLog_) };
};

} // namespace

TEST_F(LauncherProgramTest, StartsTheClientWhileHoldingPathMutexThenTheDownloader)
{
    EXPECT_EQ(RunLauncher(), 0);
    // The downloader runs detached and may write after the launcher has ended.
    ASSERT_TRUE(PumpUntil([&] { return Starts().size() == 2; }, 30000)) << Starts().join(u'|').toStdString();
    EXPECT_EQ(Starts().at(0), u"Rilomain pathMutex=1"_s);
    EXPECT_TRUE(Starts().at(1).startsWith(u"Velmora "_s));
    EXPECT_FALSE(NamedObjectExists(kPathMutex));
    EXPECT_FALSE(NamedObjectExists(kClientEvent));
}

TEST_F(LauncherProgramTest, WithoutAClientProgramStillStartsTheDownloader)
{
    ASSERT_TRUE(QFile::remove(folder_ + kClientProgram));
    EXPECT_EQ(RunLauncher(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !Starts().isEmpty(); }, 30000));
    EXPECT_TRUE(Starts().at(0).startsWith(u"Velmora "_s));
    EXPECT_EQ(Starts().size(), 1);
}

TEST_F(LauncherProgramTest, TheProcessRunnerStartsAProgramAndWaitsForItsEnd)
{
    TProcessRunner runner;
    EXPECT_EQ(runner.Start(folder_ + u"missing"_s), std::nullopt);

    const std::optional<qint64> started = runner.Start(folder_ + kClientProgram);
    ASSERT_TRUE(started.has_value());
    runner.WaitForExit(*started, 60000);
    EXPECT_EQ(Starts(), QStringList { u"Rilomain pathMutex=0"_s });
}

TEST_F(LauncherProgramTest, AStartedProgramInheritsNoneOfTheObjectsOfItsStarter)
{
    // A client that outlived the launcher would otherwise hold "pathMutex" for it.
    const QString script = folder_ + u"resident"_s;
    // With exec the shell is replaced by sleep under the same process id, so the descriptors read
    // below and the kill both concern the resident process itself.
    ASSERT_TRUE(WriteBytes(script, "#!/bin/sh\nexec sleep 600\n"));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const TNamedObject held = TNamedObject::Create(kPathMutex);
    ASSERT_TRUE(held.IsOpen());
    TProcessRunner runner;
    const std::optional<qint64> started = runner.Start(script);
    ASSERT_TRUE(started.has_value());
    // Linux lists a process's open descriptors here as symbolic links. They must be read before
    // the kill, because a dead process has none left.
    const QString descriptors = u"/proc/%1/fd"_s.arg(*started);
    QStringList open;
    for (const QString& fd :
        QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        open.append(QFile::symLinkTarget(descriptors + u'/' + fd));
    ::kill(pid_t(*started), SIGKILL);
    // An empty list would let the next check pass without having looked at anything.
    EXPECT_FALSE(open.isEmpty());
    EXPECT_TRUE(open.filter(runtime_.Folder()).isEmpty()) << open.join(u' ').toStdString();
}

TEST_F(LauncherProgramTest, BringsARunningClientOfAnotherProcessToTheFrontAndStartsNothing)
{
    HelperProcess client;
    ASSERT_TRUE(client.Started());
    ASSERT_EQ(client.Command(u"create CLIENTRilo"_s), u"create CLIENTRilo existed=0 open=1"_s);
    // The client needs a window before the launcher runs, since the message expected below is
    // delivered to it. A reply ending in 0 counts as no window.
    ASSERT_NE(client.Command(u"window Rilomain"_s), u"window Rilomain 0"_s);

    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_EQ(client.Expect(u"message "_s), u"message Rilomain 10024 0 0 "_s);
    EXPECT_TRUE(Starts().isEmpty());
    EXPECT_FALSE(NamedObjectExists(kPathMutex));
}
