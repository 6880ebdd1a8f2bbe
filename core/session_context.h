#pragma once

#include "core/config_binding.h"
#include "core/jabber_profile.h"
#include "core/pref_controller_defaults.h"
#include "core/session_services.h"
#include "core/timer.h"
#include "core/xml_socket_stream.h"
#include "core/xml_stream.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace rilo {

class TJabberSession;
class TRegistryStore;
// The telephony library's registry of reports and its call-record report.
class TReportController;
class TReport_VOIP;

// What the session needs of the user interface.
class TSessionUi {
public:
    virtual ~TSessionUi() = default;
    // The standard short toast.
    virtual void ShowRiser(const QString& text) = 0;
    // 0 message, 1 system, 2 called, 3 hang-up.
    virtual void PlayNotifySound(int kind) = 0;
};

// The call-report controller the session creates and frees last. The telephony library
// implements it; the core only holds it and hands it to the subsystems that report calls.
class TSessionReportController {
public:
    virtual ~TSessionReportController() = default;
    // Creates the "voip" call-record report with the keep-days and adds it to the controller,
    // which owns it from then on.
    virtual void AddReport_VOIP(int keepDays) = 0;
    // The registry of reports, on which a call's record builder posts its records; nullptr
    // for a controller that keeps none.
    virtual TReportController* Controller() { return nullptr; }
    // The "voip" report; nullptr before AddReport_VOIP (or without a registry).
    virtual TReport_VOIP* Report_VOIP() { return nullptr; }
};

// Makes the report controller; installed by the program.
class TReportControllerFactory {
public:
    virtual ~TReportControllerFactory() = default;
    // dataFolder: where the reports keep what they could not send (empty: nowhere).
    virtual std::unique_ptr<TSessionReportController> CreateReportController(const QString& dataFolder) = 0;
};

// Makes the stream of a connection type (0 socket, 1 HTTP polling) with the root name.
using TStreamFactory = std::function<std::unique_ptr<TXMLStream>(int connectionType, const QString& rootName)>;

// The process-wide state around the session. The program creates one; tests create their own,
// so that two sessions can run side by side.
struct TSessionContext {
    // An empty folder means the folder of the running executable.
    explicit TSessionContext(const QString& programFolder = QString())
        : PrefEnvironment(programFolder)
        , Config(PrefEnvironment.ProgramFolder())
    {
    }

    // Moves the program folder (tests): the preferences' environment and the configuration
    // binding follow it.
    void SetProgramFolder(const QString& folder)
    {
        PrefEnvironment.SetProgramFolder(folder);
        Config.SetProgramFolder(PrefEnvironment.ProgramFolder());
    }

    // The program folder, the language strings, the screen and the defaults documents.
    TPrefEnvironment PrefEnvironment;
    // The configuration library: account groups, IMS hosts (GetImsDomain), web addresses and
    // the SIP tunnel host.
    TConfigBinding Config;
    // The one session every component reaches; set by the session while it lives.
    TJabberSession* ActiveSession = nullptr;
    // True while the active profile uses a proxy; read by the socket stream's reader thread.
    std::atomic<bool> ProxyInUse{false};
    TRecentCallSettings RecentCall;
    // nullptr: the user's registry store.
    TRegistryStore* Registry = nullptr;
    TSessionUi* Ui = nullptr;
    // nullptr: the session keeps no call records.
    TReportControllerFactory* Reports = nullptr;
    // Empty: Qt timers.
    TTimerSource Timers;
    // Empty: the socket and HTTP-polling streams.
    TStreamFactory Streams;
    // Settings of socket streams (ProxyInUse is filled from this context when empty).
    TSocketStreamSettings SocketSettings;
    // The subsystems built on the core; nullptr: the calls do nothing.
    TContactServices* Contacts = nullptr;
    TConversationServices* Conversations = nullptr;
    TPluginServices* Plugins = nullptr;
    TMediaServices* Media = nullptr;
    TShellServices* Shell = nullptr;
};

} // namespace rilo
