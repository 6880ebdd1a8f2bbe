/*
 * Runs the launcher's start-up in a temporary program folder, with a recording runner in place of
 * real processes and reports gathered in a list. Each test sets the scene through named objects,
 * windows or a signed package, calls InitInstance once, and then compares the recorded calls, the
 * named objects still present and the files on disk. The launcher holds its objects until it is
 * destroyed, so tests that check their release destroy it first. The last test interrupts an
 * installation at each of its steps and lets a new launcher recover.
 */
#include "updater/launcher/launcher_app.h"

#include "package_fixture.h"
#include "platform/window_messages.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/recording_launcher_services.h"
#include "support/runtime_folder.h"
#include "support/test_files.h"
#include "updater/launcher/update_dlg.h"
#include "updater/launcher/zip_extractor.h"
#include "updater/update_files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace rilo;
using namespace rilo::test;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

// ExistingObjects() reports names in this order, so the lists the tests expect must follow it too.
const QStringList kLauncherObjects
    = { kPathMutex, kLauncherAliveMutex, kLauncherReplacedMutex, kClientEvent };

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }

    QString Program(const QString& name) const { return folder_ + name; }
    // The launcher's report callback refers to this fixture, so it must not outlive the test. The
    // test key is what makes packages from WriteSignedZip acceptable.
    std::unique_ptr<CLauncherApp> MakeLauncher(IProgramRunner& runner)
    {
        return std::make_unique<CLauncherApp>(
            folder_, runner, TestPublicKey(), [this](const QString& text) { reports_.append(text); });
    }
    // Acts on the modal dialog once it runs.
    static void LeaveModalDialog(std::function<void(QDialog&)> action)
    {
        // The zero timer can't fire until an event loop runs, which is normally the dialog's own,
        // so this has to be called before InitInstance(). If no dialog is active when it fires,
        // the cast gives null and action is skipped. The lambda copies action because this
        // function has returned by then.
        QTimer::singleShot(0, [action] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                action(*dialog);
        });
    }
    // Which of the launcher's named objects exist now.
    static QStringList ExistingObjects()
    {
        QStringList existing;
        for (const QString& name : kLauncherObjects) {
            if (NamedObjectExists(name))
                existing.append(name);
        }
        return existing;
    }

    RuntimeFolderScope runtime_;
    QTemporaryDir programFolder_;
    // Ends in a slash because Program() and the tests simply append names to it. It reads
    // programFolder_, which must therefore be declared above it.
    QString folder_ = programFolder_.path() + u'/';
    RecordingProgramRunner runner_;
    QStringList reports_;
};

} // namespace

TEST_F(LauncherTest, StartsTheClientWaitsForItWhileHoldingItsObjectsThenStartsTheDownloader)
{
    QStringList heldDuringWait;
    // The callback runs inside the launcher's wait, while InitInstance() has not yet returned, and
    // so catches what is held at that moment.
    runner_.calls.OnCall = [&](const Call& call) {
        if (call.name == u"WaitForExit"_s)
            heldDuringWait = ExistingObjects();
    };
    auto launcher = MakeLauncher(runner_);

    EXPECT_FALSE(launcher->InitInstance());
    EXPECT_EQ(runner_.calls,
        (std::vector<Call> { { u"Start"_s, { Program(u"Rilomain"_s) } },
            { u"WaitForExit"_s, { u"4242"_s, u"8000"_s } }, { u"Start"_s, { Program(u"Velmora"_s) } } }));
    EXPECT_EQ(heldDuringWait, kLauncherObjects);

    // The objects belong to the launcher, not to InitInstance(), so they go only when it is
    // destroyed.
    launcher.reset();
    EXPECT_EQ(ExistingObjects(), QStringList());
}

TEST_F(LauncherTest, TheClientIsStartedUpToFiveTimesAndTheDownloaderAfterItInAnyCase)
{
    // failures is how many starts fail before one succeeds. One failure means two client starts;
    // four still succeed at the fifth. With five the launcher gives up on the client, skips the
    // wait and starts the downloader as its sixth start.
    const struct {
        int failures;
        size_t clientStarts;
        bool waited;
    } cases[] = { { 0, 1, true }, { 1, 2, true }, { 4, 5, true }, { 5, 5, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        RecordingProgramRunner runner;
        runner.failingStarts = c.failures;
        MakeLauncher(runner)->InitInstance();

        // The last client start, when it succeeded, is waited for.
        std::vector<Call> expected(c.clientStarts, { u"Start"_s, { Program(u"Rilomain"_s) } });
        if (c.waited)
            expected.push_back({ u"WaitForExit"_s, { u"4242"_s, u"8000"_s } });
        expected.push_back({ u"Start"_s, { Program(u"Velmora"_s) } });
        EXPECT_EQ(runner.calls, expected);
    }
}

TEST_F(LauncherTest, ASecondLauncherStartedMeanwhileExitsWithoutTouchingAnything)
{
    RecordingProgramRunner secondRunner;
    std::unique_ptr<CLauncherApp> second;
    // Creates the second launcher from within the first one's wait, so both exist at once on a
    // single thread. It has a runner of its own, which shows that it started nothing.
    runner_.calls.OnCall = [&](const Call& call) {
        if (call.name != u"WaitForExit"_s)
            return;
        second = MakeLauncher(secondRunner);
        EXPECT_FALSE(second->InitInstance());
    };
    auto first = MakeLauncher(runner_);
    first->InitInstance();

    ASSERT_TRUE(second);
    EXPECT_TRUE(secondRunner.calls.IsEmpty());
    // With the first launcher gone, the second one (still there) holds nothing.
    first.reset();
    EXPECT_EQ(ExistingObjects(), QStringList());
}

TEST_F(LauncherTest, ALauncherStepsAsideWhileTheLauncherIsBeingReplaced)
{
    // Stands for the downloader, which holds this object while it replaces the launcher.
    const TNamedObject downloader = TNamedObject::Create(kLauncherReplacedMutex);
    auto launcher = MakeLauncher(runner_);

    EXPECT_FALSE(launcher->InitInstance());
    EXPECT_TRUE(runner_.calls.IsEmpty());
    // The launcher had created its first two objects before it noticed, and keeps them until it is
    // destroyed. The client event is missing because it stopped before that step.
    EXPECT_EQ(ExistingObjects(), (QStringList { kPathMutex, kLauncherAliveMutex, kLauncherReplacedMutex }));
}

TEST_F(LauncherTest, ALauncherHandsOverToARunningClientAndStartsNothing)
{
    // The existence of this object is what tells the launcher that a client is running; the window
    // below is then found by its title.
    const TNamedObject client = TNamedObject::Create(kClientEvent);
    std::vector<TWindowMessage> received;
    TMessageWindow window(u"Rilomain"_s, [&](const TWindowMessage& message) { received.push_back(message); });
    auto launcher = MakeLauncher(runner_);

    EXPECT_FALSE(launcher->InitInstance());
    EXPECT_TRUE(runner_.calls.IsEmpty());
    ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }, 10000));
    // Compares the whole list, so a second message would fail the test as well.
    EXPECT_EQ(received, (std::vector<TWindowMessage> { { 10024, 0, 0, {} } }));
}

TEST_F(LauncherTest, ARunningClientWithoutItsWindowGetsNothingAndNothingIsStarted)
{
    const TNamedObject client = TNamedObject::Create(kClientEvent);
    // No window bears the client's title here. This one, under another title, is there to catch a
    // message sent to the wrong place.
    TMessageWindow other(u"Velmora"_s);
    std::vector<TWindowMessage> received;
    other.SetHandler([&](const TWindowMessage& message) { received.push_back(message); });

    EXPECT_FALSE(MakeLauncher(runner_)->InitInstance());
    EXPECT_TRUE(runner_.calls.IsEmpty());
    // A message posted after the launcher ran is the first one that arrives.
    ASSERT_TRUE(PostMessage(other.Handle(), { 1, 0, 0, {} }));
    ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }, 10000));
    EXPECT_EQ(received.front().Msg, 1u);
}

TEST_F(LauncherTest, AWaitingPackageShowsTheDialogWhoseExitStartsNothingAndTheLauncherLetsGoOfPathMutex)
{
    ASSERT_TRUE(WriteSignedZip(PackagePath(folder_), { { "pkg/Rilomain", "new client" } }));
    auto launcher = MakeLauncher(runner_);

    QString shown;
    // Escape has to act as leaving the dialog without installing.
    LeaveModalDialog([&](QDialog& dialog) {
        shown = dialog.windowTitle();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &escape);
    });
    EXPECT_FALSE(launcher->InitInstance());
    EXPECT_EQ(shown, u"RiloUpdate"_s);
    EXPECT_TRUE(runner_.calls.IsEmpty());
    // Only kPathMutex has been let go, although the launcher object still exists; the other three
    // stay held.
    EXPECT_EQ(ExistingObjects(), (QStringList { kLauncherAliveMutex, kLauncherReplacedMutex, kClientEvent }));
    // Leaving the dialog keeps the package, so the next start can offer it again.
    EXPECT_TRUE(QFile::exists(PackagePath(folder_)));
    EXPECT_FALSE(QFile::exists(folder_ + u"Rilomain"_s));
}

TEST_F(LauncherTest, RunInTheDialogInstallsASignedPackageAndStartsTheNewClientAndTheDownloader)
{
    ASSERT_TRUE(WriteSignedZip(PackagePath(folder_), { { "pkg/Rilomain", "new client" } }));
    auto launcher = MakeLauncher(runner_);

    // The cast relies on CUpdateDlg being the dialog that a waiting package brings up. The click
    // installs while InitInstance() is still inside the dialog.
    LeaveModalDialog([&](QDialog& dialog) { static_cast<CUpdateDlg&>(dialog).RunButton->click(); });
    EXPECT_FALSE(launcher->InitInstance());
    EXPECT_EQ(ReadBytes(folder_ + u"Rilomain"_s), "new client");
    EXPECT_FALSE(QFile::exists(PackagePath(folder_)));
    // After an installation the client is started with the program folder as a second argument,
    // unlike in an ordinary start. Waiting for it and starting the downloader follow as usual.
    EXPECT_EQ(runner_.calls,
        (std::vector<Call> { { u"Start"_s, { Program(u"Rilomain"_s), folder_ } },
            { u"WaitForExit"_s, { u"4242"_s, u"8000"_s } }, { u"Start"_s, { Program(u"Velmora"_s) } } }));
    EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(LauncherTest, AZipSlipPackageIsRefusedWithoutADialogAndTheOldClientStarts)
{
    // The package is properly signed, so the path alone must get it refused. With the leading
    // "pkg/" dropped, the second entry becomes "../evil", one level above the program folder.
    ASSERT_TRUE(WriteSignedZip(
        PackagePath(folder_), { { "pkg/Rilomain", "new client" }, { "pkg/../../evil", "x" } }));
    auto launcher = MakeLauncher(runner_);

    bool shown = false;
    // Should a dialog appear after all, it is closed so that the test fails instead of hanging.
    LeaveModalDialog([&](QDialog& dialog) {
        shown = true;
        dialog.reject();
    });
    EXPECT_FALSE(launcher->InitInstance());
    EXPECT_FALSE(shown);
    // One bad entry refuses the whole package: the harmless client file is not installed either.
    // The package is deleted, so the next start does not meet it again.
    EXPECT_FALSE(QFile::exists(folder_ + u"Rilomain"_s));
    EXPECT_FALSE(QFile::exists(folder_ + u"../evil"_s));
    EXPECT_FALSE(QFile::exists(PackagePath(folder_)));
    EXPECT_EQ(reports_.size(), 1);
    ASSERT_FALSE(runner_.calls.IsEmpty());
    EXPECT_EQ(runner_.calls.All().front(), (Call { u"Start"_s, { Program(u"Rilomain"_s), folder_ } }));
}

TEST_F(LauncherTest, OnlyAPlainFileOfExactlyThatNameInAFolderOfExactlyThatNameIsAWaitingPackage)
{
    // Each row differs from the first in one respect: the case of the folder or file name, an
    // added ending, the wrong place, or a folder where the file should be.
    const struct {
        QString file;
        QString folder;
        bool waiting;
    } cases[] = {
        { u"Download/update.rilo"_s, {}, true },
        { u"download/update.rilo"_s, {}, false },
        { u"DOWNLOAD/update.rilo"_s, {}, false },
        { u"Download/Update.rilo"_s, {}, false },
        { u"Download/update.rilo.part"_s, {}, false },
        { u"update.rilo"_s, {}, false },
        { {}, u"Download/update.rilo"_s, false },
        { u"Download"_s, {}, false },
        { {}, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.file + u' ' + c.folder).toStdString());
        QTemporaryDir root;
        const QString folder = root.path() + u'/';
        if (!c.file.isEmpty()) {
            ASSERT_TRUE(WriteBytes(folder + c.file));
        }
        if (!c.folder.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(folder + c.folder));
        }
        EXPECT_EQ(CLauncherApp(folder, runner_).HasUpdatePackage(), c.waiting);
    }
}

namespace {

// Every file below the folder with its bytes, the folder "Download" left out.
std::map<QString, QByteArray> InstalledFiles(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        // Cuts off the folder's path by length, which yields a clean relative name only if folder
        // ends in a slash.
        const QString relative = entries.next().mid(folder.size());
        if (!relative.startsWith(kDownloadFolder + u'/'))
            files[relative] = ReadBytes(folder + relative);
    }
    return files;
}

// The launcher ended in the middle of an installation.
struct InstallCutShort {
    int step;
};

} // namespace

// The installation is cut short before each of its changes on disk in turn; the next start
// finds the program folder whole old (and the package offered again) or whole new, never a mix.
TEST_F(LauncherTest, AStartAfterAnInstallationCutShortAtAnyStepFindsAWholeOldOrAWholeNewInstallation)
{
    const auto version = [](int patch) {
        return "<upcontrol><patch version=\"" + QByteArray::number(patch) + "\"/><rilo>1</rilo></upcontrol>";
    };
    // The new set changes every old file and adds two, one of them in a new folder. Replacing,
    // adding and creating folders are thus all among the steps that get cut, and any mixture
    // differs from both sets.
    const std::map<QString, QByteArray> old = { { u"conupdate.cfg"_s, version(1) }, { u"Rilomain"_s, "old client" },
        { u"Skins/a.bmp"_s, "old a" } };
    const std::map<QString, QByteArray> fresh = { { u"conupdate.cfg"_s, version(2) }, { u"Rilomain"_s, "new client" },
        { u"Skins/a.bmp"_s, "new a" }, { u"Skins/New/b.bmp"_s, "new b" }, { u"c.txt"_s, "new c" } };
    std::vector<ZipFixtureEntry> entries;
    for (const auto& [name, bytes] : fresh)
        entries.push_back({ QString(u"pkg/"_s + name).toUtf8(), bytes });

    int outcomes[2] = { 0, 0 };
    // Has no end condition of its own: once cut exceeds the number of changes, nothing is thrown,
    // MoveFolderTree completes and the loop breaks.
    for (int cut = 0;; ++cut) {
        SCOPED_TRACE(cut);
        QTemporaryDir root;
        const QString program = root.path() + u'/';
        for (const auto& [name, bytes] : old)
            ASSERT_TRUE(WriteBytes(program + name, bytes));
        ASSERT_TRUE(WriteSignedZip(PackagePath(program), entries));
        // The dialog's RUN, cut short before the change numbered cut.
        CZipExtractor archive;
        ASSERT_TRUE(archive.Open(PackagePath(program)));
        // The files are first unpacked into a staging folder, so the program folder is touched
        // only by the move that follows.
        ASSERT_TRUE(archive.SetOutputFolder(InstallStagingFolder(program)));
        ASSERT_TRUE(archive.ExtractAll(false));
        archive.Close();
        int step = 0;
        bool completed = false;
        try {
            // The callback is called before each change. With cut = 2 the steps 0 and 1 are
            // carried out, and the exception leaves before the third.
            completed = MoveFolderTree(InstallStagingFolder(program), program.chopped(1), nullptr, [&] {
                if (step++ == cut)
                    throw InstallCutShort { cut };
            });
        } catch (const InstallCutShort&) {
        }
        if (completed)
            break;

        // The next start; a dialog that shows is left with EXIT.
        RecordingProgramRunner runner;
        LeaveModalDialog([](QDialog& dialog) { dialog.reject(); });
        // The launcher is a temporary and is destroyed at the end of this statement, which frees
        // its named objects for the next round.
        CLauncherApp(program, runner, TestPublicKey(), [this](const QString& text) { reports_.append(text); })
            .InitInstance();
        // If no dialog showed, its timer may still be pending; it is run off here so that it can't
        // act in the next round.
        QCoreApplication::processEvents();
        const std::map<QString, QByteArray> installed = InstalledFiles(program);
        const bool whole = installed == old || installed == fresh;
        EXPECT_TRUE(whole) << "a mix of old and new files";
        // An old installation is acceptable only while the package is still there, or the update
        // would be lost.
        if (installed == old) {
            ++outcomes[0];
            EXPECT_TRUE(QFile::exists(PackagePath(program))) << "the package is offered again";
        } else if (installed == fresh) {
            ++outcomes[1];
        }
        // The recovering start must also clear away the saved old files and the journal, whichever
        // way it went.
        EXPECT_FALSE(QFileInfo::exists(InstallStagingFolder(program) + u".replaced"_s));
        EXPECT_FALSE(QFileInfo::exists(InstallStagingFolder(program) + u".journal"_s));
        // Stops the loop if the installation never completes.
        ASSERT_LT(cut, 100);
    }
    // Cuts fell both before and after the moment the new installation stands.
    EXPECT_GT(outcomes[0], 3);
    // Without a cut on this side, finishing an interrupted installation would go untested.
    EXPECT_GT(outcomes[1], 0);
    // Recovery happens silently; none of the starts may report anything.
    EXPECT_TRUE(reports_.isEmpty()) << reports_.join(u'\n').toStdString();
}
