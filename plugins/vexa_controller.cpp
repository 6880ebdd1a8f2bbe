/*
 * Runs the plug-ins' life and serves their calls into the client. Libraries in the plug-in folder
 * are registered, loaded and started, and later shut down in reverse order. Their requests go
 * through link_ to the session or through the host to the windows, while packets, menu clicks and
 * new chats travel the other way through CallPlugin. Session(), Host() and Responders() throw when
 * their target is missing, so most interface methods use them inside Guarded. A plug-in must be in
 * loaded_ before its Startup runs, and packet proxies must go before Shutdown.
 */
#include "plugins/vexa_controller.h"

#include "core/jabber_agents.h"
#include "core/jabber_chat.h"
#include "core/jabber_id.h"
#include "core/jabber_own_presence.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/responders.h"
#include "core/xml_stream.h"
#include "core/xml_tag.h"
#include "platform/registry_store.h"
#include "plugins/handle_table.h"
#include "plugins/vexa_chat.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

#include <stdexcept>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Texts of the program's string table.
const QString kCannotCreate = u"插件不能创建. (%s)"_s;
// The %s in these texts is replaced by the ProgID through QString::replace in ToastFailure. It is
// no printf format, so a percent sign in a ProgID does no harm.
const QString kUnsupportedType = u"不支持的插件类型. (%s)"_s;
const QString kCannotStart = u"插件无法初始化. (%s)"_s;
// Asked by LoadPlugins after a selected plug-in failed to load. Yes takes it off the saved list.
const QString kDropQuestion = u"下次启动时不再启动该插件?"_s;
// Has no %s: LoadPlugins puts the ProgID straight after it.
const QString kCannotInitialise = u"无法初始化"_s;

// These pieces join into two lookups. ProgID "a.B" has its class id under
// "Software\Classes\a.B\CLSID", and that class id leads to the library path under its
// "InprocServer32" key. The reading and the writing code must build the same keys.
const QString kProgIdKey = u"Software\\Classes\\"_s;
const QString kClassIdKey = u"Software\\Classes\\CLSID\\"_s;
const QString kServerSubKey = u"\\InprocServer32"_s;

// Throws on a null pointer where other methods return kPointer, so it belongs inside a Guarded
// body.
template <class T> void SetValue(T* out, T value)
{
    if (!out)
        throw std::invalid_argument("no out parameter");
    *out = value;
}

// For values going out to plug-ins. Values coming in are compared with 0 instead, so any non-zero
// number counts as true.
VexaBool Bool(bool value)
{
    return value ? VexaTrue : VexaFalse;
}

// Deletes the entry at the decimal position when it is inside the list.
void RemoveAt(QStringList& list, const QString& id)
{
    // toInt gives 0 for text that is no number. Without this flag such an ID would remove the
    // first entry. In a list of two, "1" removes the second entry and "2" removes nothing.
    bool number = false;
    const int index = id.toInt(&number);
    if (number && index >= 0 && index < list.size())
        list.removeAt(index);
}

// Whether the file lies directly in the folder (both resolved).
bool InFolder(const QString& file, const QString& folder)
{
    // Canonical paths have links and ".." resolved. A link in the folder that points elsewhere
    // therefore fails, and so does a file in a subfolder: "/p/sub/a.so" gives "/p/sub", not "/p".
    // A missing folder has an empty canonical path, which is refused before the comparison.
    const QFileInfo info(file);
    const QString dir = QDir(folder).canonicalPath();
    return info.isAbsolute() && info.exists() && !dir.isEmpty() && info.canonicalPath() == dir;
}

} // namespace

// ---- registration of plug-in libraries ----

std::optional<TPluginRegistration> FindPluginRegistration(const QString& progId)
{
    // Two steps: the ProgID leads to a class id, the class id to a library path. A missing value
    // at either step, or a class id that does not parse, gives none. Whether the library exists is
    // left to LoadPlugin.
    TRegistryStore store;
    const auto classId
        = store.ReadString(TRegistryRoot::CurrentUser, kProgIdKey + progId + u"\\CLSID"_s, QString());
    const auto guid = classId ? ParseGuid(*classId) : std::nullopt;
    if (!guid)
        return std::nullopt;
    // The class id goes into the key as the text that was stored, not as a reformatted GUID, so it
    // matches the key ScanPluginLibrary wrote with the same text.
    const auto library
        = store.ReadString(TRegistryRoot::CurrentUser, kClassIdKey + *classId + kServerSubKey, QString());
    if (!library)
        return std::nullopt;
    return TPluginRegistration { *guid, *library };
}

// ---- authenticator ----

TQePluginAuth::TQePluginAuth(IVEXAAuth* auth)
{
    // A null authenticator is accepted here. Each later call then passes kPointer to Require,
    // which makes it a failure.
    if (auth)
        auth->AddRef();
    auth_ = TComPtr<IVEXAAuth>::Attach(auth);
}

namespace {

// The methods of the authenticator have no result code for their caller, so a failed plug-in call
// leaves as an exception.
void Require(TResult result, const char* member)
{
    if (!CheckPluginResult(u"authenticator"_s, member, result))
        throw std::runtime_error(std::string("the plug-in's authenticator failed in ") + member);
}

} // namespace

void TQePluginAuth::StartAuthentication()
{
    Require(auth_ ? auth_->StartAuth() : kPointer, "StartAuth");
}

void TQePluginAuth::CancelAuthentication()
{
    Require(auth_ ? auth_->CancelAuth() : kPointer, "CancelAuth");
}

bool TQePluginAuth::StartRegistration()
{
    // Preset to false, so a plug-in that succeeds without setting the value counts as not
    // supporting registration. A failed call throws before the value is read.
    VexaBool supported = VexaFalse;
    Require(auth_ ? auth_->StartRegistration(&supported) : kPointer, "StartRegistration");
    return supported != VexaFalse;
}

void TQePluginAuth::CancelRegistration()
{
    Require(auth_ ? auth_->CancelRegistration() : kPointer, "CancelRegistration");
}

// ---- packet paths ----

TPluginProxy::TPluginProxy(TJabberSession& session, const QString& xpath, IVEXAPlugin* plugin, QString name)
    : xpath_(xpath)
    , name_(std::move(name))
{
    // Called on plugin without a test, so a null plug-in must be refused earlier, as
    // RegisterCallback does. The reference added here is the one Attach takes over.
    plugin->AddRef();
    plugin_ = TComPtr<IVEXAPlugin>::Attach(plugin);
    // Comes last, when the members Callback reads are set. The listener keeps this proxy's
    // address, so a proxy must not move: proxies_ holds it through a unique_ptr.
    listener_ = session.Listen(xpath, [this](const QString& event, TXMLTag* tag) { Callback(event, tag); });
}

void TPluginProxy::Callback(const QString& event, TXMLTag* tag)
{
    // Held for the call: the plug-in may unregister this proxy from inside it, and its failure
    // is reported after that.
    const TComPtr<IVEXAPlugin> plugin = plugin_;
    const QString xpath = xpath_;
    const QString name = name_;
    // An event without a tag reaches the plug-in with empty text as its XML. The lambda uses the
    // local copies, not the members.
    CallPlugin(name, "Process", [&] {
        return plugin->Process(ToVexa(xpath), ToVexa(event), ToVexa(tag ? tag->ToXml() : QString()));
    });
}

// ---- controller ----

TVexaController::TVexaController(TAutomationLinkPtr link, TVexaHost& host, QString pluginFolder)
    : TAutomationObject("IVEXAController", ControllerEntries())
    , link_(std::move(link))
    , hostLife_(host.Life())
    , pluginFolder_(std::move(pluginFolder))
    , roster_(TComPtr<IVEXARoster>::Attach(new TVexaRoster(link_)))
    , ppdb_(TComPtr<IVEXAPPDB>::Attach(new TVexaPPDB(link_)))
{
    // The roster and PPDB objects were built on the same link_, so they see this host as well. The
    // pointer is a plain one, which is why LiveHost tests hostLife_ before using it.
    if (link_)
        link_->Host = &host;
}

// Plug-ins are shut down first, while this object is whole and they can still call it. The menu
// items are deleted because their connections hold this object's address, and the menus belong to
// windows that may live longer.
TVexaController::~TVexaController()
{
    UnloadPlugins();
    for (auto& entry : mainMenuItems_)
        delete entry.Item.data();
    for (auto& entry : contactMenuItems_)
        delete entry.Item.data();
}

// For use inside Guarded. Code that must work without a session tests link_ and link_->Session
// itself, as get_Connected does.
TJabberSession& TVexaController::Session() const
{
    if (!link_ || !link_->Session)
        throw std::runtime_error("no session");
    return *link_->Session;
}

// The throwing form of LiveHost, for calls that make no sense without the client's windows.
TVexaHost& TVexaController::Host() const
{
    TVexaHost* host = LiveHost();
    if (!host)
        throw std::runtime_error("the client's windows are gone");
    return *host;
}

// Gives nullptr instead of throwing, for code outside Guarded such as addPluginMenu and
// ToastFailure.
TVexaHost* TVexaController::LiveHost() const
{
    return link_ && hostLife_ ? link_->Host : nullptr;
}

// Can throw for two reasons: the host is gone, or the host has no responders.
TResponders& TVexaController::Responders() const
{
    TResponders* responders = Host().Responders();
    if (!responders)
        throw std::runtime_error("no responders");
    return *responders;
}

void TVexaController::Detach()
{
    // Drops the plug-ins' packet callbacks while the plug-ins themselves stay loaded. The proxies
    // listen on the session, so this is the part of the controller tied to it.
    proxies_.clear();
}

void TVexaController::ToastFailure(const QString& format, const QString& progId)
{
    // With the host gone the failure is not shown, and LoadPlugin still returns false. The format
    // is copied first because replace changes the string it is called on.
    if (TVexaHost* host = LiveHost())
        host->ShowToast(nullptr, QString(format).replace(u"%s"_s, progId), 22);
}

QStringList TVexaController::LoadedPlugins() const
{
    QStringList names;
    for (const TLoadedPlugin& plugin : loaded_)
        names.append(plugin.ProgId);
    return names;
}

void TVexaController::LoadPlugins()
{
    TPrefController& prefs = Session().Prefs();
    QStringList selected;
    prefs.GetStringList(u"plugin_selected"_s, selected);
    QStringList kept;
    // A plug-in that loads is kept without a question. One that fails is kept if the user answers
    // no. With "a.X" loaded, "b.Y" failed and the answer yes, kept is just "a.X".
    for (const QString& progId : selected) {
        if (LoadPlugin(progId) || !Host().AskYesNo(LangStr("RiloMain", "061_msg"), kDropQuestion))
            kept.append(progId);
    }
    // The list is written when something was dropped, so an ordinary start leaves the preferences
    // alone. In the example above, 1 < 2 leads to a save.
    if (kept.size() < selected.size())
        SavePrefsOrReport(nullptr, [&] { prefs.SetStringList(u"plugin_selected"_s, kept); });
    // The scan comes after the selected plug-ins, which load from registrations already in the
    // store. It registers what lies in the folder and returns the plug-ins found there.
    const QStringList found = ScanPluginLibraries();
    for (const QString& progId : found) {
        // The list of loaded plug-ins is read again on each pass, since LoadPlugin in this loop
        // adds to it.
        if (LoadedPlugins().contains(progId))
            continue;
        if (!LoadPlugin(progId))
            Host().ShowToast(nullptr, kCannotInitialise + progId, 22);
    }
}

// Goes from ProgID to a running plug-in: registration, library, creating function, object,
// IVEXAPlugin, Startup. Each failed step shows its own toast and returns false.
bool TVexaController::LoadPlugin(const QString& progId)
{
    // Already loaded counts as success, so no second instance is made and Startup is not repeated.
    if (LoadedPlugins().contains(progId))
        return true;
    const auto registration = FindPluginRegistration(progId);
    // Only a library of the plug-in folder is loaded, by its absolute path.
    void* library = registration && InFolder(registration->Library, pluginFolder_)
        ? dlopen(QFile::encodeName(QFileInfo(registration->Library).canonicalFilePath()).constData(),
            RTLD_NOW | RTLD_LOCAL)
        : nullptr;
    // Null when the library did not open or lacks the export. A non-null create therefore implies
    // that registration holds a value, which the next condition relies on.
    const auto create
        = library ? reinterpret_cast<TCreateObject>(dlsym(library, kCreateObjectExport)) : nullptr;
    TComPtr<IVexaDispatch> object;
    // A plug-in may report success and still hand back no object, so the pointer is tested as well
    // as the result.
    if (!create || !Succeeded(create(&registration->ClassId, &IID_IVexaDispatch, object.Out())) || !object) {
        if (library)
            dlclose(library);
        ToastFailure(kCannotCreate, progId);
        return false;
    }
    // The library stays loaded for the run: objects of it may outlive the controller.
    TComPtr<IVEXAPlugin> plugin;
    // The object exists but is no IVEXAPlugin. Its reference goes on return, while the library
    // remains open for the reason given above.
    if (!Succeeded(object->QueryInterface(IVEXAPlugin::kIid, plugin.Out())) || !plugin) {
        ToastFailure(kUnsupportedType, progId);
        return false;
    }
    // Listed before Startup, because the plug-in may call back from inside it: RegisterCallback
    // looks for its ProgID in loaded_ through NameOf. A plug-in whose Startup fails stays listed,
    // so the folder scan skips it and UnloadPlugins still calls its Shutdown.
    loaded_.push_back({ progId, plugin });
    if (!CallPlugin(progId, "Startup", [&] { return plugin->Startup(this); })) {
        ToastFailure(kCannotStart, progId);
        return false;
    }
    return true;
}

QStringList TVexaController::ScanPluginLibraries()
{
    QStringList list;
    const QDir folder(pluginFolder_);
    // QDir takes an empty path as the current directory, so without the first test an unset folder
    // would have the libraries there opened and run.
    if (pluginFolder_.isEmpty() || !folder.exists())
        return list;
    for (const QFileInfo& file :
        folder.entryInfoList({ u"*.so"_s }, QDir::Files | QDir::Hidden | QDir::System)) {
        // Caught for each library, so one with an unreadable type library is logged and the scan
        // goes on with the next.
        try {
            ScanPluginLibrary(file.absoluteFilePath(), list);
        } catch (const std::exception& error) {
            qWarning("plug-in library %s not registered: %s", qUtf8Printable(file.fileName()), error.what());
        }
    }
    return list;
}

// Opens one library, lets it register itself, copies its type library text and closes it again.
// The coclasses that are plug-ins are added to list. LoadPlugin opens the library anew later.
void TVexaController::ScanPluginLibrary(const QString& path, QStringList& list)
{
    // Comes before dlopen, since opening a library already runs its initialisers. The name filter
    // of the scan alone would let through a link to a file elsewhere.
    if (!InFolder(path, pluginFolder_))
        return;
    const QFileInfo file(path);
    // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call.
    // RTLD_LOCAL keeps its symbols to itself, which matters because plug-ins export the same
    // names.
    void* library = dlopen(QFile::encodeName(file.canonicalFilePath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    const auto registerServer = reinterpret_cast<TRegisterServer>(dlsym(library, kRegisterExport));
    const auto typeLibrary = reinterpret_cast<TTypeLibraryExport>(dlsym(library, kTypeLibraryExport));
    QString text;
    // Evaluated from left to right: registerServer runs if it is exported, and the type library is
    // asked for after it returned kOk. One missing piece leaves the library unregistered, without
    // a message.
    const bool registered = registerServer && registerServer() == kOk && typeLibrary && typeLibrary();
    if (registered)
        text = QString::fromUtf8(typeLibrary());
    // text is a copy by now. The pointer from typeLibrary() belongs to the library and must not be
    // used after this.
    dlclose(library);
    if (!registered)
        return;
    // Registers the library's type library: each coclass by its ProgID and class id.
    const TTypeLibrary types = TTypeLibrary::Parse(text);
    // Cuts just the last suffix: "a.so" gives "a" and "a.b.so" gives "a.b". A coclass "Main" in
    // "a.so" becomes ProgID "a.Main", so renaming the file changes its ProgIDs.
    const QString libraryName = file.completeBaseName();
    TRegistryStore store;
    for (const TTypeInfo& type : types.Types()) {
        if (type.Kind != TTypeInfo::TKind::CoClass)
            continue;
        const QString progId = libraryName + u'.' + type.Name;
        const QString classId = QString::fromStdString(GuidText(type.Guid));
        // Both values go in one batch because FindPluginRegistration needs the pair: a ProgID
        // whose class id has no library is treated as not registered.
        store.Batch([&] {
            store.WriteString(
                TRegistryRoot::CurrentUser, kProgIdKey + progId + u"\\CLSID"_s, QString(), classId);
            store.WriteString(TRegistryRoot::CurrentUser, kClassIdKey + classId + kServerSubKey, QString(),
                file.canonicalFilePath());
        });
        // Other coclasses are registered too, but not returned, so LoadPlugins does not try to
        // start them.
        if (type.Implements.contains(u"IVEXAPlugin"_s, Qt::CaseInsensitive))
            list.append(progId);
    }
}

void TVexaController::UnloadPlugins()
{
    // No packet may reach a plug-in during or after its Shutdown, so the proxies go first. They
    // also hold references to the plug-ins.
    proxies_.clear();
    while (!loaded_.empty()) {
        // Taken off the list before the call, so anything the plug-in does from inside Shutdown
        // finds it already gone. The last loaded goes first, and its reference is dropped at the
        // end of each pass.
        TLoadedPlugin plugin = std::move(loaded_.back());
        loaded_.pop_back();
        CallPlugin(plugin.ProgId, "Shutdown", [&] { return plugin.Plugin->Shutdown(); });
    }
}

void TVexaController::EachPlugin(const char* member, const std::function<TResult(IVEXAPlugin&)>& call)
{
    // The copy keeps the loop valid and the plug-ins referenced if loaded_ changes during a call.
    const std::vector<TLoadedPlugin> plugins = loaded_;
    for (const TLoadedPlugin& plugin : plugins)
        CallPlugin(plugin.ProgId, member, [&] { return call(*plugin.Plugin.Get()); });
}

void TVexaController::NotifyNewChat(const QString& jid, TVexaChatObject* chat)
{
    if (!chat)
        return;
    const VexaText text = ToVexa(jid);
    // Here a plug-in gets the chat object, on which it can register a chat plug-in of its own with
    // RegisterPlugin.
    EachPlugin("NewChat", [&](IVEXAPlugin& p) { return p.NewChat(text, chat); });
}

// Finds the ProgID under which failures of a callback are reported. The interface pointer a
// plug-in passes may differ from the one in loaded_ although the object is the same, so plain
// pointers are not compared.
QString TVexaController::NameOf(IVEXAPlugin* plugin) const
{
    // Objects are the same when they give the same IRiloUnknown.
    const auto identity = [](IRiloUnknown* object) {
        // The reference ends with the lambda, so the returned pointer serves for comparing and
        // must not be called through.
        TComPtr<IRiloUnknown> unknown;
        return object && Succeeded(object->QueryInterface(IID_IRiloUnknown, unknown.Out())) ? unknown.Get()
                                                                                            : nullptr;
    };
    const IRiloUnknown* wanted = identity(plugin);
    // wanted is null when the object gave no IRiloUnknown. Without that test it would equal any
    // loaded plug-in that gave none either.
    for (const TLoadedPlugin& loaded : loaded_)
        if (wanted && identity(loaded.Plugin.Get()) == wanted)
            return loaded.ProgId;
    // Reached for a callback object that is separate from the plug-in's main object. The name is
    // used in reports, so a general one will do.
    return u"plug-in"_s;
}

QString TVexaController::KeyOf(const std::vector<TMenuEntry>& list, QAction* item)
{
    // The test of item keeps a null action from matching an entry whose own action is gone.
    for (const TMenuEntry& entry : list)
        if (item && entry.Item == item)
            return entry.Id;
    return {};
}

void TVexaController::PluginMenuClick(QAction* item)
{
    const QString id = KeyOf(mainMenuItems_, item);
    if (id.isEmpty())
        return;
    // The click goes to all loaded plug-ins, not just to the one that added the item, so a plug-in
    // has to compare the ID with its own.
    EachPlugin("MenuClick", [&](IVEXAPlugin& p) { return p.MenuClick(ToVexa(id)); });
}

void TVexaController::ContactMenuClick(QAction* item)
{
    const QString id = KeyOf(contactMenuItems_, item);
    if (id.isEmpty())
        return;
    // Uses the same MenuClick as the main menu. The prefixes "plugin_" and "ct_menu_" keep the two
    // kinds of ID apart.
    EachPlugin("MenuClick", [&](IVEXAPlugin& p) { return p.MenuClick(ToVexa(id)); });
}

QAction* TVexaController::MainMenuItem(const QString& id) const
{
    for (const TMenuEntry& entry : mainMenuItems_)
        if (entry.Id == id)
            return entry.Item.data();
    return nullptr;
}

QAction* TVexaController::ContactMenuItem(const QString& id) const
{
    for (const TMenuEntry& entry : contactMenuItems_)
        if (entry.Id == id)
            return entry.Item.data();
    return nullptr;
}

// Shared by the main and the contact menu, which differ in list, counter, ID prefix and click
// handler.
TResult TVexaController::AddMenu(QMenu* menu, std::vector<TMenuEntry>& list, int& counter,
    const QString& prefix, void (TVexaController::*click)(QAction*), const VexaText& Caption, VexaText* ID)
{
    return Guarded("addMenu", [&] {
        // Tested inside Guarded, so that a caller can pass nullptr for a missing host and leave
        // the error to this place.
        if (!menu)
            throw std::runtime_error("no menu");
        // The counter grows and is not set back on removal: after "plugin_0" and "plugin_1" comes
        // "plugin_2", even if both are gone.
        const QString id = prefix + QString::number(counter++);
        QAction* item = menu->addAction(FromVexa(Caption));
        item->setObjectName(id);
        // The connection lasts as long as the item and holds this object's address, so the
        // controller deletes its items in the destructor.
        QObject::connect(item, &QAction::triggered, [this, click, item] { (this->*click)(item); });
        list.push_back({ id, item });
        SetVexaText(ID, id);
    });
}

TResult TVexaController::RemoveMenu(std::vector<TMenuEntry>& list, const VexaText& ID)
{
    const QString id = FromVexa(ID);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->Id == id) {
            // Takes the item out of its menu as well. An ID not in the list changes nothing and
            // still gives kOk.
            delete it->Item.data();
            list.erase(it);
            break;
        }
    return kOk;
}

// ---- IVEXAController ----

TResult TVexaController::get_Connected(VexaBool* Value)
{
    // The link and the session are tested before Session() is called, so having no session reads
    // as not connected instead of as an error.
    return Guarded(
        "Connected", [&] { SetValue(Value, Bool(link_ && link_->Session && Session().Active())); });
}

TResult TVexaController::get_Username(VexaText* Value)
{
    return Guarded("Username", [&] { SetVexaText(Value, Session().GetUsername()); });
}

TResult TVexaController::get_Server(VexaText* Value)
{
    return Guarded("Server", [&] { SetVexaText(Value, Session().GetServer()); });
}

TResult TVexaController::RegisterCallback(const VexaText& xpath, IVEXAPlugin* callback, int32_t* ID)
{
    return Guarded("RegisterCallback", [&] {
        if (!callback)
            throw std::invalid_argument("no plug-in");
        // The proxy starts listening as soon as it is built, and its callback id is known from
        // then on.
        auto proxy = std::make_unique<TPluginProxy>(Session(), FromVexa(xpath), callback, NameOf(callback));
        const int id = proxy->CallbackId();
        // Comes before the proxy is stored: a null ID throws here and the unique_ptr takes the
        // proxy down again. Otherwise a callback would stay that the plug-in has no ID to remove.
        SetValue(ID, int32_t(id));
        proxies_[id] = std::move(proxy);
    });
}

TResult TVexaController::UnRegisterCallback(int32_t ID)
{
    // An ID not in the map is ignored. The plug-in may call this from inside Process, which
    // destroys the proxy while its Callback is running. That is why Callback works on copies.
    proxies_.erase(ID);
    return kOk;
}

TResult TVexaController::Send(const VexaText& xml)
{
    return Guarded("Send", [&] {
        // SendText gives its outcome as a bool, which is turned into an exception so that the
        // plug-in does not take an unsent packet for a sent one.
        if (!Session().SendText(FromVexa(xml)))
            throw std::runtime_error("not connected");
    });
}

TResult TVexaController::isRosterJID(const VexaText& jid, VexaBool* Value)
{
    return Guarded("isRosterJID", [&] { SetValue(Value, Bool(Session().Roster().Find(FromVexa(jid)))); });
}

TResult TVexaController::isSubscribed(const VexaText& jid, VexaBool* Value)
{
    return Guarded("isSubscribed", [&] {
        const TJabberRosterItem* item = Session().Roster().Find(FromVexa(jid));
        // "to" and "both" are the states in which the user receives the contact's presence.
        // "from", "none" and a contact not in the roster give false.
        SetValue(Value, Bool(item && (item->subscription == u"to"_s || item->subscription == u"both"_s)));
    });
}

TResult TVexaController::ChangePresence(const VexaText& Show, const VexaText& Status, int32_t Priority)
{
    return setPresence(Show, Status, Priority);
}

TResult TVexaController::StartChat(const VexaText& jid, const VexaText& resource, const VexaText& nickname)
{
    return Guarded(
        "StartChat", [&] { Host().OpenChatWindow(FromVexa(jid), FromVexa(resource), FromVexa(nickname)); });
}

TResult TVexaController::GetProfile(const VexaText&)
{
    return kOk;
}

TResult TVexaController::CreateDockableWindow(int32_t HWND, const VexaText&)
{
    // Only a window the plug-in made goes into a dockable: a top-level window named by its
    // native id, or by an id of the table the client never gave out as its own. Never one of the
    // client's (a chat window, its input or output, a window holding either) nor anything inside
    // another window.
    THandleTable& handles = THandleTable::Instance();
    QWidget* window = nullptr;
    // The table is tried first. A number found there is not tried again as a native id, even when
    // it turns out to be the client's own.
    if (QObject* object = handles.Find(HWND)) {
        window = handles.IsClientMade(HWND) ? nullptr : qobject_cast<QWidget*>(object);
    } else if (HWND > 0) {
        // Positive numbers alone get here, since a negative one would turn into a huge unsigned id
        // in the cast.
        const auto native = static_cast<WId>(HWND);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // internalWinId reads the id a widget already has. winId would create a native window
            // for each widget merely looked at.
            if (top->internalWinId() == native) {
                window = top;
                break;
            }
        }
    }
    // Refused before Guarded, so a number that names no usable window gives kInvalidArg and the
    // host is not called.
    if (!window || window->parentWidget() || handles.HoldsClientObject(window))
        return kInvalidArg;
    return Guarded("CreateDockableWindow", [&] { Host().ShowDockable(window); });
}

TResult TVexaController::addPluginMenu(const VexaText& Caption, VexaText* ID)
{
    // LiveHost and not Host, because the arguments are evaluated outside Guarded and an exception
    // here would go straight to the plug-in.
    return AddMenu(LiveHost() ? LiveHost()->MainMenu() : nullptr, mainMenuItems_, nextMainMenu_, u"plugin_"_s,
        &TVexaController::PluginMenuClick, Caption, ID);
}

TResult TVexaController::removePluginMenu(const VexaText& ID)
{
    return RemoveMenu(mainMenuItems_, ID);
}

TResult TVexaController::getAgentList(const VexaText& Server)
{
    return Guarded("getAgentList", [&] {
        const QString server = FromVexa(Server);
        TJabberSession& session = Session();
        // A known list is announced at once through the same session event, with the server in
        // "from". Otherwise a fetch is started and this call returns without a list.
        if (session.GetAgents(server)) {
            TXMLTag iq(u"iq"_s);
            iq.SetAttr(u"from"_s, server);
            // iq lives on the stack, so it is valid for the duration of the event and no longer.
            session.FireEvent(u"/session/agents"_s, &iq);
        } else {
            session.NewAgents(server)->Fetch(server);
        }
    });
}

TResult TVexaController::getAgentService(const VexaText& Server, const VexaText& Service, VexaText* JabberID)
{
    return Guarded("getAgentService", [&] {
        // Emptied first, so an unknown server and an unknown service both succeed with an empty
        // text. Nothing is fetched here: the agents must have been loaded before, for instance by
        // getAgentList.
        SetVexaText(JabberID, QString());
        if (const TAgents* agents = Session().GetAgents(FromVexa(Server)))
            if (const TAgentItem* agent = agents->FindService(FromVexa(Service).toLower()))
                SetVexaText(JabberID, agent->jid);
    });
}

TResult TVexaController::generateID(VexaText* ID)
{
    return Guarded("generateID", [&] { SetVexaText(ID, Session().NewID()); });
}

TResult TVexaController::isBlocked(const VexaText& JabberID, VexaBool* Blocked)
{
    return Guarded("isBlocked", [&] { SetValue(Blocked, Bool(Session().IsDenied(FromVexa(JabberID)))); });
}

TResult TVexaController::Block(const VexaText& JabberID)
{
    return Guarded("Block", [&] { Session().Block(TJabberID(FromVexa(JabberID))); });
}

TResult TVexaController::UnBlock(const VexaText& JabberID)
{
    return Guarded("UnBlock", [&] { Session().UnBlock(TJabberID(FromVexa(JabberID))); });
}

TResult TVexaController::get_resource(VexaText* Value)
{
    return Guarded("resource", [&] { SetVexaText(Value, Session().GetResource()); });
}

TResult TVexaController::get_Port(int32_t* Value)
{
    return Guarded("Port", [&] { SetValue(Value, int32_t(Session().GetPort())); });
}

TResult TVexaController::get_Priority(int32_t* Value)
{
    return Guarded("Priority", [&] { SetValue(Value, int32_t(Session().OwnPresence().Priority())); });
}

TResult TVexaController::get_PresenceStatus(VexaText* Value)
{
    return Guarded("PresenceStatus", [&] { SetVexaText(Value, Session().OwnPresence().Status()); });
}

TResult TVexaController::get_PresenceShow(VexaText* Value)
{
    return Guarded("PresenceShow", [&] { SetVexaText(Value, Session().OwnPresence().Show()); });
}

TResult TVexaController::get_IsPaused(VexaBool* Value)
{
    return Guarded("IsPaused", [&] { SetValue(Value, Bool(Session().Paused())); });
}

TResult TVexaController::get_IsInvisible(VexaBool* Value)
{
    return Guarded("IsInvisible", [&] { SetValue(Value, Bool(Session().OwnPresence().Invisible())); });
}

TResult TVexaController::Connect()
{
    return Guarded("Connect", [&] {
        // A second Connect on an active session does nothing and succeeds. Disconnect treats an
        // inactive one the same way.
        if (!Session().Active())
            Session().Connect();
    });
}

TResult TVexaController::Disconnect()
{
    return Guarded("Disconnect", [&] {
        if (Session().Active())
            Session().Disconnect();
    });
}

TResult TVexaController::getPrefAsString(const VexaText& Key, VexaText* Value)
{
    return Guarded("getPrefAsString", [&] { SetVexaText(Value, Session().Prefs().GetString(FromVexa(Key))); });
}

TResult TVexaController::getPrefAsInt(const VexaText& Key, int32_t* Value)
{
    return Guarded(
        "getPrefAsInt", [&] { SetValue(Value, int32_t(Session().Prefs().GetInt(FromVexa(Key)))); });
}

TResult TVexaController::getPrefAsBool(const VexaText& Key, VexaBool* Value)
{
    return Guarded("getPrefAsBool", [&] { SetValue(Value, Bool(Session().Prefs().GetBool(FromVexa(Key)))); });
}

TResult TVexaController::setPrefAsString(const VexaText& Key, const VexaText& Value)
{
    return Guarded("setPrefAsString", [&] { Session().Prefs().SetString(FromVexa(Key), FromVexa(Value)); });
}

TResult TVexaController::setPrefAsInt(const VexaText& Key, int32_t Value)
{
    return Guarded("setPrefAsInt", [&] { Session().Prefs().SetInt(FromVexa(Key), Value); });
}

TResult TVexaController::setPrefAsBool(const VexaText& Key, VexaBool Value)
{
    return Guarded("setPrefAsBool", [&] { Session().Prefs().SetBool(FromVexa(Key), Value != 0); });
}

TResult TVexaController::findChat(const VexaText& JabberID, const VexaText& resource, int32_t* Handle)
{
    return Guarded("findChat", [&] {
        // 0 means no chat window. This also throws on a null Handle, so the direct write further
        // down needs no test.
        SetValue(Handle, int32_t(0));
        QString jid = FromVexa(JabberID);
        // With a resource the search is for the full id: "j" and "r" give "j/r". Without one the
        // id is used as passed.
        if (!resource.empty())
            jid += u'/' + FromVexa(resource);
        const TChatController* chat = Session().ChatList().FindChat(jid);
        // The chat's window type is not itself a QObject, so the cast looks at the real object
        // behind it. No chat, no window or no QObject leaves the 0 in place.
        if (auto* window = chat ? dynamic_cast<QObject*>(chat->Window()) : nullptr)
            *Handle = THandleTable::Instance().IdOf(window);
    });
}

TResult TVexaController::startSearch(const VexaText&)
{
    return kOk;
}

TResult TVexaController::startRoom(const VexaText&, const VexaText&, const VexaText&)
{
    return kOk;
}

TResult TVexaController::startInstantMsg(const VexaText&)
{
    return kOk;
}

TResult TVexaController::startBrowser(const VexaText& BrowseJID)
{
    return Guarded("startBrowser", [&] { Host().ShowBrowseWindow(FromVexa(BrowseJID)); });
}

TResult TVexaController::showJoinRoom(const VexaText&, const VexaText&, const VexaText&)
{
    return kOk;
}

TResult TVexaController::showPrefs()
{
    return Guarded("showPrefs", [&] { Host().ShowOptions(); });
}

TResult TVexaController::showCustomPresDialog()
{
    return kOk;
}

TResult TVexaController::showDebug()
{
    return Guarded("showDebug", [&] { Host().ShowDebugForm(); });
}

TResult TVexaController::showLogin()
{
    return Guarded("showLogin", [&] { Host().PostLogin(); });
}

TResult TVexaController::showToast(const VexaText& Message, int32_t wndHandle, int32_t imageIndex)
{
    return Guarded("showToast", [&] {
        // A handle that names no widget becomes a null window, which ShowToast is also given for
        // the controller's own messages.
        Host().ShowToast(
            qobject_cast<QWidget*>(THandleTable::Instance().Find(wndHandle)), FromVexa(Message), imageIndex);
    });
}

TResult TVexaController::setPresence(const VexaText& Show, const VexaText& Status, int32_t Priority)
{
    return Guarded("setPresence", [&] { Session().SetPresence(FromVexa(Show), FromVexa(Status), Priority); });
}

TResult TVexaController::get_Roster(IVEXARoster** Value)
{
    if (!Value)
        return kPointer;
    // The caller gets a reference of its own and has to release it. Each call gives the same
    // object, which the controller keeps as well. get_PPDB follows the same rule.
    roster_->AddRef();
    *Value = roster_.Get();
    return kOk;
}

TResult TVexaController::get_PPDB(IVEXAPPDB** Value)
{
    if (!Value)
        return kPointer;
    ppdb_->AddRef();
    *Value = ppdb_.Get();
    return kOk;
}

TResult TVexaController::registerBrowseNS(const VexaText& Namespace, VexaText* ID)
{
    // The rilo:: prefix is needed here and in the five methods below: inside the class the plain
    // name means the method itself, which hides the function of the namespace.
    return Guarded(
        "registerBrowseNS", [&] { SetVexaText(ID, rilo::registerBrowseNS(Responders(), FromVexa(Namespace))); });
}

TResult TVexaController::registerDiscoItem(const VexaText& JabberID, const VexaText& Name, VexaText* ID)
{
    return Guarded("registerDiscoItem",
        [&] { SetVexaText(ID, rilo::registerDiscoItem(Responders(), FromVexa(JabberID), FromVexa(Name))); });
}

TResult TVexaController::registerDiscoFeature(const VexaText& Feature, VexaText* ID)
{
    return Guarded("registerDiscoFeature",
        [&] { SetVexaText(ID, rilo::registerDiscoFeature(Responders(), FromVexa(Feature))); });
}

TResult TVexaController::removeBrowseNS(const VexaText& ID)
{
    return Guarded("removeBrowseNS", [&] { rilo::removeBrowseNS(Responders(), FromVexa(ID)); });
}

TResult TVexaController::removeDiscoItem(const VexaText& ID)
{
    return Guarded("removeDiscoItem", [&] { rilo::removeDiscoItem(Responders(), FromVexa(ID)); });
}

TResult TVexaController::removeDiscoFeature(const VexaText& ID)
{
    return Guarded("removeDiscoFeature", [&] { rilo::removeDiscoFeature(Responders(), FromVexa(ID)); });
}

TResult TVexaController::registerPresenceXML(const VexaText& xml, VexaText* ID)
{
    return Guarded("registerPresenceXML", [&] {
        TJabberOwnPresence& own = Session().OwnPresence();
        QStringList list = own.ExtraPresenceXml();
        // The ID is the position the text is about to take, so the size is read before the append:
        // "0" for an empty list, "2" when two are there.
        SetVexaText(ID, QString::number(list.size()));
        list.append(FromVexa(xml));
        // list is a copy, so the change takes effect when it is set back.
        own.SetExtraPresenceXml(list);
    });
}

TResult TVexaController::removePresenceXML(const VexaText& ID)
{
    return Guarded("removePresenceXML", [&] {
        TJabberOwnPresence& own = Session().OwnPresence();
        QStringList list = own.ExtraPresenceXml();
        // An ID that is no number or lies outside the list removes nothing, and the list is set
        // back unchanged.
        RemoveAt(list, FromVexa(ID));
        own.SetExtraPresenceXml(list);
    });
}

TResult TVexaController::trackWindowsMsg(int32_t Message)
{
    return Guarded("trackWindowsMsg", [&] { Host().TrackWindowsMsg(static_cast<quint32>(Message)); });
}

TResult TVexaController::addContactMenu(const VexaText& Caption, VexaText* ID)
{
    // The same scheme as addPluginMenu with its own list and counter, so the first ID is
    // "ct_menu_0".
    return AddMenu(LiveHost() ? LiveHost()->ContactMenu() : nullptr, contactMenuItems_, nextContactMenu_,
        u"ct_menu_"_s, &TVexaController::ContactMenuClick, Caption, ID);
}

TResult TVexaController::removeContactMenu(const VexaText& ID)
{
    return RemoveMenu(contactMenuItems_, ID);
}

TResult TVexaController::getActiveContact(VexaText* jid)
{
    return Guarded("getActiveContact", [&] { SetVexaText(jid, Host().ActiveContact()); });
}

TResult TVexaController::getActiveGroup(VexaText* Name)
{
    return Guarded("getActiveGroup", [&] { SetVexaText(Name, Host().ActiveGroup()); });
}

TResult TVexaController::getActiveContacts(VexaBool Online, VexaText* JIDS)
{
    // Several contacts come back as one text: "a" and "b" give "a | b". No selection gives an
    // empty text.
    return Guarded(
        "getActiveContacts", [&] { SetVexaText(JIDS, Host().SelectedContacts(Online != 0).join(u" | "_s)); });
}

TResult TVexaController::get_LocalIP(VexaText* Value)
{
    return Guarded("LocalIP", [&] {
        const TXMLStream* stream = Session().Stream();
        // A session without a stream has no local address and gives an empty text, not an error.
        SetVexaText(Value, stream ? stream->LocalAddress() : QString());
    });
}

TResult TVexaController::setPluginAuth(IVEXAAuth* AuthAgent)
{
    return Guarded("setPluginAuth", [&] {
        if (!AuthAgent)
            throw std::invalid_argument("no authenticator");
        // The session owns the wrapper, and the wrapper holds a reference to the plug-in's
        // authenticator for as long as it lives. Null is refused above, although the wrapper would
        // accept it.
        Session().SetAuthAgent(std::make_unique<TQePluginAuth>(AuthAgent));
    });
}

TResult TVexaController::setAuthenticated(VexaBool Authed, const VexaText&)
{
    return Guarded("setAuthenticated", [&] { Session().SetAuthenticated(Authed != 0, nullptr); });
}

TResult TVexaController::setAuthJID(const VexaText& Username, const VexaText& Host, const VexaText& resource)
{
    // The parameter Host hides the method Host() in this body, so the client's windows cannot be
    // reached by that name here.
    return Guarded(
        "setAuthJID", [&] { Session().SetAccount(FromVexa(Username), FromVexa(Host), FromVexa(resource)); });
}

TResult TVexaController::addMessageMenu(const VexaText& Caption, VexaText* ID)
{
    return Guarded("addMessageMenu", [&] {
        const QString id = u"msg_menu_%1"_s.arg(nextMessageMenu_++);
        messageMenus_.emplace_back(id, FromVexa(Caption));
        SetVexaText(ID, id);
    });
}

TResult TVexaController::SkinForm(int32_t)
{
    return kOk;
}

const std::vector<TDispatchEntry>& ControllerEntries()
{
    using I = IVEXAController;
    // Built once, on the first controller, and handed to TAutomationObject by the constructor. Get
    // marks a property and Method a call. The pointers name members of the interface, so the call
    // ends in this class through virtual dispatch.
    static const std::vector<TDispatchEntry> entries { Get("Connected", &I::get_Connected),
        Get("Username", &I::get_Username), Get("Server", &I::get_Server),
        Method("RegisterCallback", &I::RegisterCallback),
        Method("UnRegisterCallback", &I::UnRegisterCallback), Method("Send", &I::Send),
        Method("isRosterJID", &I::isRosterJID), Method("isSubscribed", &I::isSubscribed),
        Method("ChangePresence", &I::ChangePresence), Method("StartChat", &I::StartChat),
        Method("GetProfile", &I::GetProfile), Method("CreateDockableWindow", &I::CreateDockableWindow),
        Method("addPluginMenu", &I::addPluginMenu), Method("removePluginMenu", &I::removePluginMenu),
        Method("getAgentList", &I::getAgentList), Method("getAgentService", &I::getAgentService),
        Method("generateID", &I::generateID), Method("isBlocked", &I::isBlocked), Method("Block", &I::Block),
        Method("UnBlock", &I::UnBlock), Get("resource", &I::get_resource), Get("Port", &I::get_Port),
        Get("Priority", &I::get_Priority), Get("PresenceStatus", &I::get_PresenceStatus),
        Get("PresenceShow", &I::get_PresenceShow), Get("IsPaused", &I::get_IsPaused),
        Get("IsInvisible", &I::get_IsInvisible), Method("Connect", &I::Connect),
        Method("Disconnect", &I::Disconnect), Method("getPrefAsString", &I::getPrefAsString),
        Method("getPrefAsInt", &I::getPrefAsInt), Method("getPrefAsBool", &I::getPrefAsBool),
        Method("setPrefAsString", &I::setPrefAsString), Method("setPrefAsInt", &I::setPrefAsInt),
        Method("setPrefAsBool", &I::setPrefAsBool), Method("findChat", &I::findChat),
        Method("startSearch", &I::startSearch), Method("startRoom", &I::startRoom),
        Method("startInstantMsg", &I::startInstantMsg), Method("startBrowser", &I::startBrowser),
        Method("showJoinRoom", &I::showJoinRoom), Method("showPrefs", &I::showPrefs),
        Method("showCustomPresDialog", &I::showCustomPresDialog), Method("showDebug", &I::showDebug),
        Method("showLogin", &I::showLogin), Method("showToast", &I::showToast),
        Method("setPresence", &I::setPresence), Get("Roster", &I::get_Roster), Get("PPDB", &I::get_PPDB),
        Method("registerBrowseNS", &I::registerBrowseNS), Method("registerDiscoItem", &I::registerDiscoItem),
        Method("registerDiscoFeature", &I::registerDiscoFeature),
        Method("removeBrowseNS", &I::removeBrowseNS), Method("removeDiscoItem", &I::removeDiscoItem),
        Method("removeDiscoFeature", &I::removeDiscoFeature),
        Method("registerPresenceXML", &I::registerPresenceXML),
        Method("removePresenceXML", &I::removePresenceXML), Method("trackWindowsMsg", &I::trackWindowsMsg),
        Method("addContactMenu", &I::addContactMenu), Method("removeContactMenu", &I::removeContactMenu),
        Method("getActiveContact", &I::getActiveContact), Method("getActiveGroup", &I::getActiveGroup),
        Method("getActiveContacts", &I::getActiveContacts), Get("LocalIP", &I::get_LocalIP),
        Method("setPluginAuth", &I::setPluginAuth), Method("setAuthenticated", &I::setAuthenticated),
        Method("setAuthJID", &I::setAuthJID), Method("addMessageMenu", &I::addMessageMenu),
        Method("SkinForm", &I::SkinForm) };
    return entries;
}

} // namespace rilo
