#pragma once

// The plug-in controller: the one automation object (IVEXAController) handed to every
// plug-in, through which it reads and drives the session, registers packet paths, adds menu
// items, offers discovery entries and presence extensions, and may take over authentication.
// The loaded plug-ins and the path proxies are its lists.

#include "core/jabber_session_auth.h"
#include "core/life_token.h"
#include "core/listener_handle.h"
#include "plugins/automation.h"
#include "plugins/vexa_roster.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace rilo {

class TJabberSession;
class TResponders;
class TVexaChatObject;
class TXMLTag;

// What the controller reaches in the windows of the program; the program installs it, tests
// install a recording one. Every operation may do nothing.
class TVexaHost {
public:
    virtual ~TVexaHost() = default;
    // The controller watches it and lets go of the host when it goes.
    TLifeToken::TWatch Life() const { return life_.Watch(); }
    // The menus plug-in items go into: the main window's tools menu and the contact list's
    // pop-up menu for a contact row; nullptr: none.
    virtual QMenu* MainMenu() = 0;
    virtual QMenu* ContactMenu() = 0;
    // Posts the login message (6297) to the main window.
    virtual void PostLogin() = 0;
    virtual void ShowOptions() = 0;
    virtual void ShowBrowseWindow(const QString& jid) = 0;
    virtual void ShowDebugForm() = 0;
    // A short toast over the window (nullptr: the main window) with the image.
    virtual void ShowToast(QWidget* owner, const QString& text, int imageIndex) = 0;
    virtual void TrackWindowsMsg(quint32 message) = 0;
    // A dockable window holding the given one, shown.
    virtual void ShowDockable(QWidget* window) = 0;
    virtual void OpenChatWindow(const QString& jid, const QString& resource, const QString& nickname) = 0;
    // The contact list's current contact (full JID), current group and selected contacts.
    virtual QString ActiveContact() = 0;
    virtual QString ActiveGroup() = 0;
    virtual QStringList SelectedContacts(bool onlineOnly) = 0;
    // The responders of the session; nullptr: none yet.
    virtual TResponders* Responders() = 0;
    // Yes/No question with the question icon; true for Yes.
    virtual bool AskYesNo(const QString& caption, const QString& text) = 0;

private:
    TLifeToken life_;
};

// The authenticator a plug-in installs: the session's four operations go to the plug-in.
class TQePluginAuth : public TJabberAuth {
public:
    explicit TQePluginAuth(IVEXAAuth* auth);

    void StartAuthentication() override;
    void CancelAuthentication() override;
    bool StartRegistration() override;
    void CancelRegistration() override;

private:
    TComPtr<IVEXAAuth> auth_;
};

// A packet path or event a plug-in listens on.
class TPluginProxy {
public:
    // name: the plug-in's, for the report of its failures.
    TPluginProxy(TJabberSession& session, const QString& xpath, IVEXAPlugin* plugin, QString name);

    void Callback(const QString& event, TXMLTag* tag);
    const QString& XPath() const { return xpath_; }
    int CallbackId() const { return listener_.Id(); }

private:
    QString xpath_;
    TComPtr<IVEXAPlugin> plugin_;
    QString name_;
    TListenerHandle listener_;
};

class TVexaController : public TAutomationObject<IVEXAController> {
public:
    // The plug-in folder: the program folder's "Plugins". The host goes into the link, from
    // which the program may take it again (as it does the session) before the windows go; the
    // controller lets go of it by itself when the host goes.
    TVexaController(TAutomationLinkPtr link, TVexaHost& host, QString pluginFolder);

    // ---- host operations ----
    // Loads the selected plug-ins (asking whether to drop one that fails) and the ones found
    // in the plug-in folder.
    void LoadPlugins();
    bool LoadPlugin(const QString& progId);
    // The ProgIDs of the plug-in folder's libraries (each registered on the way).
    QStringList ScanPluginLibraries();
    void ScanPluginLibrary(const QString& path, QStringList& list);
    // Frees the proxies, then shuts the plug-ins down from the last.
    void UnloadPlugins();
    void NotifyNewChat(const QString& jid, TVexaChatObject* chat);
    void PluginMenuClick(QAction* item);
    void ContactMenuClick(QAction* item);
    // Drops everything the controller holds on the session (before the session goes).
    void Detach();

    const QString& PluginFolder() const { return pluginFolder_; }
    QStringList LoadedPlugins() const;
    int ProxyCount() const { return static_cast<int>(proxies_.size()); }
    QAction* MainMenuItem(const QString& id) const;
    QAction* ContactMenuItem(const QString& id) const;
    // The message-menu entries: ID and caption.
    const std::vector<std::pair<QString, QString>>& MessageMenus() const { return messageMenus_; }

    // ---- IVEXAController ----
    TResult get_Connected(VexaBool* Value) override;
    TResult get_Username(VexaText* Value) override;
    TResult get_Server(VexaText* Value) override;
    TResult RegisterCallback(const VexaText& xpath, IVEXAPlugin* callback, int32_t* ID) override;
    TResult UnRegisterCallback(int32_t ID) override;
    TResult Send(const VexaText& xml) override;
    TResult isRosterJID(const VexaText& jid, VexaBool* Value) override;
    TResult isSubscribed(const VexaText& jid, VexaBool* Value) override;
    TResult ChangePresence(const VexaText& Show, const VexaText& Status, int32_t Priority) override;
    TResult StartChat(const VexaText& jid, const VexaText& resource, const VexaText& nickname) override;
    TResult GetProfile(const VexaText& jid) override;
    TResult CreateDockableWindow(int32_t HWND, const VexaText& Caption) override;
    TResult addPluginMenu(const VexaText& Caption, VexaText* ID) override;
    TResult removePluginMenu(const VexaText& ID) override;
    TResult getAgentList(const VexaText& Server) override;
    TResult getAgentService(const VexaText& Server, const VexaText& Service, VexaText* JabberID) override;
    TResult generateID(VexaText* ID) override;
    TResult isBlocked(const VexaText& JabberID, VexaBool* Blocked) override;
    TResult Block(const VexaText& JabberID) override;
    TResult UnBlock(const VexaText& JabberID) override;
    TResult get_resource(VexaText* Value) override;
    TResult get_Port(int32_t* Value) override;
    TResult get_Priority(int32_t* Value) override;
    TResult get_PresenceStatus(VexaText* Value) override;
    TResult get_PresenceShow(VexaText* Value) override;
    TResult get_IsPaused(VexaBool* Value) override;
    TResult get_IsInvisible(VexaBool* Value) override;
    TResult Connect() override;
    TResult Disconnect() override;
    TResult getPrefAsString(const VexaText& Key, VexaText* Value) override;
    TResult getPrefAsInt(const VexaText& Key, int32_t* Value) override;
    TResult getPrefAsBool(const VexaText& Key, VexaBool* Value) override;
    TResult setPrefAsString(const VexaText& Key, const VexaText& Value) override;
    TResult setPrefAsInt(const VexaText& Key, int32_t Value) override;
    TResult setPrefAsBool(const VexaText& Key, VexaBool Value) override;
    TResult findChat(const VexaText& JabberID, const VexaText& resource, int32_t* Handle) override;
    TResult startSearch(const VexaText& SearchJID) override;
    TResult startRoom(const VexaText& RoomJID, const VexaText& nickname, const VexaText& Password) override;
    TResult startInstantMsg(const VexaText& JabberID) override;
    TResult startBrowser(const VexaText& BrowseJID) override;
    TResult showJoinRoom(
        const VexaText& RoomJID, const VexaText& nickname, const VexaText& Password) override;
    TResult showPrefs() override;
    TResult showCustomPresDialog() override;
    TResult showDebug() override;
    TResult showLogin() override;
    TResult showToast(const VexaText& Message, int32_t wndHandle, int32_t imageIndex) override;
    TResult setPresence(const VexaText& Show, const VexaText& Status, int32_t Priority) override;
    TResult get_Roster(IVEXARoster** Value) override;
    TResult get_PPDB(IVEXAPPDB** Value) override;
    TResult registerBrowseNS(const VexaText& Namespace, VexaText* ID) override;
    TResult registerDiscoItem(const VexaText& JabberID, const VexaText& Name, VexaText* ID) override;
    TResult registerDiscoFeature(const VexaText& Feature, VexaText* ID) override;
    TResult removeBrowseNS(const VexaText& ID) override;
    TResult removeDiscoItem(const VexaText& ID) override;
    TResult removeDiscoFeature(const VexaText& ID) override;
    TResult registerPresenceXML(const VexaText& xml, VexaText* ID) override;
    TResult removePresenceXML(const VexaText& ID) override;
    TResult trackWindowsMsg(int32_t Message) override;
    TResult addContactMenu(const VexaText& Caption, VexaText* ID) override;
    TResult removeContactMenu(const VexaText& ID) override;
    TResult getActiveContact(VexaText* jid) override;
    TResult getActiveGroup(VexaText* Name) override;
    TResult getActiveContacts(VexaBool Online, VexaText* JIDS) override;
    TResult get_LocalIP(VexaText* Value) override;
    TResult setPluginAuth(IVEXAAuth* AuthAgent) override;
    TResult setAuthenticated(VexaBool Authed, const VexaText& xml) override;
    TResult setAuthJID(const VexaText& Username, const VexaText& Host, const VexaText& resource) override;
    TResult addMessageMenu(const VexaText& Caption, VexaText* ID) override;
    TResult SkinForm(int32_t aHandle) override;

private:
    ~TVexaController() override;

    struct TLoadedPlugin {
        QString ProgId;
        TComPtr<IVEXAPlugin> Plugin;
    };
    // A menu item a plug-in added.
    struct TMenuEntry {
        QString Id;
        QPointer<QAction> Item;
    };

    TJabberSession& Session() const;
    // The client's windows; throws when the program has let go of them.
    TVexaHost& Host() const;
    // The same; nullptr when they are gone.
    TVexaHost* LiveHost() const;
    TResponders& Responders() const;
    // Calls the member on every loaded plug-in in list order; failures are reported.
    void EachPlugin(const char* member, const std::function<TResult(IVEXAPlugin&)>& call);
    TResult AddMenu(QMenu* menu, std::vector<TMenuEntry>& list, int& counter, const QString& prefix,
        void (TVexaController::*click)(QAction*), const VexaText& Caption, VexaText* ID);
    static TResult RemoveMenu(std::vector<TMenuEntry>& list, const VexaText& ID);
    static QString KeyOf(const std::vector<TMenuEntry>& list, QAction* item);
    // The ProgID of a loaded plug-in (the same object); "plug-in" for another.
    QString NameOf(IVEXAPlugin* plugin) const;
    // The toast of a plug-in that could not be made or started.
    void ToastFailure(const QString& format, const QString& progId);

    TAutomationLinkPtr link_;
    TLifeToken::TWatch hostLife_;
    QString pluginFolder_;
    std::vector<TLoadedPlugin> loaded_;
    std::map<int, std::unique_ptr<TPluginProxy>> proxies_;
    std::vector<TMenuEntry> mainMenuItems_;
    std::vector<TMenuEntry> contactMenuItems_;
    std::vector<std::pair<QString, QString>> messageMenus_;
    // Menu ids come from counters that only grow.
    int nextMainMenu_ = 0;
    int nextContactMenu_ = 0;
    int nextMessageMenu_ = 0;
    TComPtr<IVEXARoster> roster_;
    TComPtr<IVEXAPPDB> ppdb_;

    friend class TAutomationObject<IVEXAController>;
};

// The plug-in library's ProgID registration in the registry store: the ProgID's class id and
// the library's absolute path.
struct TPluginRegistration {
    TGuid ClassId {};
    QString Library;
};
std::optional<TPluginRegistration> FindPluginRegistration(const QString& progId);

} // namespace rilo
