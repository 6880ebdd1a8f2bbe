#include "shell/startup/client_main.h"

#include "core/session_context.h"
#include "shell/startup/client_session.h"
#include "text/language_strings.h"
#include "ui/client_services.h"

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The phone-call panel needs its control registered; without either the client runs on
// without the panel and says so.
void CreateVoipPanel(TClientSession& client, TClientWindows& windows, const TLibraryRegistrar& registrar)
{
    try {
        const QString control
            = client.Context().PrefEnvironment.ProgramFolder() + QString::fromUtf8(kCallAgentControl);
        registrar(control);
        windows.CreateVoipPanel();
    } catch (const std::exception& error) {
        qWarning("the phone-call panel is not available: %s", error.what());
        windows.ShowRiserAction(LangStr("VOIP", "1528_msg"), QString(), u"AudioInfo"_s);
    }
}

} // namespace

int RunClientMain(TClientSession& client, TClientWindows& windows, const std::function<int()>& runLoop)
{
    if (!TClientSession::LauncherRunning())
        return 0;
    client.OpenLauncherEvent();
    LoadLanguageStrings(client.Context().PrefEnvironment);
    // What the core and the subsystems read through the preferences environment comes from
    // the same string table.
    client.Context().PrefEnvironment.SetLangStr(
        [](const char* section, const char* key) { return LangStr(section, key); });

    if (!client.StartClientSession()) {
        client.StopClientSession();
        return 0;
    }
    windows.CreateMainWindow();
    windows.CreateLoginingPanel();
    CreateVoipPanel(client, windows, client.Registrar());
    windows.CreateRosterWindow();
    windows.CreateEmoticons();
    windows.StartAfterShow();
    windows.DockToMainWindow();
    windows.ShowRosterWindow();
    windows.ShowMainWindow();
    return runLoop ? runLoop() : 0;
}

} // namespace rilo
