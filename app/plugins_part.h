#pragma once

// The plug-in subsystem in the running client: the roster snapshot for other programs, and
// the plug-in controller with the plug-ins it loads at start-up (right before the login) and
// unloads when the main window closes. Both live as long as the contact list.

#include "plugins/roster_snapshot.h"
#include "plugins/vexa_controller.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace rilo {

class TChatPlugins;
class TClientSession;
class TJabberSession;
class TMainWindowServices;
class TProgramMainWindow;
class TResponders;
struct TSessionContext;

// What the controller reaches in the main window and the contact list; any may be none.
struct TPluginsPartLinks {
    std::function<QMenu*()> MainMenu;
    std::function<QMenu*()> ContactMenu;
    std::function<void()> PostLogin;
    std::function<void()> ShowOptions;
    std::function<void(const QString& jid)> ShowBrowseWindow;
    std::function<void()> ShowDebugForm;
    std::function<void(QWidget* owner, const QString& text, int imageIndex)> ShowToast;
    std::function<void(quint32 message)> TrackWindowsMsg;
    std::function<void(QWidget* window)> ShowDockable;
    std::function<void(const QString& jid, const QString& resource, const QString& nickname)> OpenChatWindow;
    std::function<QString()> ActiveContact;
    std::function<QString()> ActiveGroup;
    std::function<QStringList(bool onlineOnly)> SelectedContacts;
    std::function<TResponders*()> Responders;
    std::function<bool(const QString& caption, const QString& text)> AskYesNo;
};

class TPluginsPart {
public:
    // Plug-ins are looked for in the program folder's "Plugins".
    TPluginsPart(TJabberSession& session, const QString& programFolder, TPluginsPartLinks links = {});
    ~TPluginsPart();
    TPluginsPart(const TPluginsPart&) = delete;
    TPluginsPart& operator=(const TPluginsPart&) = delete;

    // The contact list rewrites the snapshot through it after refreshing an expanded group.
    TRosterSnapshotPublisher& Snapshot() { return snapshot_; }
    TVexaController& Controller() { return *controller_; }

    void LoadPlugins();
    // While the session lives (the main window's close does it before the session stops); the
    // controller lets go of the session then. The part's end unloads what is left without it.
    void UnloadPlugins();

    // The chat windows' plug-in calls, for the whole run (windows keep the pointer); they reach
    // the controller while a part lives.
    static TChatPlugins* ChatPlugins();

private:
    class THost;

    // The part may outlive the session; the context does not.
    TSessionContext& context_;
    TRosterSnapshotPublisher snapshot_;
    std::unique_ptr<THost> host_;
    TAutomationLinkPtr link_;
    TVexaController* controller_ = nullptr;
};

// The links of the program's main window and its contact list.
TPluginsPartLinks MakePluginsPartLinks(
    TProgramMainWindow& window, TClientSession& client, TMainWindowServices& services);

} // namespace rilo
