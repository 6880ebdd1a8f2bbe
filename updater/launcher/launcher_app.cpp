#include "updater/launcher/launcher_app.h"

#include "platform/window_messages.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo::updater {

namespace {

// An entry of the folder whose name is exactly the name (whatever the file system makes of
// letter case), and whether it is a folder.
bool HasEntry(const QString& folder, const QString& name, bool isFolder)
{
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    return names.contains(name, Qt::CaseSensitive) && QFileInfo(folder + name).isDir() == isFolder;
}

} // namespace

CLauncherApp::CLauncherApp(const QString& programFolder, IProgramRunner& runner)
    : programFolder_(programFolder)
    , runner_(runner)
{
}

bool CLauncherApp::InitInstance()
{
    bool existed = false;
    pathMutex_ = TNamedObject::Create(kPathMutex, &existed);
    if (existed) {
        pathMutex_.Close();
        return false;
    }
    aliveMutex_ = TNamedObject::Create(kLauncherAliveMutex);
    replacedMutex_ = TNamedObject::Create(kLauncherReplacedMutex, &existed);
    if (existed)
        return false;

    clientEvent_ = TNamedObject::Open(kClientEvent);
    if (clientEvent_.IsOpen()) {
        ActivateRunningClient();
        return false;
    }
    // The client opens its own handle while the launcher still holds this one, and keeps the
    // object alive after the launcher has gone.
    clientEvent_ = TNamedObject::Create(kClientEvent);

    if (!HasUpdatePackage()) {
        StartClientAndDownloader();
        return false;
    }
    // The update dialog decides what a waiting package does; without it the package stays for
    // a later start and nothing is started, as when the user leaves the dialog.
    pathMutex_.Close();
    return false;
}

bool CLauncherApp::HasUpdatePackage() const
{
    const QString download = u"Download"_s;
    return HasEntry(programFolder_, download, true)
        && HasEntry(programFolder_ + download + u'/', u"update.rilo"_s, false);
}

void CLauncherApp::StartClientAndDownloader()
{
    std::optional<qint64> client;
    for (int attempt = 0; attempt < kClientStartTries && !client; ++attempt)
        client = runner_.Start(programFolder_ + kClientProgram);
    if (client)
        runner_.WaitForExit(*client, kClientWaitMs);
    runner_.Start(programFolder_ + kDownloaderProgram);
}

void CLauncherApp::ActivateRunningClient()
{
    if (const std::optional<TWindowHandle> window = FindWindow(kClientWindowClass))
        PostMessage(*window, TWindowMessage { WM_CLIENT_SHOW, 0, 0, {} });
}

} // namespace rilo::updater
