#include "updater/launcher/launcher_app.h"

#include "platform/window_messages.h"
#include "updater/launcher/update_dlg.h"
#include "updater/update_files.h"

using namespace Qt::StringLiterals;

namespace rilo::updater {

CLauncherApp::CLauncherApp(const QString& programFolder, IProgramRunner& runner, const QByteArray& publicKey,
    std::function<void(const QString&)> failureReport)
    : programFolder_(programFolder)
    , runner_(runner)
    , publicKey_(publicKey)
    , report_(std::move(failureReport))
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

    // A launcher that ended while it installed a package left the files half old, half new:
    // the old ones go back before anything starts.
    RepairInterruptedInstall(programFolder_);

    if (!HasUpdatePackage()) {
        StartClientAndDownloader();
        return false;
    }
    // RUN installs the package and starts the programs from the dialog; EXIT starts nothing.
    CUpdateDlg(programFolder_, runner_, publicKey_, report_).DoModal();
    pathMutex_.Close();
    return false;
}

bool CLauncherApp::HasUpdatePackage() const
{
    return HasWaitingPackage(programFolder_);
}

void CLauncherApp::StartClientAndDownloader()
{
    updater::StartClientAndDownloader(runner_, programFolder_, {});
}

void CLauncherApp::ActivateRunningClient()
{
    if (const std::optional<TWindowHandle> window = FindWindow(kClientWindowClass))
        PostMessage(*window, TWindowMessage { WM_CLIENT_SHOW, 0, 0, {} });
}

} // namespace rilo::updater
