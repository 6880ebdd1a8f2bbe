/*
 * Drives the update dialog against a temporary program folder and checks the files, the recorded
 * program starts, the log and the reported messages. The dialog scans the package while it is
 * constructed and may refuse it and start the client right there, so package, installed files and
 * code page have to be in place before MakeDialog. Pressing the run button does the whole
 * installation before click() returns, which lets the tests look at the results on the next line.
 * One separate test covers how the hover button picks its picture.
 */
#include "updater/launcher/update_dlg.h"

#include "package_fixture.h"
#include "platform/system_text.h"
#include "support/code_page_scope.h"
#include "support/gui_application.h"
#include "support/log_capture.h"
#include "support/recording_launcher_services.h"
#include "support/test_files.h"
#include "updater/update_files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace rilo;
using namespace rilo::test;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

// Release notes as the server writes them: each language's text in its own code page, after
// other elements that make the document longer than the notes' own few kilobytes.
QByteArray NotesDocument()
{
    // Kept as bytes because two code pages are mixed in it: 936 for scontent and 950 for tcontent.
    // Patch version 8 is the number that the installed versions 7, 8 and 9 are compared with
    // further down.
    return "<upcontrol><patch version=\"8\"/><rilo> 3 </rilo><history>" + QByteArray(6000, '-')
        + "</history><scontent>" + WideToCodePage(u"新版本：修正了登录问题。"_s, 936)
        + "</scontent><tcontent>" + WideToCodePage(u"新版本：修正了登錄問題。"_s, 950)
        + "</tcontent><content>New version: login fixed.</content></upcontrol>";
}

// GoogleTest builds a new fixture for each test, but tests that loop over cases share one folder,
// runner and report list between their rounds and have to reset them themselves.
class UpdateDlgTest : public ::testing::Test {
protected:
    // Qt widgets can only be constructed once a QApplication exists.
    void SetUp() override { EnsureGuiApplication(); }

    QString Package() const { return PackagePath(folder_); }
    // The report callback captures the fixture, so the dialog must not outlive it. Calls may
    // already be recorded when this returns.
    std::unique_ptr<CUpdateDlg> MakeDialog()
    {
        return std::make_unique<CUpdateDlg>(
            folder_, runner_, TestPublicKey(), [this](const QString& text) { reports_.append(text); });
    }
    // The calls of starting the old or the new client and then the downloader.
    std::vector<Call> ClientAndDownloaderStarts() const
    {
        // "4242" is the process id the recording runner hands out for the first start. Tests that
        // compare this list in several rounds set nextProcessId back to 4242 each time.
        return { { u"Start"_s, { folder_ + u"Rilomain"_s, folder_ } },
            { u"WaitForExit"_s, { u"4242"_s, u"8000"_s } }, { u"Start"_s, { folder_ + u"Velmora"_s } } };
    }
    // The entries of the program folder besides "Download", recursively.
    QStringList InstalledFiles() const
    {
        // The listing reads one level, so everything below Skins shows up as the single name
        // "Skins". Hidden entries are included so that a leftover under a dot name counts too.
        QStringList files;
        QDir root(folder_);
        for (const QFileInfo& entry :
            root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (entry.fileName() != kDownloadFolder)
                files.append(entry.fileName());
        }
        // The order is case-sensitive, capitals first: "Rilomain", "Skins", "conupdate.cfg".
        // Expected lists have to be written in that order.
        files.sort();
        return files;
    }

    // folder_ is initialised from root_, so root_ has to be declared first. Its destructor removes
    // the whole tree after the test.
    QTemporaryDir root_;
    QString folder_ = root_.path() + u"/program/"_s;
    RecordingProgramRunner runner_;
    QStringList reports_;
    // Tests rely on the positions: entry 0 alone makes a package without a version file, and entry
    // 1 is the one whose data gets damaged. The time ends in an even second because ZIP stores
    // times in steps of two seconds.
    const std::vector<ZipFixtureEntry> release_ = {
        { "pkg/Rilomain", "new client", DosDateTime(2024, 2, 29, 23, 59, 58), 0100755 },
        { "pkg/Skins/Default/main.bmp", QByteArray(7000, 'm') },
        { "pkg/conupdate.cfg", NotesDocument() },
    };
};

} // namespace

TEST_F(UpdateDlgTest, TheNotesAndCaptionsFollowTheCodePage)
{
    ASSERT_TRUE(WriteSignedZip(Package(), release_));
    const struct {
        int codePage;
        QString notes;
        QString run;
        QString exit;
    } cases[] = {
        { 936, u"新版本：修正了登录问题。"_s, u"运行"_s, u"退出"_s },
        { 950, u"新版本：修正了登錄問題。"_s, u"運行"_s, u"登出"_s },
        { 437, u"New version: login fixed."_s, u"RUN"_s, u"EXIT"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        // Has to be set before the dialog is built, since notes and captions are chosen during
        // construction. 437 matches neither Chinese page and gets the English texts.
        CodePageScope codePage(c.codePage);
        const auto dialog = MakeDialog();
        EXPECT_FALSE(dialog->Settled());
        EXPECT_EQ(dialog->NotesBox->toPlainText(), c.notes);
        EXPECT_EQ(dialog->RunButton->text(), c.run);
        EXPECT_EQ(dialog->ExitButton->text(), c.exit);
        // isVisibleTo asks whether the button would show together with its dialog. Plain isVisible
        // would be false for any child of a dialog that is not on screen and so prove nothing.
        EXPECT_FALSE(dialog->ExitButton->isVisibleTo(dialog.get()));
        EXPECT_EQ(dialog->size(), QSize(CUpdateDlg::kWidth, CUpdateDlg::kHeight));
    }
    // Reading the notes wrote nothing into the program folder.
    EXPECT_TRUE(InstalledFiles().isEmpty());
    EXPECT_TRUE(runner_.calls.IsEmpty());
}

TEST_F(UpdateDlgTest, RunInstallsASignedPackageDeletesItAndStartsTheClientInTheProgramFolder)
{
    CodePageScope codePage(936);
    ASSERT_TRUE(WriteSignedZip(Package(), release_));
    const auto dialog = MakeDialog();
    // The total counts uncompressed bytes and is known before the button is pressed: 10 for "new
    // client", 7000 for the picture, and the length of the notes document.
    EXPECT_EQ(dialog->BytesTotal(), 10u + 7000u + quint32(NotesDocument().size()));

    dialog->RunButton->click();

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->RunButton->isEnabled());
    EXPECT_EQ(ReadBytes(folder_ + u"Rilomain"_s), "new client");
    // ZIP times carry no time zone; they are taken as local time.
    EXPECT_EQ(QFileInfo(folder_ + u"Rilomain"_s).lastModified(),
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::LocalTime));
    EXPECT_EQ(ReadBytes(folder_ + u"Skins/Default/main.bmp"_s), QByteArray(7000, 'm'));
    EXPECT_EQ(ReadBytes(folder_ + u"conupdate.cfg"_s), NotesDocument());
    EXPECT_FALSE(QFile::exists(Package()));
    EXPECT_FALSE(QFile::exists(SignatureFileOf(Package())));
    // Only the package and its signature go after a successful installation; the folder that held
    // them stays.
    EXPECT_TRUE(QFileInfo(folder_ + kDownloadFolder).isDir());
    EXPECT_EQ(dialog->BytesDone(), dialog->BytesTotal());
    EXPECT_EQ(dialog->Progress->Pos(), 100);
    EXPECT_EQ(dialog->Progress->ShownText(), u"100%"_s);
    EXPECT_EQ(runner_.calls, ClientAndDownloaderStarts());
    EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(UpdateDlgTest, ExitByEscapeOrTheCloseButtonStartsNothingAndKeepsThePackage)
{
    // Written once for both rounds: leaving the dialog deletes nothing, so the second dialog finds
    // the same package.
    ASSERT_TRUE(WriteSignedZip(Package(), release_));
    for (const bool escape : { true, false }) {
        SCOPED_TRACE(escape);
        const auto dialog = MakeDialog();
        if (escape) {
            // sendEvent hands the key straight to the dialog, so no event loop has to run and the
            // dialog need not be shown.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dialog.get(), &key);
        } else {
            dialog->CloseButton->click();
        }
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    EXPECT_TRUE(runner_.calls.IsEmpty());
    EXPECT_TRUE(QFile::exists(Package()));
    EXPECT_TRUE(QFile::exists(SignatureFileOf(Package())));
    EXPECT_TRUE(InstalledFiles().isEmpty());
}

TEST_F(UpdateDlgTest, APackageThatIsNotSignedForTheKeyOrLeavesTheFolderIsRefusedAndTheOldClientStarts)
{
    // Two kinds of refusal: a missing or wrong signature is only logged, while a properly signed
    // package with a bad entry name is also reported to the user. In both cases the package is
    // deleted and the old client starts.
    const struct {
        const char* name;
        std::vector<ZipFixtureEntry> entries;
        bool sign;
        bool tamper;
        bool reported;
        QString logged;
    } cases[] = {
        { "unsigned", release_, false, false, false, u"has no signature file"_s },
        { "tampered after signing", release_, true, true, false, u"does not match"_s },
        { "zip-slip with ..", { { "pkg/ok.txt", "1" }, { "pkg/../escaped.txt", "x" } }, true, false, true,
            u"pkg/../escaped.txt"_s },
        { "absolute name", { { "pkg/ok.txt", "1" }, { "/tmp/escaped.txt", "x" } }, true, false, true,
            u"/tmp/escaped.txt"_s },
        { "drive letter", { { "C:/escaped.txt", "x" }, { "pkg/ok.txt", "1" } }, true, false, true,
            u"C:/escaped.txt"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the dialog is built, because a refusal starts the programs during
        // construction.
        runner_.calls.Clear();
        runner_.nextProcessId = 4242;
        reports_.clear();
        // Each round needs a new package, since the refusal before it deleted package and
        // signature. That also leaves no old signature behind for a case that is not signed.
        ASSERT_TRUE(WriteZip(Package(), c.entries));
        if (c.sign) {
            ASSERT_TRUE(SignWithTestKey(Package()));
        }
        // Has to come after signing: the appended byte changes the signed content. The QFile
        // closes at the end of the block, so the byte is on disk before the dialog reads the
        // package.
        if (c.tamper) {
            QFile package(Package());
            ASSERT_TRUE(package.open(QIODevice::Append));
            package.write("x");
        }
        LogCapture log;
        const auto dialog = MakeDialog();

        EXPECT_TRUE(dialog->Settled());
        // A settled dialog has to return its result at once; if it entered its event loop here,
        // the test would hang.
        EXPECT_EQ(dialog->DoModal(), dialog->result());
        // Not even the harmless pkg/ok.txt may appear: the names are checked before anything is
        // unpacked.
        EXPECT_TRUE(InstalledFiles().isEmpty()) << InstalledFiles().join(u' ').toStdString();
        // With its first folder dropped, "pkg/../escaped.txt" becomes "../escaped.txt", which from
        // the program folder would land here.
        EXPECT_FALSE(QFile::exists(root_.path() + u"/escaped.txt"_s));
        EXPECT_FALSE(QFile::exists(Package()));
        EXPECT_FALSE(QFile::exists(SignatureFileOf(Package())));
        EXPECT_TRUE(log.Contains(c.logged)) << log.Lines().join(u'\n').toStdString();
        EXPECT_EQ(reports_.size(), c.reported ? 1 : 0);
        EXPECT_EQ(runner_.calls, ClientAndDownloaderStarts());
    }
}

TEST_F(UpdateDlgTest, WhenExtractionFailsThePackageStaysTheFailureIsReportedAndTheOldClientStarts)
{
    CodePageScope codePage(936);
    const struct {
        const char* name;
        bool damagedEntry;
        QString logged;
        QStringList installed;
    } cases[] = {
        // Nothing is installed before every file was extracted whole.
        { "a damaged entry", true, u"pkg/Skins/Default/main.bmp"_s, {} },
        // The client program cannot be replaced: a folder stands in its place, and nothing else
        // is installed either.
        { "a folder in the way", false, u"Rilomain"_s, { u"Rilomain"_s } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runner_.calls.Clear();
        runner_.nextProcessId = 4242;
        reports_.clear();
        // Takes away the package, the signature and any blocking folder of the round before.
        QDir(folder_).removeRecursively();
        ASSERT_TRUE(WriteZip(Package(), release_));
        if (c.damagedEntry) {
            QByteArray bytes = ReadBytes(Package());
            // In a ZIP archive an entry's name stands in front of its data, and again in the
            // directory at the end. The first hit is therefore the one at the data, and skipping
            // the name's length leads to the entry's first byte.
            const qsizetype data = bytes.indexOf(release_[1].name) + release_[1].name.size();
            // XOR with a nonzero value changes the byte whatever it was, so the entry no longer
            // unpacks to what its checksum says.
            bytes[data + 2] = char(bytes[data + 2] ^ 0x5a);
            ASSERT_TRUE(WriteBytes(Package(), bytes));
        } else {
            ASSERT_TRUE(QDir().mkpath(folder_ + u"Rilomain"_s));
        }
        // Signed only after the damage, so the signature matches and the failure comes from the
        // extraction, not from the signature check.
        ASSERT_TRUE(SignWithTestKey(Package()));
        LogCapture log;
        const auto dialog = MakeDialog();

        dialog->RunButton->click();

        EXPECT_EQ(InstalledFiles(), c.installed);
        // Holds in both rounds: the client is either absent or still the folder that stood in the
        // way.
        EXPECT_FALSE(QFileInfo(folder_ + u"Rilomain"_s).isFile());
        // A package that failed to install stays, unlike a refused one, which is deleted.
        EXPECT_TRUE(QFile::exists(Package()));
        EXPECT_TRUE(QFile::exists(SignatureFileOf(Package())));
        // Exactly these two names: no half-unpacked files may remain beside the package.
        EXPECT_EQ(QDir(folder_ + kDownloadFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList { kPackageName, kPackageName + u".sig"_s }));
        EXPECT_EQ(reports_, QStringList { u"升级包未能安装，已启动原来的版本。"_s });
        EXPECT_TRUE(log.Contains(c.logged)) << log.Lines().join(u'\n').toStdString();
        EXPECT_EQ(runner_.calls, ClientAndDownloaderStarts());
    }
}

// A file that cannot be moved in after others were: the files already replaced go back, the new
// ones that had no old file go, and the old version starts whole.
TEST_F(UpdateDlgTest, AMoveThatFailsHalfWayPutsBackTheOldInstallation)
{
    CodePageScope codePage(936);
    // Two old files that the release replaces; their contents tell afterwards whether the old or
    // the new version is in place.
    ASSERT_TRUE(WriteBytes(folder_ + u"Rilomain"_s, "old client"));
    ASSERT_TRUE(WriteBytes(folder_ + u"Skins/Default/main.bmp"_s, "old picture"));
    // The last file moved finds a folder in its place.
    ASSERT_TRUE(QDir().mkpath(folder_ + u"conupdate.cfg"_s));
    ASSERT_TRUE(WriteSignedZip(Package(), release_));
    LogCapture log;
    const auto dialog = MakeDialog();

    dialog->RunButton->click();

    EXPECT_EQ(ReadBytes(folder_ + u"Rilomain"_s), "old client");
    EXPECT_EQ(ReadBytes(folder_ + u"Skins/Default/main.bmp"_s), "old picture");
    EXPECT_TRUE(QFileInfo(folder_ + u"conupdate.cfg"_s).isDir());
    EXPECT_EQ(InstalledFiles(), (QStringList { u"Rilomain"_s, u"Skins"_s, u"conupdate.cfg"_s }));
    // Hidden entries are asked for as well, so a working folder under a dot name would also fail
    // the comparison.
    EXPECT_EQ(QDir(folder_ + kDownloadFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        (QStringList { kPackageName, kPackageName + u".sig"_s }));
    EXPECT_EQ(reports_, QStringList { u"升级包未能安装，已启动原来的版本。"_s });
    EXPECT_TRUE(log.Contains(u"conupdate.cfg"_s)) << log.Lines().join(u'\n').toStdString();
    EXPECT_EQ(runner_.calls, ClientAndDownloaderStarts());
}

TEST_F(UpdateDlgTest, APackageGoneBeforeTheScanStartsTheClientAndSettlesTheDialog)
{
    // No package was written, so the constructor alone has to start the programs and settle the
    // dialog. A missing package is no failure and is not reported.
    const auto dialog = MakeDialog();
    EXPECT_TRUE(dialog->Settled());
    EXPECT_EQ(runner_.calls, ClientAndDownloaderStarts());
    EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(UpdateDlgTest, AnArchiveOfFoldersOnlyNeverMovesTheBar)
{
    // The only entry is a folder, which has no bytes to count. The package also lacks a version
    // file, which is accepted here because nothing is installed to compare it with.
    ASSERT_TRUE(WriteSignedZip(Package(), { { "pkg/", {}, DosDateTime(2024, 1, 1, 0, 0, 0), 0, true } }));
    const auto dialog = MakeDialog();
    EXPECT_EQ(dialog->BytesTotal(), 0u);
    // With a total of 0 no percentage can be worked out; -1 is the answer instead of a division by
    // zero.
    EXPECT_EQ(dialog->OnExtractProgress(100), -1);
    dialog->RunButton->click();
    EXPECT_EQ(dialog->Progress->Pos(), 0);
    // Having nothing to unpack still counts as success, so the package is deleted.
    EXPECT_FALSE(QFile::exists(Package()));
}

TEST(HoverButton, AStripOfFourFramesDrawsTheFrameOfTheButtonsState)
{
    EnsureGuiApplication();
    QTemporaryDir folder;
    const QColor frames[] = { Qt::red, Qt::green, Qt::blue, Qt::yellow };
    // Four frames of 75 pixels side by side make the 300 pixels; frame 2, for instance, covers x =
    // 150 to 224.
    QImage strip(300, 28, QImage::Format_RGB32);
    for (int frame = 0; frame < 4; ++frame) {
        for (int x = frame * 75; x < (frame + 1) * 75; ++x) {
            for (int y = 0; y < 28; ++y)
                strip.setPixelColor(x, y, frames[frame]);
        }
    }
    // PNG keeps colours without loss, so the pixels read back can be compared exactly.
    const QString file = folder.path() + u"/strip.png"_s;
    ASSERT_TRUE(strip.save(file));

    CHoverButton button;
    button.setGeometry(10, 20, 50, 14);
    // A failed load has to leave the button's geometry as it was.
    EXPECT_FALSE(button.LoadFrames(folder.path() + u"/missing.png"_s));
    EXPECT_EQ(button.size(), QSize(50, 14));
    ASSERT_TRUE(button.LoadFrames(file));
    // The position stays, while the size becomes that of one frame: 300 / 4 = 75 wide and 28 high.
    EXPECT_EQ(button.geometry(), QRect(10, 20, 75, 28));

    // Renders the button without showing it and reads the middle of the 75 x 28 area, away from
    // the frame edges.
    const auto shown = [&] { return button.grab().toImage().pixelColor(37, 14); };
    EXPECT_EQ(shown(), frames[0]);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.Hover());
    EXPECT_EQ(shown(), frames[2]);
    // The button is still hovered here, so frame 1 shows that being pressed wins over hovering
    // (frame 2).
    button.setDown(true);
    EXPECT_EQ(shown(), frames[1]);
    button.setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.Hover());
    EXPECT_EQ(shown(), frames[0]);
}

// The package's own version file is covered by its signature: over an installation of the same
// or a newer patch version (an old release offered again), nothing is installed, the package goes
// and the installed client starts; over an older one it installs.
TEST_F(UpdateDlgTest, APackageThatIsNotNewerThanTheInstallationIsNotInstalled)
{
    CodePageScope codePage(936);
    // The installed client and the downloader start.
    const auto Starts = [this] {
        return QList<QStringList> { { folder_ + u"Rilomain"_s, folder_ }, { folder_ + u"Velmora"_s } };
    };
    // The package carries patch version 8: an installed 8 or 9 refuses it, and only 7 lets it in.
    const struct {
        int installedPatch;
        bool installs;
    } cases[] = { { 8, false }, { 9, false }, { 7, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installedPatch);
        const QByteArray installed = "<upcontrol><patch version=\"" + QByteArray::number(c.installedPatch)
            + "\"/><rilo> 3 </rilo></upcontrol>";
        ASSERT_TRUE(WriteBytes(folder_ + u"conupdate.cfg"_s, installed));
        // Removed in each round so that the file's presence afterwards shows whether this very
        // round installed it.
        QFile::remove(folder_ + u"Rilomain"_s);
        runner_.calls.Clear();
        ASSERT_TRUE(WriteSignedZip(Package(), release_));
        const auto dialog = MakeDialog();
        // A refused package has already settled the dialog during construction, so there is
        // nothing to press.
        if (c.installs)
            dialog->RunButton->click();
        EXPECT_EQ(QFile::exists(folder_ + u"Rilomain"_s), c.installs);
        EXPECT_EQ(ReadBytes(folder_ + u"conupdate.cfg"_s), c.installs ? NotesDocument() : installed);
        EXPECT_FALSE(QFile::exists(Package()));
        EXPECT_EQ(runner_.calls.Of(u"Start"_s), Starts());
        EXPECT_TRUE(reports_.isEmpty());
    }

    // Over a versioned installation, a package without a version file is refused as well.
    ASSERT_TRUE(WriteBytes(folder_ + u"conupdate.cfg"_s, "<upcontrol><patch version=\"7\"/></upcontrol>"));
    // Entry 0 is the client program alone, so no version can be read from this package and it
    // cannot be shown to be newer than the installed 7.
    ASSERT_TRUE(WriteSignedZip(Package(), { release_[0] }));
    runner_.calls.Clear();
    const auto dialog = MakeDialog();
    EXPECT_FALSE(QFile::exists(Package()));
    EXPECT_EQ(runner_.calls.Of(u"Start"_s), Starts());
}
