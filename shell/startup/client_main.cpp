#include "shell/startup/client_main.h"

#include "core/session_context.h"
#include "platform/system_text.h"
#include "shell/startup/client_session.h"
#include "shell/startup/form_language.h"
#include "text/language_strings.h"
#include "ui/client_services.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QtDebug>

#include <algorithm>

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

// Whether a window shown by the start-up is still on its way to the screen.
bool WindowBeingDrawn()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
        [](const QWindow* window) { return window->isVisible() && !window->isExposed(); });
}

// Registers the call-agent control and the cipher library, and has the windows set up the
// phone-call panel (the program's makes it at the first call), once the windows of the start-up
// are drawn: the registrations load both libraries, which the first window does not need.
void CreateVoipPanelAfterShow(QObject* timers, TClientSession& client, TClientWindows& windows, int attempt = 0)
{
    // A window that is never drawn (no window manager maps it) holds the panel back a while only.
    constexpr int kPollMs = 20;
    constexpr int kMostPolls = 100;
    if (attempt < kMostPolls && WindowBeingDrawn()) {
        QTimer::singleShot(kPollMs, timers,
            [timers, &client, &windows, attempt] { CreateVoipPanelAfterShow(timers, client, windows, attempt + 1); });
        return;
    }
    client.RegisterCipherLibrary();
    CreateVoipPanel(client, windows, client.Registrar());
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
    // Qt's own dialogs (fonts, files, questions) speak it too, unless the preference "locale"
    // chooses another language.
    UseDialogLanguage(SystemCodePage());

    if (!client.StartClientSession()) {
        client.StopClientSession();
        return 0;
    }
    windows.CreateMainWindow();
    windows.CreateLoginingPanel();
    windows.CreateRosterWindow();
    windows.CreateEmoticons();
    windows.StartAfterShow();
    windows.DockToMainWindow();
    windows.ShowRosterWindow();
    windows.ShowMainWindow();
    // The panel's timers go when the loop has ended.
    QObject timers;
    QTimer::singleShot(0, &timers, [&timers, &client, &windows] { CreateVoipPanelAfterShow(&timers, client, windows); });
    return runLoop ? runLoop() : 0;
}

} // namespace rilo
