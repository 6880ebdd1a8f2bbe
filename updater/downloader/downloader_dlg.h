#pragma once

#include "updater/version_file.h"
#include "updater/http_download.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace rilo::updater {

// Where the downloader works and what it trusts.
struct TDownloaderSettings {
    // The folder of the installation, ending with "/".
    QString ProgramFolder;
    // The update web server: "http://" and a host (and port).
    QString BaseUrl;
    // Downloaded packages and launchers must be signed for this key.
    QByteArray PublicKey;
    // Direct, or a proxy (a TProxyType value with its host, port and credentials).
    int ProxyType = 0;
    QString ProxyHost;
    quint16 ProxyPort = 0;
    QString ProxyUser;
    QString ProxyPassword;
    // The folder the desktop shortcut goes into; empty: the user's desktop.
    QString DesktopFolder;
};

// What the downloader does outside itself; tests record it and never wait.
struct TDownloaderServices {
    // The message box of a full disk (caption, text).
    std::function<void(const QString& caption, const QString& text)> ShowMessage;
    // Pauses the GUI thread while the launcher is awaited.
    std::function<void(int ms)> Sleep;
    // The free bytes for a download's folder; empty: the file system's answer.
    TFreeSpaceQuery FreeSpace;
};

// The downloader's update procedure: compares the installation's version file with the
// server's, fetches a newer package into "Download" and a newer launcher, makes the desktop
// shortcut and tells a running client that a package is ready. A package or launcher whose
// signature does not verify is never kept: it is deleted and the reason logged.
class CDownloaderDlg : public QObject {
public:
    CDownloaderDlg(TDownloaderSettings settings, TDownloaderServices services, QObject* parent = nullptr);

    // Queues OnStartUpdate.
    bool OnInitDialog();
    // Runs the procedure unless a package already waits, then ends the event loop with 18.
    int OnStartUpdate();

    void RunUpdate();
    bool ReadLocalVersions(int& launcherVersion);
    bool ReadServerVersions(int& launcherVersion);
    bool WriteLauncherVersion(int version);
    void ShowDiskFullMessage();
    void NotifyClient();
    void CreateDesktopShortcut();
    bool HasWaitingPackage() const;
    void SetDownloadTarget(const QString& url, const QString& path);

    int PatchVersion() const { return patchVersion_; }
    bool DiskFull() const { return diskFull_; }
    int LastResult() const { return lastResult_; }

    // The launcher's file in the program folder, and how long it is awaited (seconds).
    static const QString kLauncherFile;
    static constexpr int kLauncherWaitAttempts = 90;
    static constexpr int kExitCode = 18;

private:
    // One download on a thread of its own, waited for; false when the thread cannot start.
    bool Download(const QString& url, const QString& path);
    void DownloadThreadProc();
    // Downloads a file and its signature into staging and moves both to the target when the
    // signature verifies; true when a new verified file is in place. False also when the
    // thread could not start (threadFailed) or the disk is full. With a version, the signature
    // must bind exactly that version.
    bool DownloadSigned(const QString& url, const QString& target, bool& threadFailed, std::optional<int> version);
    bool ReadVersions(const QString& file, int& launcherVersion);
    bool WaitForLauncherEnd();
    QString File(const QString& name) const { return settings_.ProgramFolder + name; }

    TDownloaderSettings settings_;
    TDownloaderServices services_;
    int patchVersion_ = -2;
    bool diskFull_ = false;
    int lastResult_ = CHttpDownload::kFailed;
    QString url_;
    QString path_;
};

// The staging name a signed download goes to before it is verified.
QString StagingFileOf(const QString& target);

// The text of an XDG desktop entry that starts the program in its folder.
QByteArray DesktopEntry(const QString& program, const QString& folder, const QString& name);

} // namespace rilo::updater
