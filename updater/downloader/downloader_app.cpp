/*
 * Reads the downloader's settings from the current user's part of the registry store and starts
 * the program's single instance. InitInstance first claims a name, then builds the dialog object
 * and lets it queue the update, so the caller has to run the event loop after a true result.
 */
#include "updater/downloader/downloader_app.h"

#include "updater/package_signature.h"

using namespace Qt::StringLiterals;

namespace rilo::updater {

TDownloaderSettings LoadDownloaderSettings(const QString& programFolder, const TRegistryStore& store)
{
    const auto text = [&](const QString& name, const QString& fallback = {}) {
        return store.ReadString(TRegistryRoot::CurrentUser, kDownloaderSettingsKey, name).value_or(fallback);
    };
    // A missing number reads as 0, which for ProxyType means a direct connection.
    const auto number = [&](const QString& name) {
        return store.ReadInteger(TRegistryRoot::CurrentUser, kDownloaderSettingsKey, name).value_or(0);
    };
    TDownloaderSettings settings;
    settings.ProgramFolder = programFolder;
    settings.BaseUrl = text(u"UpdateServer"_s, QStringLiteral(RILO_UPDATE_SERVER));
    settings.PublicKey = ReleasePublicKey();
    settings.ProxyType = number(u"ProxyType"_s);
    settings.ProxyHost = text(u"ProxyHost"_s);
    settings.ProxyPort = quint16(number(u"ProxyPort"_s));
    settings.ProxyUser = text(u"ProxyUser"_s);
    settings.ProxyPassword = text(u"ProxyPassword"_s);
    return settings;
}

CDownloaderApp::CDownloaderApp(TDownloaderSettings settings, TDownloaderServices services)
    : settings_(std::move(settings))
    , services_(std::move(services))
{
}

bool CDownloaderApp::InitInstance()
{
    bool existed = false;
    // Kept in a member so that the name is held while the procedure runs; declared before dialog_,
    // it is destroyed after it.
    instance_ = TNamedObject::Create(u"DownMutex"_s, &existed);
    if (existed) {
        instance_.Close();
        return false;
    }
    dialog_ = std::make_unique<CDownloaderDlg>(settings_, services_);
    return dialog_->OnInitDialog();
}

} // namespace rilo::updater
