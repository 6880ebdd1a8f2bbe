#pragma once

#include "core/jabber_id.h"
#include "platform/named_objects.h"
#include "shell/startup/client_command_line.h"
#include "shell/startup/start_params.h"
#include "shell/startup/startup_descriptor.h"
#include "shell/startup/update_timer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace rilo {

class TClientObject;
class TClientObjectFactory;
class TJabberProfile;
class TJabberSession;
class TResponders;
class TStandardAuth;
class TStartupUi;
struct TSessionContext;
class TXMLTag;

// The names by which the client and its launcher find each other.
inline const QString kClientMutex = QStringLiteral("RILOClientMutex");
inline const QString kVexaMessage = QStringLiteral("Vexa_MESSAGE");
inline constexpr int kUdpControllerPort = 5224;

// Registers a library by its absolute path (RegisterLibrary); throws when it cannot.
using TLibraryRegistrar = std::function<void(const QString& absolutePath)>;

// What the program installs for the start-up beside the session context.
struct TClientServices {
    TStartupUi* StartupUi = nullptr;
    // nullptr: nothing of the later subsystems is created.
    TClientObjectFactory* Objects = nullptr;
    // Empty: RegisterLibrary.
    TLibraryRegistrar Register;
    // Starts the update downloader; empty: detached.
    TProgramStarter StartProgram;
};

// The client's start-up and shut-down with every object they own: one per program run (tests
// make their own). The session context's user interface shows the toasts.
class TClientSession {
public:
    // params[0] is the program path.
    TClientSession(TSessionContext& context, const QStringList& params, TClientServices services);
    // Shuts down what is still running and does the final clean-up.
    ~TClientSession();
    TClientSession(const TClientSession&) = delete;
    TClientSession& operator=(const TClientSession&) = delete;

    // Whether the launcher runs: the named object "pathMutex" exists.
    static bool LauncherRunning();
    // Opens "CLIENTRilo" when it exists and holds it; CloseLauncherEvent lets go of it.
    void OpenLauncherEvent();
    void CloseLauncherEvent();
    bool LauncherEventOpen() const { return launcherEvent_.IsOpen(); }

    // The start-up sequence; true when the windows may be created. A bare command-line
    // parameter throws ESilentAbort, a parser error EGetOpt.
    bool StartClientSession();
    // Registers the cipher library the start-up found; fire and forget: a failure surfaces when
    // the cipher is first used. Called once the first window is drawn, before the phone-call
    // panel (the cipher's only user) is made: loading the library brings the cipher code, which
    // the first window does not need.
    void RegisterCipherLibrary();
    // The shut-down sequence; it tolerates objects that were never created.
    void StopClientSession();
    // The final clean-up of the program: the queued actions, the start-up parameters, the
    // launcher event, the text filter and the configuration library.
    void FinalCleanUp();

    // The command line as text, the password masked.
    QString GetCommandLineText() const;

    TStartupActions& StartupActions() { return actions_; }
    TQeStartParams* StartParams() const { return startParams_.get(); }
    TJabberSession* Session() const { return session_.get(); }
    TResponders* Responders() const { return responders_.get(); }
    TUpdate* UpdateTimer() const { return updateTimer_.get(); }
    bool ClientMutexOpen() const { return clientMutex_.IsOpen(); }
    const TClientCommandLine& CommandLine() const { return commandLine_; }
    TSessionContext& Context() const { return context_; }
    const TLibraryRegistrar& Registrar() const { return services_.Register; }

private:
    void ShowErrorBox(const QString& text);
    void ShowToast(const QString& text);
    bool CheckLibraries();
    // Whether another client runs; it is then asked to show itself.
    bool AnotherClientRuns();
    void CreateControllers();
    void ApplyPreferences();
    // The profile index to activate, from the descriptor's connect element, the command line
    // or the preferences.
    int ChooseProfile(TXMLTag* connect, const TJabberID& descriptorJid);
    void ApplyConnectElement(TJabberProfile& profile, TXMLTag& connect);

    TSessionContext& context_;
    QStringList params_;
    TClientServices services_;
    TClientCommandLine commandLine_;
    TStartupActions actions_;
    TNamedObject launcherEvent_;
    std::unique_ptr<TQeStartParams> startParams_;
    std::unique_ptr<TJabberSession> session_;
    TStandardAuth* auth_ = nullptr; // owned by the session
    std::unique_ptr<TClientObject> udpController_;
    TNamedObject clientMutex_;
    std::unique_ptr<TClientObject> fileServer_;
    std::unique_ptr<TClientObject> guiFactory_;
    std::unique_ptr<TClientObject> notifyController_;
    std::unique_ptr<TClientObject> subController_;
    std::unique_ptr<TResponders> responders_;
    std::unique_ptr<TUpdate> updateTimer_;
    std::unique_ptr<TClientObject> vexaController_;
    std::unique_ptr<TClientObject> vexaRoster_;
    std::unique_ptr<TClientObject> vexaPPDB_;
};

} // namespace rilo
