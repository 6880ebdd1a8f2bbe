#pragma once

#include "platform/named_objects.h"
#include "platform/registry_store.h"
#include "updater/downloader/downloader_dlg.h"

#include <memory>

namespace rilo::updater {

// The registry key of the downloader's settings: "UpdateServer" (the server's base address,
// default the built-in one), "ProxyType" (0 direct, 3 SOCKS 4, 4 SOCKS 4a, 5 SOCKS 5, 1 HTTP),
// "ProxyHost", "ProxyPort", "ProxyUser", "ProxyPassword".
inline const QString kDownloaderSettingsKey = QStringLiteral("Software\\Rilo\\Velmora");

// The settings of the installation in the program folder (ending with "/"), from the store.
TDownloaderSettings LoadDownloaderSettings(const QString& programFolder, const TRegistryStore& store);

// The downloader program: one instance at a time ("DownMutex"), a hidden procedure, exit 18.
class CDownloaderApp {
public:
    CDownloaderApp(TDownloaderSettings settings, TDownloaderServices services);

    // False when another downloader runs (the program then ends); else the procedure is queued
    // and the event loop is to run.
    bool InitInstance();
    CDownloaderDlg* Dialog() const { return dialog_.get(); }

private:
    TDownloaderSettings settings_;
    TDownloaderServices services_;
    TNamedObject instance_;
    std::unique_ptr<CDownloaderDlg> dialog_;
};

} // namespace rilo::updater
