/*
 * Runs the downloader against a local HTTP server and judges it by its traces: the server's
 * request log, the files in a temporary program folder, message boxes, waits and the message
 * posted to the client's window. A test first writes local and published version files and signed
 * packages, then runs the update, then compares. The fixture supplies its own message box, sleep
 * and disk query, so a wait takes no time and a full disk is one number. The last tests start the
 * built program as a separate process and steer it through its configuration folder.
 */
#include "updater/downloader/downloader_app.h"

#include "package_fixture.h"
#include "platform/named_objects.h"
#include "platform/program_objects.h"
#include "platform/system_text.h"
#include "platform/window_messages.h"
#include "proxy_servers.h"
#include "support/code_page_scope.h"
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/runtime_folder.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "update_server.h"
#include "updater/package_signature.h"
#include "updater/update_files.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace rilo;
using namespace rilo::test;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

// A version file as the service writes them: the release notes (in the code page) come first
// and make it far longer than 1,000 bytes, the launcher version stands after them.
QByteArray VersionDocument(int patch, int launcher)
{
    QByteArray document
        = "<upcontrol>\r\n<patch version=\"" + QByteArray::number(patch) + "\"/>\r\n<scontent>";
    // Eight characters take 16 bytes in code page 936 and the line end two more, so the loop adds
    // 1,800 bytes and pushes the launcher element past the first 1,000.
    for (int line = 0; line < 100; ++line)
        document += WideToCodePage(u"修正了登录问题。\r\n"_s, 936);
    document += "</scontent>\r\n";
    // A launcher of 0 leaves the element out altogether, which is how the tests describe a version
    // file that names no launcher.
    if (launcher != 0)
        document += "<rilo> " + QByteArray::number(launcher) + " </rilo>\r\n";
    return document + "</upcontrol>\r\n";
}

// Bytes that stand for a package: long enough to arrive in several reads.
QByteArray PackageBytes(char fill)
{
    // This makes 60,014 bytes. The fill character tells one package from another, and the
    // different tail shows whether the end of the file really arrived.
    return QByteArray(60000, fill) + "end of package";
}

// Gives each test its own server, program folder, desktop folder and listening client window.
// Tests steer a run through freeSpace_, launcherEndsAfterSleeps_ and runningLauncher_, and read
// its effects back from boxes_, sleeps_, replacingDuringDownload_ and patchVersion_. The counter
// and the lists add up over several runs in one test unless the test clears them.
class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        // The callback just stores messages. They are delivered while the event loop is pumped,
        // which ClientWasTold does after the run.
        clientWindow_ = std::make_unique<TMessageWindow>(
            u"Rilomain"_s, [this](const TWindowMessage& message) { received_.push_back(message); });
        // A failed assertion in SetUp is fatal, so no test body starts without its folders.
        ASSERT_TRUE(QDir().mkpath(folder_));
        ASSERT_TRUE(QDir().mkpath(desktop_));
    }

    TDownloaderSettings Settings() const
    {
        TDownloaderSettings settings;
        settings.ProgramFolder = folder_;
        settings.BaseUrl = QString::fromStdString(server_.Url(""));
        // The key that matches SignWithTestKey, so that what PublishSigned signs can verify.
        // Settings loaded from the store carry the release key instead.
        settings.PublicKey = TestPublicKey();
        settings.DesktopFolder = desktop_;
        return settings;
    }
    // The functions hold a pointer to the fixture, so a downloader that gets them must not outlive
    // it. In RunUpdate the downloader is a local object and ends first.
    TDownloaderServices Services()
    {
        TDownloaderServices services;
        services.ShowMessage
            = [this](const QString& caption, const QString& text) { boxes_.append(caption + u'|' + text); };
        // Returns at once and counts the call. The count is raised before the comparison, so it is
        // at least 1 there and the default launcherEndsAfterSleeps_ of 0 never matches: the
        // launcher then runs on. With 3, the third call closes the launcher's named object.
        services.Sleep = [this](int ms) {
            EXPECT_EQ(ms, 1000);
            ++sleeps_;
            if (sleeps_ == launcherEndsAfterSleeps_)
                runningLauncher_.Close();
        };
        // Doubles as a probe: the tests rely on one call per download, so the list gets one entry
        // for each requested file, in order. The same amount is reported whatever folder is asked
        // about.
        services.FreeSpace = [this](const QString& folder) -> std::optional<uint64_t> {
            // Whether a launcher started now would step aside, per download.
            replacingDuringDownload_.append(NamedObjectExists(kLauncherReplacedMutex));
            Q_UNUSED(folder);
            return freeSpace_;
        };
        return services;
    }
    // Runs the procedure as the program does, with the client's window listening.
    void RunUpdate(TDownloaderSettings settings)
    {
        CDownloaderDlg downloader(std::move(settings), Services());
        downloader.RunUpdate();
        // Read while the downloader still exists, since it ends with this function.
        patchVersion_ = downloader.PatchVersion();
    }
    void RunUpdate() { RunUpdate(Settings()); }

    void PublishServerVersions(int patch, int launcher)
    {
        server_.Publish("patch/conupdate.cfg", VersionDocument(patch, launcher).toStdString());
    }
    // Publishes the bytes with the signature the test key makes of signedBytes (binding the
    // version when there is one).
    void PublishSigned(const std::string& path, const QByteArray& bytes, const QByteArray& signedBytes,
        std::optional<int> version = std::nullopt)
    {
        // Signing works on a file, so the bytes go through a scratch file in a folder the
        // downloader is not told of; each call overwrites it. When signedBytes differ from bytes,
        // the server offers a genuine signature that fails for the published file. A failed
        // assertion here leaves this helper, not the test that called it.
        const QString file = signing_.path() + u"/file"_s;
        ASSERT_TRUE(WriteBytes(file, signedBytes));
        ASSERT_TRUE(SignWithTestKey(file, version));
        server_.Publish(path, bytes.toStdString());
        server_.Publish(path + ".sig", ReadBytes(SignatureFileOf(file)).toStdString());
    }
    void PublishSigned(const std::string& path, const QByteArray& bytes)
    {
        PublishSigned(path, bytes, bytes);
    }
    void WriteLocalVersions(int patch, int launcher)
    {
        ASSERT_TRUE(WriteBytes(folder_ + u"conupdate.cfg"_s, VersionDocument(patch, launcher)));
    }

    // The targets the server was asked for, in order.
    std::vector<std::string> Targets() const
    {
        // The list covers everything since the fixture was made, so tests with several runs cut
        // off what came before or expect the sum.
        std::vector<std::string> targets;
        for (const peers::UpdateRequest& request : server_.Requests())
            targets.push_back(request.target);
        return targets;
    }
    // Whether the client's window was told that a package is ready: a marker posted after the
    // run arrives first when it was not.
    bool ClientWasTold()
    {
        // One wait covers both outcomes: after an announcement the first message is 3024, without
        // one it is the marker with number 1. Without the marker, a check for silence would have
        // to sit out the full ten seconds.
        PostMessage(clientWindow_->Handle(), { 1, 0, 0, {} });
        EXPECT_TRUE(PumpUntil([&] { return !received_.empty(); }, 10000));
        return !received_.empty() && received_.front() == TWindowMessage { 3024, 0, 0, {} };
    }
    QString Package() const { return PackagePath(folder_); }
    // Files of the program folder's "Download" besides the package and its signature.
    QStringList LeftOvers() const
    {
        // Hidden files are listed too, so a partial file with a leading dot would count. Removing
        // a name that is not in the list does nothing, so the check serves runs with and without a
        // package.
        QStringList files = QDir(folder_ + kDownloadFolder).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(kPackageName);
        files.removeAll(kPackageName + u".sig"_s);
        return files;
    }

    // Declared first, so it is set up before the server, the window and the named object below,
    // and ends after them.
    RuntimeFolderScope runtime_;
    peers::UpdateServer server_;
    QTemporaryDir root_;
    QTemporaryDir signing_;
    // Built from root_, which must therefore stay declared above it. The trailing slash lets file
    // names be appended directly; desktop_ has none, so names there are appended with a leading
    // slash.
    QString folder_ = root_.path() + u"/program/"_s;
    QString desktop_ = root_.path() + u"/Desktop"_s;
    std::vector<TWindowMessage> received_;
    // Declared after received_, so the window is destroyed before the vector its callback writes
    // to.
    std::unique_ptr<TMessageWindow> clientWindow_;
    QStringList boxes_;
    int sleeps_ = 0;
    int launcherEndsAfterSleeps_ = 0;
    TNamedObject runningLauncher_;
    // 2^40 bytes, far more than these files need, so a shortage arises only where a test sets a
    // smaller number.
    std::optional<uint64_t> freeSpace_ = uint64_t(1) << 40;
    QList<bool> replacingDuringDownload_;
    int patchVersion_ = 0;
};

} // namespace

TEST_F(DownloaderTest, ANewPatchVersionBringsTheIncrementalOrFullPackageAndTellsTheClient)
{
    // One version ahead (7 to 8) takes v2, two ahead (7 to 9) takes v1, and so does a client
    // without a version file. The -2 is a mark that makes the loop delete that file; it is never
    // written.
    const struct {
        int local;
        int server;
        std::string path;
    } cases[] = { { 7, 8, "/patch/v2.rilo" }, { 7, 9, "/patch/v1.rilo" }, { -2, 3, "/patch/v1.rilo" } };
    PublishSigned("patch/v2.rilo", PackageBytes('2'));
    PublishSigned("patch/v1.rilo", PackageBytes('1'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " from " + std::to_string(c.local));
        // Clears the previous case's package, so that a package found after the run was brought by
        // this one.
        RemoveWithSignature(Package());
        received_.clear();
        // The server's log goes on across the cases; requests from this index on belong to this
        // run.
        const size_t before = server_.Requests().size();
        if (c.local >= 0)
            WriteLocalVersions(c.local, 0);
        else
            QFile::remove(folder_ + u"conupdate.cfg"_s);
        PublishServerVersions(c.server, 0);

        RunUpdate();

        const std::vector<std::string> all = Targets();
        const std::vector<std::string> targets(all.begin() + long(before), all.end());
        // The comparison is exact and ordered: the signature is requested ahead of the package,
        // and nothing is asked for twice.
        EXPECT_EQ(targets, (std::vector<std::string> { "/patch/conupdate.cfg", c.path + ".sig", c.path }));
        EXPECT_EQ(ReadBytes(Package()), PackageBytes(c.path == "/patch/v2.rilo" ? '2' : '1'));
        EXPECT_TRUE(VerifyFileSignature(Package(), TestPublicKey()));
        EXPECT_EQ(patchVersion_, c.server);
        EXPECT_TRUE(ClientWasTold());
        EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(u' ').toStdString();
        EXPECT_FALSE(QFile::exists(folder_ + u"conupdateup.cfg"_s));
        // The local version file is the package's business.
        if (c.local >= 0) {
            EXPECT_EQ(ReadBytes(folder_ + u"conupdate.cfg"_s), VersionDocument(c.local, 0));
        }
    }
    EXPECT_TRUE(boxes_.isEmpty());
}

// With both numbers equal the run ends after the version file. The absence of a sleep and of a
// shortcut shows that the launcher step was not entered either.
TEST_F(DownloaderTest, NothingNewFetchesOnlyTheVersionFileAndTellsNobody)
{
    WriteLocalVersions(8, 3);
    PublishServerVersions(8, 3);
    RunUpdate();
    EXPECT_EQ(Targets(), std::vector<std::string> { "/patch/conupdate.cfg" });
    EXPECT_FALSE(QFile::exists(Package()));
    EXPECT_FALSE(ClientWasTold());
    EXPECT_EQ(sleeps_, 0);
    EXPECT_FALSE(QFile::exists(desktop_ + u"/rilo.desktop"_s));
}

// Nothing is published at first, so the first run finds no version file. The second finds one that
// names launcher 9, newer than the local 3, but no patch version; that alone stops it, and the
// launcher is not requested. The two expected targets are one per run.
TEST_F(DownloaderTest, AServerWithoutAVersionFileOrPatchVersionStopsTheRun)
{
    WriteLocalVersions(8, 3);
    RunUpdate();
    server_.Publish("patch/conupdate.cfg", "<upcontrol><rilo> 9 </rilo></upcontrol>");
    RunUpdate();
    EXPECT_EQ(Targets(), (std::vector<std::string> { "/patch/conupdate.cfg", "/patch/conupdate.cfg" }));
    EXPECT_EQ(sleeps_, 0);
    EXPECT_FALSE(ClientWasTold());
}

TEST_F(DownloaderTest, APackageWhoseSignatureDoesNotVerifyIsNotKeptAndNotAnnounced)
{
    // The first row's signature is genuine but made over the 'x' bytes while the '2' package is
    // served; in the second the signature request gets a 404. The expected log text tells the two
    // refusals apart.
    const struct {
        const char* name;
        bool publishSignature;
        QByteArray signedBytes;
        QString logged;
    } cases[] = {
        { "signature of other bytes", true, PackageBytes('x'), u"does not match"_s },
        { "no signature published", false, {}, u"no signature could be fetched"_s },
    };
    WriteLocalVersions(7, 0);
    PublishServerVersions(8, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.publishSignature) {
            PublishSigned("patch/v2.rilo", PackageBytes('2'), c.signedBytes);
        } else {
            server_.Publish("patch/v2.rilo", PackageBytes('2').toStdString());
            // The rule is needed because the signature published in the first case is still on the
            // server.
            server_.SetRule("/patch/v2.rilo.sig", "status", "404");
        }
        // Made anew for each case, so a line logged in the first cannot satisfy the second.
        LogCapture log;
        RunUpdate();
        EXPECT_FALSE(QFile::exists(Package()));
        EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(u' ').toStdString();
        EXPECT_TRUE(log.Contains(c.logged)) << log.Lines().join(u'\n').toStdString();
        EXPECT_FALSE(ClientWasTold());
    }
}

// The server breaks off after 20,000 of 60,014 bytes. Bytes 0 to 19,999 have arrived, so the
// second request starts at offset 20000 and brings the other 40,014. Equal content shows that the
// two parts were joined without a gap or an overlap.
TEST_F(DownloaderTest, ADroppedConnectionIsResumedWithARangeAndThePackageVerifies)
{
    WriteLocalVersions(7, 0);
    PublishServerVersions(8, 0);
    PublishSigned("patch/v2.rilo", PackageBytes('2'));
    server_.SetRule("/patch/v2.rilo", "drop", "20000");

    RunUpdate();

    EXPECT_EQ(ReadBytes(Package()), PackageBytes('2'));
    std::vector<std::string> ranges;
    for (const peers::UpdateRequest& request : server_.Requests()) {
        if (request.target == "/patch/v2.rilo")
            ranges.push_back(request.Header("Range"));
    }
    // The first entry is empty because the first request carries no Range header.
    EXPECT_EQ(ranges, (std::vector<std::string> { "", "bytes=20000-" }));
    EXPECT_TRUE(ClientWasTold());
}

TEST_F(DownloaderTest, RedirectsAreFollowedAndAnEndlessOneEndsTheDownload)
{
    WriteLocalVersions(7, 0);
    PublishServerVersions(8, 0);
    // Published under this path alone, so the package can be had only through the redirects. One
    // location is a path and the other a full URL, which covers both forms.
    PublishSigned("Mirror/Patch/v2.rilo", PackageBytes('2'));
    server_.SetRule("/patch/v2.rilo.sig", "redirect", "/Mirror/Patch/v2.rilo.sig");
    server_.SetRule("/patch/v2.rilo", "redirect", server_.Url("/Mirror/Patch/v2.rilo"));

    RunUpdate();
    EXPECT_EQ(ReadBytes(Package()), PackageBytes('2'));
    EXPECT_TRUE(ClientWasTold());

    RemoveWithSignature(Package());
    received_.clear();
    server_.ClearRules();
    // The signature keeps a working redirect, so it is the endless one on the package that ends
    // this run.
    server_.SetRule("/patch/v2.rilo.sig", "redirect", "/Mirror/Patch/v2.rilo.sig");
    server_.SetRule("/patch/v2.rilo", "loop", "1");
    RunUpdate();
    EXPECT_FALSE(QFile::exists(Package()));
    EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(u' ').toStdString();
    EXPECT_FALSE(ClientWasTold());
}

TEST_F(DownloaderTest, AFullDiskShowsTheMessageByCodePageAndEndsTheRunUnannounced)
{
    // Code pages 936, 950 and 437 each have their own text. 850 has none, and the box still
    // appears, with its caption and an empty text.
    const struct {
        int codePage;
        QString box;
    } cases[] = {
        { 936, u"Rilo auto update|磁盘空间不足"_s },
        { 950, u"Rilo auto update|磁碟空間不足"_s },
        { 437, u"Rilo auto update|There is no enough space on the disk to use."_s },
        { 850, u"Rilo auto update|"_s },
    };
    WriteLocalVersions(7, 1);
    // A newer launcher is announced as well. That no sleep is counted later therefore shows that
    // the shortage ended the whole run and not just the package's download.
    PublishServerVersions(8, 2);
    PublishSigned("patch/v2.rilo", PackageBytes('2'));
    // Room for the version file and the signature, not for the package.
    freeSpace_ = 5000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        CodePageScope codePage(c.codePage);
        boxes_.clear();
        RunUpdate();
        EXPECT_EQ(boxes_, QStringList { c.box });
        EXPECT_FALSE(QFile::exists(Package()));
        EXPECT_TRUE(LeftOvers().isEmpty()) << LeftOvers().join(u' ').toStdString();
    }
    // The launcher step never came.
    EXPECT_EQ(sleeps_, 0);
    EXPECT_FALSE(ClientWasTold());
}

// Patch and launcher are both newer, 9 over 8 and 13 over 12. In the local version file just the
// launcher number changes: 12 between two single spaces becomes 13 behind four spaces,
// right-aligned in six columns. The patch version there stays 8.
TEST_F(DownloaderTest, ANewLauncherReplacesTheOldOneOnceTheLauncherHasEnded)
{
    WriteLocalVersions(8, 12);
    PublishServerVersions(9, 13);
    PublishSigned("patch/v2.rilo", PackageBytes('2'));
    // The signature binds 13, the version announced; a signature that binds no version would be
    // refused.
    PublishSigned("patch/Rilo", "#!/bin/sh\necho new launcher\n", "#!/bin/sh\necho new launcher\n", 13);
    ASSERT_TRUE(WriteBytes(folder_ + u"rilo"_s, "old launcher"));
    // The launcher still runs for the first two seconds.
    runningLauncher_ = TNamedObject::Create(kLauncherAliveMutex);
    // The wait sleeps before it looks: after the first two sleeps the launcher still runs, the
    // third closes it, and the next look finds it gone. With no launcher running at all, one sleep
    // is still counted.
    launcherEndsAfterSleeps_ = 3;

    RunUpdate();

    EXPECT_EQ(sleeps_, 3);
    EXPECT_EQ(ReadBytes(folder_ + u"rilo"_s), "#!/bin/sh\necho new launcher\n");
    EXPECT_TRUE(QFileInfo(folder_ + u"rilo"_s).isExecutable());
    // The signature is installed beside the launcher, so the installed file can be verified again.
    EXPECT_TRUE(VerifyFileSignature(folder_ + u"rilo"_s, TestPublicKey()));
    EXPECT_FALSE(QFile::exists(StagingFileOf(folder_ + u"rilo"_s)));
    // Only the launcher's own downloads ran while a starting launcher would step aside.
    EXPECT_EQ(replacingDuringDownload_, (QList<bool> { false, false, false, true, true }));
    // The five entries above are the version file, the package's signature and the package, then
    // the launcher's signature and the launcher. The mark must be gone after the run, or a
    // launcher started later would still step aside.
    EXPECT_FALSE(NamedObjectExists(kLauncherReplacedMutex));
    EXPECT_FALSE(NamedObjectExists(kLauncherAliveMutex));
    // The version file now names the new launcher, and the rest of it stayed.
    EXPECT_EQ(ReadBytes(folder_ + u"conupdate.cfg"_s),
        QByteArray(VersionDocument(8, 12)).replace(" 12 ", "    13"));
    // Compared as bytes in the file name encoding. folder_ ends in a slash, so Exec is that folder
    // with rilo appended, while Path is the same folder without the slash.
    const QByteArray shortcut = ReadBytes(desktop_ + u"/rilo.desktop"_s);
    EXPECT_TRUE(shortcut.contains("Exec=\"" + QFile::encodeName(folder_) + "rilo\"\n"))
        << shortcut.toStdString();
    EXPECT_TRUE(shortcut.contains("Path=" + QFile::encodeName(root_.path()) + "/program\n"))
        << shortcut.toStdString();
    EXPECT_TRUE(ClientWasTold());
}

TEST_F(DownloaderTest, ALauncherThatRunsOnForNinetySecondsKeepsItsFileAndTheClientIsNotTold)
{
    WriteLocalVersions(8, 12);
    PublishServerVersions(9, 13);
    PublishSigned("patch/v2.rilo", PackageBytes('2'));
    PublishSigned("patch/Rilo", "new launcher", "new launcher", 13);
    ASSERT_TRUE(WriteBytes(folder_ + u"rilo"_s, "old launcher"));
    // launcherEndsAfterSleeps_ stays 0, so no sleep closes this object and the wait uses up all
    // its attempts of one second.
    runningLauncher_ = TNamedObject::Create(kLauncherAliveMutex);

    RunUpdate();

    EXPECT_EQ(sleeps_, CDownloaderDlg::kLauncherWaitAttempts);
    EXPECT_EQ(ReadBytes(folder_ + u"rilo"_s), "old launcher");
    // The last request is the package's, so the launcher was not even fetched: the wait comes
    // before its download.
    EXPECT_EQ(Targets().back(), "/patch/v2.rilo");
    // The package is there for the next start, but the client hears of it only then.
    EXPECT_TRUE(QFile::exists(Package()));
    EXPECT_FALSE(ClientWasTold());
    EXPECT_FALSE(QFile::exists(desktop_ + u"/rilo.desktop"_s));
}

TEST_F(DownloaderTest, ALauncherWithoutAValidSignatureIsNotInstalledButTheShortcutIsMade)
{
    WriteLocalVersions(8, 12);
    PublishServerVersions(8, 13);
    // The signature binds the right version but was made over other bytes, so it is the content
    // check that refuses it. The patch version equals the local one, which leaves only the
    // launcher step to run.
    PublishSigned("patch/Rilo", "new launcher", "another launcher", 13);
    ASSERT_TRUE(WriteBytes(folder_ + u"rilo"_s, "old launcher"));
    LogCapture log;

    RunUpdate();

    EXPECT_EQ(sleeps_, 1);
    EXPECT_EQ(ReadBytes(folder_ + u"rilo"_s), "old launcher");
    EXPECT_FALSE(QFile::exists(StagingFileOf(folder_ + u"rilo"_s)));
    EXPECT_FALSE(QFile::exists(SignatureFileOf(folder_ + u"rilo"_s)));
    // The file still names 12, so a later run sees 13 as newer and can try again. Recording 13
    // without installing it would hide this launcher from later runs.
    EXPECT_EQ(ReadBytes(folder_ + u"conupdate.cfg"_s), VersionDocument(8, 12));
    EXPECT_TRUE(log.Contains(u"does not match"_s)) << log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(desktop_ + u"/rilo.desktop"_s));
}

// The version file is not signed, so anyone on the path can announce any version: a version
// that is not newer is never fetched, and a launcher comes only with a signature that binds the
// version announced, so an old launcher, validly signed in its time, is not installed again.
TEST_F(DownloaderTest, NoOlderPackageOrLauncherIsFetchedOrInstalled)
{
    PublishSigned("patch/v1.rilo", PackageBytes('1'));
    PublishSigned("patch/v2.rilo", PackageBytes('2'));
    // Neither row has a number above its local one: patch 6 against 8 with equal launchers, then
    // launcher 11 against 12 with equal patches.
    const struct {
        const char* what;
        int localPatch, localLauncher, serverPatch, serverLauncher;
    } older[] = {
        { "an older patch", 8, 12, 6, 12 },
        { "the same patch, an older launcher", 8, 12, 8, 11 },
    };
    for (const auto& c : older) {
        SCOPED_TRACE(c.what);
        // This signature is valid and binds the version announced, so only the comparison with the
        // local version can keep the launcher out.
        PublishSigned("patch/Rilo", "old launcher release", "old launcher release", c.serverLauncher);
        WriteLocalVersions(c.localPatch, c.localLauncher);
        PublishServerVersions(c.serverPatch, c.serverLauncher);
        const size_t before = server_.Requests().size();
        RunUpdate();
        const std::vector<std::string> all = Targets();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
            std::vector<std::string> { "/patch/conupdate.cfg" });
        EXPECT_FALSE(QFile::exists(Package()));
        // These cases put no launcher into the folder, so a file of this name would be one the run
        // installed.
        EXPECT_FALSE(QFile::exists(folder_ + u"rilo"_s));
        EXPECT_FALSE(ClientWasTold());
    }

    // A newer launcher version announced over an old launcher's bytes: its signature binds
    // another version, or none.
    const struct {
        const char* what;
        std::optional<int> signedVersion;
    } mismatched[] = { { "an old release's version", 11 }, { "no version", std::nullopt } };
    // Here 13 is newer than 12, so the launcher is fetched, and both signatures match the bytes.
    // The bound version is what refuses them: 11 is not 13, and a signature without a version does
    // not vouch for any.
    for (const auto& c : mismatched) {
        SCOPED_TRACE(c.what);
        WriteLocalVersions(8, 12);
        PublishServerVersions(8, 13);
        PublishSigned("patch/Rilo", "old launcher release", "old launcher release", c.signedVersion);
        ASSERT_TRUE(WriteBytes(folder_ + u"rilo"_s, "installed launcher"));
        LogCapture log;
        RunUpdate();
        EXPECT_EQ(ReadBytes(folder_ + u"rilo"_s), "installed launcher");
        EXPECT_FALSE(QFile::exists(StagingFileOf(folder_ + u"rilo"_s)));
        EXPECT_EQ(ReadBytes(folder_ + u"conupdate.cfg"_s), VersionDocument(8, 12));
        EXPECT_TRUE(log.Contains(u"was announced"_s)) << log.Lines().join(u'\n').toStdString();
    }
}

// With 0 the published file has no launcher element. That must not count as a version that differs
// from the local 12: the launcher on the server is not requested and no wait begins.
TEST_F(DownloaderTest, AServerWithoutALauncherVersionNeverReplacesTheLauncher)
{
    WriteLocalVersions(8, 12);
    PublishServerVersions(8, 0);
    PublishSigned("patch/Rilo", "new launcher");
    RunUpdate();
    EXPECT_EQ(sleeps_, 0);
    EXPECT_EQ(Targets(), std::vector<std::string> { "/patch/conupdate.cfg" });
}

TEST_F(DownloaderTest, DownloadsGoThroughSocksProxiesOfEachKind)
{
    peers::DanteProxy dante;
    peers::Socks4Proxy socks4;
    peers::MicroSocksProxy microsocks;
    // type is the number the ProxyType setting holds: 3 for SOCKS 4, 4 for SOCKS 4a and 5 for
    // SOCKS 5.
    const struct {
        const char* name;
        int type;
        std::string host;
        uint16_t port;
        std::string user;
        std::string password;
    } cases[] = {
        { "SOCKS 5", 5, dante.Host(), dante.Port(), "", "" },
        { "SOCKS 4", 3, dante.Host(), dante.Port(), "", "" },
        { "SOCKS 4a", 4, socks4.Host(), socks4.Port(), "rilo", "" },
        { "SOCKS 5 with a password", 5, microsocks.Host(), microsocks.Port(), microsocks.User(),
            microsocks.Password() },
    };
    // A run leaves the local version file at 7, so patch 8 is new again in each round and one
    // setup serves all the cases.
    WriteLocalVersions(7, 0);
    PublishServerVersions(8, 0);
    PublishSigned("patch/v2.rilo", PackageBytes('2'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveWithSignature(Package());
        received_.clear();
        const size_t before = server_.Requests().size();
        TDownloaderSettings settings = Settings();
        settings.ProxyType = c.type;
        settings.ProxyHost = QString::fromStdString(c.host);
        settings.ProxyPort = c.port;
        settings.ProxyUser = QString::fromStdString(c.user);
        settings.ProxyPassword = QString::fromStdString(c.password);

        RunUpdate(settings);

        EXPECT_EQ(ReadBytes(Package()), PackageBytes('2'));
        // Version file, signature and package, with no request repeated.
        EXPECT_EQ(server_.Requests().size() - before, 3u);
        EXPECT_TRUE(ClientWasTold());
    }
    // The count at the server does not show which way a request came. This record does: the
    // traffic passed the proxy, and the user name from the settings went along as the SOCKS 4 user
    // id.
    const peers::Socks4Request request = socks4.WaitForRequest(1);
    EXPECT_TRUE(request.granted);
    EXPECT_EQ(request.userId, "rilo");
    EXPECT_EQ(request.port, server_.Port());
}

TEST_F(DownloaderTest, TheSettingsComeFromTheRegistryStoreWithTheBuiltInServerAsDefault)
{
    QTemporaryDir config;
    // The store is a file in a temporary folder, so the user's own settings play no part. Loading
    // while it is empty shows the defaults; loading again after the writes shows the stored values
    // taking their place.
    TRegistryStore store(config.path() + u"/registry.ini"_s);
    TDownloaderSettings settings = LoadDownloaderSettings(folder_, store);
    EXPECT_EQ(settings.BaseUrl, QStringLiteral(RILO_UPDATE_SERVER));
    EXPECT_EQ(settings.ProxyType, 0);
    EXPECT_EQ(settings.PublicKey, ReleasePublicKey());
    EXPECT_EQ(settings.ProgramFolder, folder_);

    store.WriteString(
        TRegistryRoot::CurrentUser, kDownloaderSettingsKey, u"UpdateServer"_s, u"http://127.0.0.9:8080"_s);
    store.WriteInteger(TRegistryRoot::CurrentUser, kDownloaderSettingsKey, u"ProxyType"_s, 5);
    store.WriteString(TRegistryRoot::CurrentUser, kDownloaderSettingsKey, u"ProxyHost"_s, u"127.0.0.1"_s);
    store.WriteInteger(TRegistryRoot::CurrentUser, kDownloaderSettingsKey, u"ProxyPort"_s, 1080);
    store.WriteString(TRegistryRoot::CurrentUser, kDownloaderSettingsKey, u"ProxyUser"_s, u"u"_s);
    settings = LoadDownloaderSettings(folder_, store);
    EXPECT_EQ(settings.BaseUrl, u"http://127.0.0.9:8080"_s);
    EXPECT_EQ(settings.ProxyType, 5);
    EXPECT_EQ(settings.ProxyHost, u"127.0.0.1"_s);
    EXPECT_EQ(settings.ProxyPort, 1080);
    EXPECT_EQ(settings.ProxyUser, u"u"_s);
}

// The program itself, as the launcher and the client start it.
class DownloaderProgramTest : public DownloaderTest {
protected:
    // The program runs in its own process, where the fixture's Settings and Services do not reach.
    // It learns the server's address and the desktop folder from files in the configuration
    // folder.
    void SetUp() override
    {
        // Comes first because the copy below needs the program folder that the base class makes.
        DownloaderTest::SetUp();
        ASSERT_TRUE(QFile::copy(QStringLiteral(RILO_DOWNLOADER_PROGRAM), folder_ + u"Velmora"_s));
        // A temporary store, gone at the end of the statement and so before the program opens the
        // same file.
        TRegistryStore(config_.path() + u"/rilo/registry.ini"_s)
            .WriteString(TRegistryRoot::CurrentUser, kDownloaderSettingsKey, u"UpdateServer"_s,
                QString::fromStdString(server_.Url("")));
        // By the XDG convention this file names the desktop folder, so the shortcut lands in the
        // test's folder and not on the real desktop.
        ASSERT_TRUE(WriteBytes(config_.path() + u"/user-dirs.dirs"_s,
            "XDG_DESKTOP_DIR=\"" + QFile::encodeName(desktop_) + "\"\n"));
    }
    // Gives -1 when the program does not start, crashes or runs longer than two minutes; real exit
    // codes are not negative, so this cannot pass for 0 or 18. The program gets no arguments and
    // has to find its folder from its own location.
    int RunProgram()
    {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(folder_ + u"Velmora"_s, {});
        if (!program.waitForFinished(120000))
            return -1;
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    QTemporaryDir config_;
    // As a member it is set before SetUp runs, and the child process inherits it. Its value comes
    // from config_, which must stay declared above it.
    ScopedEnv configHome_ { "XDG_CONFIG_HOME", QFile::encodeName(config_.path()) };
};

TEST_F(DownloaderProgramTest, ARunEndsWithCode18AndTrustsOnlyTheBuiltInReleaseKey)
{
    WriteLocalVersions(8, 12);
    PublishServerVersions(9, 13);
    // Signed with the test key, which the program does not trust.
    PublishSigned("patch/v2.rilo", PackageBytes('2'));
    PublishSigned("patch/Rilo", "new launcher");
    ASSERT_TRUE(WriteBytes(folder_ + u"rilo"_s, "old launcher"));

    // 18 is also the code of a run in which both the package and the launcher were refused.
    EXPECT_EQ(RunProgram(), 18);

    // Both files are fetched in full before they are refused, and refusing the package does not
    // keep the launcher step from running.
    EXPECT_EQ(Targets(),
        (std::vector<std::string> { "/patch/conupdate.cfg", "/patch/v2.rilo.sig", "/patch/v2.rilo",
            "/patch/Rilo.sig", "/patch/Rilo" }));
    EXPECT_FALSE(QFile::exists(Package()));
    EXPECT_EQ(ReadBytes(folder_ + u"rilo"_s), "old launcher");
    EXPECT_FALSE(ClientWasTold());
    // The shortcut goes to the user's desktop folder.
    EXPECT_TRUE(
        ReadBytes(desktop_ + u"/rilo.desktop"_s).contains("Exec=\"" + QFile::encodeName(folder_) + "rilo\""));
    EXPECT_FALSE(NamedObjectExists(u"DownMutex"_s));
}

TEST_F(DownloaderProgramTest, AWaitingPackageOrARunningDownloaderMakesARunDoNothing)
{
    WriteLocalVersions(8, 12);
    PublishServerVersions(9, 13);
    // The content is no valid package, and need not be: the presence of the file ends the run
    // before any request is sent.
    ASSERT_TRUE(WriteBytes(Package(), "waiting"));
    EXPECT_EQ(RunProgram(), 18);
    EXPECT_TRUE(Targets().empty());

    // Removed so that the name held below is the one reason left to stop.
    ASSERT_TRUE(QFile::remove(Package()));
    // Held until the test ends, as a second downloader would hold it. The exit code is then 0 and
    // not 18, which lets a caller tell this case from the one above.
    const TNamedObject other = TNamedObject::Create(u"DownMutex"_s);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(Targets().empty());
}
