/*
 * Updates an installation from a web server: OnInitDialog queues OnStartUpdate, which calls
 * RunUpdate unless a package already waits and then ends the event loop. RunUpdate compares
 * version numbers and passes newer files to DownloadSigned, which fetches into staging names,
 * verifies and renames. Each transfer runs on its own thread but is joined at once, so the members
 * that carry its target and outcome need no lock. Those members describe the latest transfer, and
 * have to be checked before the next one starts.
 */
#include "updater/downloader/downloader_dlg.h"

#include "platform/named_objects.h"
#include "platform/program_objects.h"
#include "platform/system_text.h"
#include "platform/window_messages.h"
#include "updater/package_signature.h"
#include "updater/update_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <system_error>
#include <thread>

using namespace Qt::StringLiterals;

namespace rilo::updater {

namespace {

const QString kLocalVersionFile = u"conupdate.cfg"_s;
const QString kServerVersionFile = u"conupdateup.cfg"_s;
constexpr quint32 WM_UPDATE_READY = 3024;

// Name of a partial download; RunUpdate deletes such leftovers before it fetches the file again.
QString TempOf(const QString& file)
{
    return file + u".down"_s;
}

// Replaces the target by the file, atomically; false when the rename fails.
bool RenameOver(const QString& file, const QString& target)
{
    // A rename works within one file system, which holds here because staging names lie in the
    // target's own folder.
    return std::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) == 0;
}

// A value of a desktop entry: backslashes and line breaks escaped.
QString DesktopValue(const QString& text)
{
    QString value;
    for (const QChar c : text) {
        if (c == u'\\')
            value += u"\\\\"_s;
        else if (c == u'\n')
            value += u"\\n"_s;
        else if (c == u'\r')
            value += u"\\r"_s;
        else if (c == u'\t')
            value += u"\\t"_s;
        else
            value += c;
    }
    return value;
}

// A program path as one quoted argument of an Exec line.
QString ExecArgument(const QString& path)
{
    // Inside the quotes a backslash goes before quote, backtick, dollar and backslash, and % is
    // doubled because Exec lines use it for field codes: 100% becomes 100%%.
    QString quoted = u"\""_s;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

} // namespace

const QString CDownloaderDlg::kLauncherFile = u"rilo"_s;

QString StagingFileOf(const QString& target)
{
    return target + u".new"_s;
}

QByteArray DesktopEntry(const QString& program, const QString& folder, const QString& name)
{
    // Exec is escaped twice, first as an argument and then as a value: /a$b becomes "/a\$b" and
    // then "/a\\$b". The three texts are filled in by one arg call, so a "%2" inside a name is not
    // taken for a placeholder.
    const QString entry
        = u"[Desktop Entry]\nType=Application\nName=%1\nComment=%1\nExec=%2\nPath=%3\nTerminal=false\n"_s.arg(
            DesktopValue(name), DesktopValue(ExecArgument(program)), DesktopValue(folder));
    return entry.toUtf8();
}

CDownloaderDlg::CDownloaderDlg(TDownloaderSettings settings, TDownloaderServices services, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , services_(std::move(services))
{
}

bool CDownloaderDlg::OnInitDialog()
{
    diskFull_ = false;
    // Queued, because ending an event loop that has not started yet would have no effect.
    QMetaObject::invokeMethod(this, &CDownloaderDlg::OnStartUpdate, Qt::QueuedConnection);
    return true;
}

int CDownloaderDlg::OnStartUpdate()
{
    if (!HasWaitingPackage())
        RunUpdate();
    // Reached after every early return of RunUpdate too, so the program ends with the same code
    // whether or not anything was updated.
    QCoreApplication::exit(kExitCode);
    return 0;
}

bool CDownloaderDlg::HasWaitingPackage() const
{
    // The qualifier picks the free function; without it the method would call itself.
    return updater::HasWaitingPackage(settings_.ProgramFolder);
}

void CDownloaderDlg::RunUpdate()
{
    const QString base = settings_.BaseUrl;
    int localLauncher = 0;
    ReadLocalVersions(localLauncher);
    // Copied now because reading the server's file overwrites patchVersion_. If no local file was
    // ever read it is still -2, so a server version of 0 already counts as newer.
    const int localPatch = patchVersion_;

    QDir().mkpath(File(kDownloadFolder));
    // Every run downloads from scratch.
    const QString package = PackagePath(settings_.ProgramFolder);
    for (const QString& file :
        { StagingFileOf(package), SignatureFileOf(StagingFileOf(package)), File(kServerVersionFile) })
        QFile::remove(TempOf(file));

    // False here means that the thread could not start. A failed transfer that leaves no file
    // shows up below, where ReadServerVersions returns false and leaves serverLauncher at 0, so
    // both update steps are skipped.
    if (!Download(base + u"/patch/conupdate.cfg"_s, File(kServerVersionFile)))
        return;
    if (diskFull_) {
        ShowDiskFullMessage();
        return;
    }
    int serverLauncher = 0;
    const bool serverRead = ReadServerVersions(serverLauncher);
    QFile::remove(File(kServerVersionFile));

    bool threadFailed = false;
    bool packageReady = false;
    // The version file is not signed: a version that is not newer may be an old release
    // announced again, and is never fetched. (The package's own version file, inside its signed
    // bytes, is checked again before it is installed.)
    if (serverRead && patchVersion_ > localPatch) {
        // A refused or failed package leaves packageReady false, but the launcher step below still
        // runs.
        packageReady
            = DownloadSigned(base + PackagePathFor(localPatch, patchVersion_), package, threadFailed, std::nullopt);
        if (threadFailed)
            return;
        if (diskFull_) {
            ShowDiskFullMessage();
            return;
        }
    }

    // 0 stands for an unknown version. An unreadable local file also gives 0, so any positive
    // server version then brings a new launcher.
    if (serverLauncher != 0 && serverLauncher > localLauncher) {
        if (!WaitForLauncherEnd())
            return;
        const QString launcher = File(kLauncherFile);
        for (const QString& file : { StagingFileOf(launcher), SignatureFileOf(StagingFileOf(launcher)) })
            QFile::remove(TempOf(file));
        // A launcher started meanwhile steps aside.
        TNamedObject replacing = TNamedObject::Create(kLauncherReplacedMutex);
        // The launcher's signature binds its version, which must be the one announced.
        const bool replaced = DownloadSigned(base + u"/patch/Rilo"_s, launcher, threadFailed, serverLauncher);
        if (threadFailed)
            return;
        CreateDesktopShortcut();
        // Recorded after a successful replacement alone: otherwise the next run would take the old
        // launcher for the new one and not fetch it again.
        if (replaced)
            WriteLauncherVersion(serverLauncher);
        // Given up before the disk message, so that the name is not held while the message is
        // shown.
        replacing.Close();
        if (diskFull_) {
            ShowDiskFullMessage();
            return;
        }
    }
    if (packageReady)
        NotifyClient();
}

bool CDownloaderDlg::WaitForLauncherEnd()
{
    // Waits before each probe, up to 90 times 1000 ms. The probe creates the launcher's name
    // itself and closes it at once, since its own handle would otherwise make the name exist at
    // the next attempt.
    for (int attempt = 0; attempt < kLauncherWaitAttempts; ++attempt) {
        if (services_.Sleep)
            services_.Sleep(1000);
        bool existed = false;
        TNamedObject probe = TNamedObject::Create(kLauncherAliveMutex, &existed);
        probe.Close();
        if (!existed)
            return true;
    }
    return false;
}

bool CDownloaderDlg::DownloadSigned(
    const QString& url, const QString& target, bool& threadFailed, std::optional<int> version)
{
    const QString staging = StagingFileOf(target);
    // The signature comes first, so that a file without one costs no large transfer.
    threadFailed = !Download(url + u".sig"_s, SignatureFileOf(staging));
    if (threadFailed || diskFull_)
        return false;
    if (lastResult_ != CHttpDownload::kDownloaded) {
        qWarning().noquote() << "Update: no signature could be fetched for" << url
                             << "- the file is not fetched";
        return false;
    }
    threadFailed = !Download(url, staging);
    if (threadFailed || diskFull_ || lastResult_ != CHttpDownload::kDownloaded) {
        // The file did not arrive, so its signature must not stay behind in staging.
        QFile::remove(SignatureFileOf(staging));
        return false;
    }
    // Checked under the staging name, before the execute permission and the renames, so the target
    // keeps its old content on refusal. When a version is given, a signature that binds none
    // differs from it and is refused as well.
    if (const TSignatureCheck check = VerifyFileSignature(staging, settings_.PublicKey); !check) {
        qWarning().noquote() << "Update: the download of" << url << "is refused:" << check.Reason;
        RemoveWithSignature(staging);
        return false;
    } else if (version && check.Version != version) {
        qWarning().noquote() << "Update: the download of" << url << "is refused: its signature binds"
                             << (check.Version ? u"version %1"_s.arg(*check.Version) : u"no version"_s)
                             << "where version" << *version << "was announced";
        RemoveWithSignature(staging);
        return false;
    }
    // The launcher is a program; the package only data for the launcher.
    if (target == File(kLauncherFile))
        QFile::setPermissions(
            staging, QFile::permissions(staging) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    // The signature is in place before the file it belongs to.
    if (!RenameOver(SignatureFileOf(staging), SignatureFileOf(target)) || !RenameOver(staging, target)) {
        qWarning().noquote() << "Update: the download of" << url << "cannot take the place of" << target;
        RemoveWithSignature(staging);
        return false;
    }
    return true;
}

bool CDownloaderDlg::Download(const QString& url, const QString& path)
{
    SetDownloadTarget(url, path);
    try {
        // The constructor throws when no thread can be started. Otherwise the caller blocks in
        // join, and a true result says that the thread ran, not that the file arrived: that is in
        // lastResult_ and diskFull_.
        std::thread thread(&CDownloaderDlg::DownloadThreadProc, this);
        thread.join();
    } catch (const std::system_error& error) {
        qWarning("Update: the download thread cannot start: %s", error.what());
        return false;
    }
    return true;
}

void CDownloaderDlg::SetDownloadTarget(const QString& url, const QString& path)
{
    url_ = url;
    path_ = path;
}

void CDownloaderDlg::DownloadThreadProc()
{
    CHttpDownload engine;
    engine.ProxyType = settings_.ProxyType;
    engine.ProxyHost = settings_.ProxyHost;
    engine.ProxyPort = settings_.ProxyPort;
    engine.ProxyAuth = !settings_.ProxyUser.isEmpty();
    engine.ProxyUser = settings_.ProxyUser;
    engine.ProxyPassword = settings_.ProxyPassword;
    // Assigned only when set, so that an empty service does not overwrite the engine's own query.
    if (services_.FreeSpace)
        engine.FreeSpace = services_.FreeSpace;
    if (engine.StartDownload(url_, path_)) {
        engine.ResumeWorker();
        // The outcome is read after the worker has ended; diskFull_ is set anew by every transfer.
        engine.WaitWorker();
    }
    diskFull_ = engine.DiskShortage();
    lastResult_ = engine.Result();
}

bool CDownloaderDlg::ReadLocalVersions(int& launcherVersion)
{
    return ReadVersions(File(kLocalVersionFile), launcherVersion);
}

bool CDownloaderDlg::ReadServerVersions(int& launcherVersion)
{
    return ReadVersions(File(kServerVersionFile), launcherVersion);
}

bool CDownloaderDlg::ReadVersions(const QString& file, int& launcherVersion)
{
    // Zeroed first, so a failure reports launcher 0; patchVersion_ changes on success alone and
    // otherwise keeps the number read before.
    launcherVersion = 0;
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const std::optional<TVersions> versions = ParseVersions(source.readAll());
    if (!versions)
        return false;
    patchVersion_ = versions->Patch;
    launcherVersion = versions->Launcher;
    return true;
}

bool CDownloaderDlg::WriteLauncherVersion(int version)
{
    QFile source(File(kLocalVersionFile));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const std::optional<QByteArray> document = WithLauncherVersion(source.readAll(), version);
    source.close();
    if (!document)
        return false;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a short write
    // leaves the old version file whole.
    QSaveFile target(File(kLocalVersionFile));
    return target.open(QIODevice::WriteOnly) && target.write(*document) == document->size()
        && target.commit();
}

void CDownloaderDlg::ShowDiskFullMessage()
{
    QString text;
    // The code page selects English, simplified or traditional Chinese; with others the text stays
    // empty and the caption alone is passed.
    switch (SystemCodePage()) {
    case 437:
        text = u"There is no enough space on the disk to use."_s;
        break;
    case 936:
        text = u"磁盘空间不足"_s;
        break;
    case 950:
        text = u"磁碟空間不足"_s;
        break;
    default:
        break;
    }
    if (services_.ShowMessage)
        services_.ShowMessage(u"Rilo auto update"_s, text);
}

void CDownloaderDlg::NotifyClient()
{
    // Without a client window nothing is posted, and the package stays where it was stored.
    if (const std::optional<TWindowHandle> window = FindWindow(kClientWindowClass))
        PostMessage(*window, TWindowMessage { WM_UPDATE_READY, 0, 0, {} });
}

void CDownloaderDlg::CreateDesktopShortcut()
{
    const QString desktop = settings_.DesktopFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
        : settings_.DesktopFolder;
    // A missing desktop folder is not created; the update goes on without a shortcut.
    if (desktop.isEmpty() || !QDir(desktop).exists())
        return;
    QSaveFile link(desktop + u"/rilo.desktop"_s);
    const QByteArray entry
        = DesktopEntry(File(kLauncherFile), QDir::cleanPath(settings_.ProgramFolder), u"Rilo"_s);
    // The owner's execute bit is set because some desktops refuse to start an entry without it.
    if (link.open(QIODevice::WriteOnly) && link.write(entry) == entry.size() && link.commit())
        QFile::setPermissions(link.fileName(), QFile::permissions(link.fileName()) | QFile::ExeOwner);
}

} // namespace rilo::updater
