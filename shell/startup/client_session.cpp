/*
 * Brings the client up to the point where windows may be created, and takes it down again.
 * StartClientSession works in a fixed order: library check, command line, data folder and merged
 * update, session, check for another client, controllers, preferences, descriptor, profile,
 * responders and update timer. The steps hand results on through commandLine_, startParams_ and
 * session_, so session_ must exist before controllers, preferences or profile are touched. A false
 * return may leave part of this built; StopClientSession takes down what exists, and FinalCleanUp
 * then frees the parameters and libraries. The destructor runs both.
 */
#include "shell/startup/client_session.h"

#include "core/app_folders.h"
#include "core/jabber_auth.h"
#include "core/jabber_session.h"
#include "core/responders.h"
#include "core/session_context.h"
#include "core/xml_utils.h"
#include "platform/program_objects.h"
#include "platform/system_text.h"
#include "platform/window_messages.h"
#include "shell/startup/get_opts.h"
#include "shell/startup/library_registration.h"
#include "text/language_strings.h"
#include "text/text_filter.h"
#include "ui/client_services.h"
#include "ui/dockable_form.h"
#include "ui/public_function_xml.h"

#include <QFileInfo>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The files whose absence ends the start-up, as the messages name them.
const QString kConfigLibraryName = u"RiloConfig.so"_s;
const QString kCipherLibraryName = u"Vormac.so"_s;
const QString kCipherLibraryPath = u"Rilo/Dlls/Vormac.so"_s;
const QString kIconFile = u"Rilo.ico"_s;

// The child's text; the child is removed once read, so that no copy of a password stays.
std::optional<QString> TakeChildText(TXMLTag& parent, const QString& name)
{
    // No value means the child is missing, an empty string that it is there without text;
    // ApplyConnectElement overwrites the profile in the second case too.
    TXMLTag* child = parent.FirstChild(name);
    if (!child)
        return std::nullopt;
    const QString text = child->Text();
    parent.RemoveNode(child);
    return text;
}

// Compares pointers, not names, because AddProfile hands back the profile and not its place in the
// list.
int IndexOfProfile(const TPrefController& prefs, const TJabberProfile* profile)
{
    for (int i = 0; i < prefs.Profiles().Count(); ++i) {
        if (prefs.Profiles().Objects(i) == profile)
            return i;
    }
    return -1;
}

} // namespace

TClientSession::TClientSession(TSessionContext& context, const QStringList& params, TClientServices services)
    : context_(context)
    , params_(params)
    , services_(std::move(services))
{
    // From here on Register can be called without a check, as RegisterCipherLibrary does.
    if (!services_.Register)
        services_.Register = RegisterLibrary;
}

TClientSession::~TClientSession()
{
    // The session has to go before the libraries are freed. If the caller has already stopped it,
    // this second call finds the pointers empty.
    StopClientSession();
    FinalCleanUp();
}

bool TClientSession::LauncherRunning()
{
    return NamedObjectExists(updater::kPathMutex);
}

void TClientSession::OpenLauncherEvent()
{
    launcherEvent_ = TNamedObject::Open(updater::kClientEvent);
}

void TClientSession::CloseLauncherEvent()
{
    launcherEvent_.Close();
}

QString TClientSession::GetCommandLineText() const
{
    // The qualification is needed: the plain name would find this member, which takes no argument.
    return rilo::GetCommandLineText(params_);
}

void TClientSession::ShowErrorBox(const QString& text)
{
    if (services_.StartupUi)
        services_.StartupUi->ShowErrorBox(text);
}

void TClientSession::ShowToast(const QString& text)
{
    if (context_.Ui)
        context_.Ui->ShowRiser(text);
}

bool TClientSession::CheckLibraries()
{
    const QString folder = context_.PrefEnvironment.ProgramFolder();
    if (!LoadTextFilter(folder)) {
        ShowErrorBox(LangStr("RiloMain", "095_msg"));
        return false;
    }
    if (!context_.Config.LoadConfigLibrary()) {
        ShowErrorBox(LangStr("RiloMain", "100_msg") + kConfigLibraryName);
        return false;
    }
    // The cipher library is only looked for here, not loaded; RegisterCipherLibrary uses the same
    // path later.
    if (!QFileInfo(folder + kCipherLibraryPath).isFile()) {
        ShowErrorBox(LangStr("RiloMain", "100_msg") + kCipherLibraryName);
        return false;
    }
    return true;
}

void TClientSession::RegisterCipherLibrary()
{
    try {
        services_.Register(context_.PrefEnvironment.ProgramFolder() + kCipherLibraryPath);
    } catch (const std::exception& error) {
        qWarning("%s", error.what());
    }
}

bool TClientSession::AnotherClientRuns()
{
    // A client whose window is found can be told directly to show itself. The named object below
    // covers one whose window is not found, which is reached by broadcast instead.
    if (const std::optional<TWindowHandle> window = FindWindow(updater::kClientWindowClass)) {
        PostMessage(*window, TWindowMessage { updater::WM_CLIENT_SHOW, 0, 0, {} });
        return true;
    }
    bool existed = false;
    clientMutex_ = TNamedObject::Create(kClientMutex, &existed);
    // An object that could not be created counts as another client too, so the start-up ends. On
    // success clientMutex_ holds the object until StopClientSession.
    if (!clientMutex_.IsOpen() || existed) {
        BroadcastMessage(TWindowMessage { RegisterWindowMessage(kVexaMessage), 0, 0, {} });
        return true;
    }
    return false;
}

// Needs session_, to which each of these objects is given a reference; StopClientSession therefore
// drops them before the session.
void TClientSession::CreateControllers()
{
    if (!services_.Objects)
        return;
    fileServer_ = services_.Objects->CreateFileServer(*session_);
    guiFactory_ = services_.Objects->CreateGUIFactory(*session_);
    notifyController_ = services_.Objects->CreateNotifyController(*session_);
    subController_ = services_.Objects->CreateSubController(*session_);
}

void TClientSession::ApplyPreferences()
{
    TPrefController& prefs = session_->Prefs();
    // Debug and Minimized hold if either the command line or the preferences ask for them; AATest
    // and OnTop come from the command line alone.
    startParams_->Debug = commandLine_.Debug || prefs.GetBool(u"debug"_s);
    startParams_->Minimized = commandLine_.Minimized || prefs.GetBool(u"min_start"_s);
    startParams_->AATest = commandLine_.AATest;
    startParams_->OnTop = commandLine_.OnTop;
    // Only the exact text "yes" stores true; "no" or "YES" stores false. Without the option the
    // stored preference stays.
    if (commandLine_.Expanded)
        SavePrefsOrReport(nullptr, [&] { prefs.SetBool(u"expanded"_s, *commandLine_.Expanded == u"yes"); });
    const QString icon = context_.PrefEnvironment.ProgramFolder() + kIconFile;
    if (QFileInfo(icon).isFile() && services_.StartupUi)
        services_.StartupUi->SetApplicationIcon(icon);
}

bool TClientSession::StartClientSession()
{
    if (!CheckLibraries())
        return false;

    // Must exist before ApplyPreferences and ChooseProfile, which both write into it.
    startParams_ = std::make_unique<TQeStartParams>();
    commandLine_ = ReadClientCommandLine(params_, LangStr("Roster", "364"), context_.Ui);
    if (commandLine_.Help) {
        ShowToast(CommandLineHelpText());
        return false;
    }

    const QString programFolder = context_.PrefEnvironment.ProgramFolder();
    const QString dataFolder = GetDataFolder(programFolder);
    if (dataFolder.isEmpty() && commandLine_.Config.isEmpty()) {
        // Nowhere to keep the preferences: every setting would fail to save.
        ShowErrorBox(u"无法保存设置：数据文件夹 %1 和 %2 都不能写入。"_s.arg(
            ProgramDataFolder(programFolder), UserDataFolder()));
        return false;
    }
    // The merge comes before the session is given the path of RILO.xml. With a config path on the
    // command line the merge still goes to the data folder's file, but the session gets the other
    // path.
    if (!dataFolder.isEmpty())
        MergeUpdateFile(dataFolder + u"RILO.xml"_s, dataFolder + u"Update.xml"_s, context_.Ui);
    QString prefsPath = commandLine_.Config;
    if (prefsPath.isEmpty() && !dataFolder.isEmpty())
        prefsPath = dataFolder + u"RILO.xml"_s;
    session_ = std::make_unique<TJabberSession>(prefsPath, context_);

    if (services_.Objects)
        udpController_ = services_.Objects->CreateUDPController(kUdpControllerPort);
    const QString locale = session_->Prefs().GetString(u"locale"_s);
    if (!locale.isEmpty() && services_.StartupUi)
        services_.StartupUi->UseLanguage(locale);
    auto auth = std::make_unique<TStandardAuth>(*session_);
    // Ownership passes to the session on the next line; the raw pointer stays so that
    // ApplyConnectElement can hand over a token.
    auth_ = auth.get();
    session_->SetAuthAgent(std::move(auth));

    if (AnotherClientRuns())
        return false;

    CreateControllers();
    ApplyPreferences();

    std::unique_ptr<TXMLTag> connect;
    TJabberID descriptorJid;
    if (commandLine_.Xmpp) {
        const QString& path = *commandLine_.Xmpp;
        if (!QFileInfo::exists(path))
            ShowToast(u"文件未找到:"_s + path);
        // A descriptor replaces the JID of the command line. If it yields no connect element,
        // ChooseProfile goes on as though no JID had been given.
        commandLine_.Jid.clear();
        actions_.ReadStartupDescriptor(path, connect, descriptorJid);
    }
    session_->ActivateProfile(ChooseProfile(connect.get(), descriptorJid));
    session_->OwnPresence().SetInvisible(commandLine_.Invisible);

    CreateResponders(*session_, responders_);
    updateTimer_ = std::make_unique<TUpdate>(programFolder, context_.Timers, services_.StartProgram);
    updateTimer_->Timer().Start(TUpdate::kInterval);
    if (services_.Objects) {
        vexaController_ = services_.Objects->CreateVexaController();
        vexaRoster_ = services_.Objects->CreateVexaRoster();
        vexaPPDB_ = services_.Objects->CreateVexaPPDB();
    }

    startParams_->Priority = commandLine_.Priority;
    startParams_->Show = commandLine_.Show;
    startParams_->Status = commandLine_.Status;
    return true;
}

// Settles a name first, then finds or adds the profile of that name and writes the given values
// into it. A connect element takes precedence, then a named profile, then a JID alone: "-j
// ann@host/home" without "-f" uses the profile "ann@host". With no name the preferences decide.
int TClientSession::ChooseProfile(TXMLTag* connect, const TJabberID& descriptorJid)
{
    TPrefController& prefs = session_->Prefs();
    TJabberID jid;
    QString name;
    TJabberProfile* profile = nullptr;
    if (connect) {
        jid = descriptorJid;
        name = u"-*- Temp profile: %1 -*-"_s.arg(jid.BareJid());
        profile = prefs.AddProfile(name);
        profile->Temporary = true;
    } else if (!commandLine_.ProfileGiven) {
        if (!commandLine_.Jid.isEmpty()) {
            jid = TJabberID(commandLine_.Jid);
            name = jid.BareJid();
        }
    } else {
        jid = TJabberID(commandLine_.Jid);
        name = commandLine_.Profile;
    }

    if (name.isEmpty()) {
        const int active = prefs.GetInt(u"profile_active"_s);
        startParams_->AutoLogin = prefs.GetBool(u"auto_login"_s);
        // A stored index outside the list becomes 0: with 2 profiles, both -1 and 2 give 0. An
        // empty list gives 0 as well.
        return active < 0 || active >= prefs.Profiles().Count() ? 0 : active;
    }

    if (!profile) {
        const int found = prefs.Profiles().IndexOf(name);
        profile = found >= 0 ? prefs.Profiles().Objects(found) : prefs.AddProfile(name);
    }
    const int index = IndexOfProfile(prefs, profile);
    // Without a JID (a profile named alone) the profile keeps its account.
    if (!jid.Jid().isEmpty()) {
        profile->Username = jid.User();
        profile->Server = jid.Domain();
    }
    if (!commandLine_.Resource.isEmpty())
        profile->Resource = commandLine_.Resource;
    // -1 is what the command line holds when no priority was given, so the profile keeps its own.
    if (commandLine_.Priority != -1)
        profile->Priority = commandLine_.Priority;
    if (!commandLine_.Password.isEmpty())
        profile->SetPassword(Trim(commandLine_.Password));

    // The element is applied last, so its values win over those set above from the JID and the
    // command line. This path returns without calling SaveProfiles.
    if (connect) {
        ApplyConnectElement(*profile, *connect);
        SavePrefsOrReport(nullptr, [&] { prefs.SetInt(u"profile_active"_s, index); });
        startParams_->AutoLogin = true;
        return index;
    }
    // The profile is used for this run whether or not the file takes it.
    SavePrefsOrReport(nullptr, [&] { prefs.SaveProfiles(); });
    // A profile that is not valid is still returned for activation, but it is not stored as the
    // active one and AutoLogin is not set for it.
    if (profile->IsValid()) {
        SavePrefsOrReport(nullptr, [&] { prefs.SetInt(u"profile_active"_s, index); });
        startParams_->AutoLogin = true;
    }
    return index;
}

// What the element lacks leaves the profile as it was. An empty ip or port counts as lacking,
// while username, password and resource are taken even when empty. For ssl the child's presence is
// enough, whatever its text.
void TClientSession::ApplyConnectElement(TJabberProfile& profile, TXMLTag& connect)
{
    if (const QString ip = connect.ChildText(u"ip"_s); !ip.isEmpty())
        profile.Host = ip;
    if (connect.HasChild(u"ssl"_s))
        profile.Ssl = true;
    if (const QString port = connect.ChildText(u"port"_s); !port.isEmpty())
        profile.Port = StrToIntOrZero(port);
    TXMLTag* authenticate = connect.FirstChild(u"authenticate"_s);
    if (!authenticate)
        return;
    if (const std::optional<QString> username = TakeChildText(*authenticate, u"username"_s))
        profile.Username = *username;
    if (const std::optional<QString> password = TakeChildText(*authenticate, u"password"_s))
        profile.SetPassword(*password);
    if (const std::optional<QString> resource = TakeChildText(*authenticate, u"resource"_s))
        profile.Resource = *resource;
    // The token is copied because the connect element belongs to StartClientSession and goes when
    // that returns.
    if (TXMLTag* token = authenticate->FirstChild(u"tokenauth"_s); token && auth_)
        auth_->SetTokenAuth(TXMLTag::CreateCopy(*token));
}

void TClientSession::StopClientSession()
{
    DestroyResponders(responders_);
    if (updateTimer_) {
        updateTimer_->Timer().Stop();
        updateTimer_.reset();
    }
    if (session_) {
        fileServer_.reset();
        notifyController_.reset();
        guiFactory_.reset();
        subController_.reset();
        udpController_.reset();
        // Cleared along with the session, which owns the object it points to.
        auth_ = nullptr;
        session_.reset();
    }
    // Released only after the session is gone, so a client started meanwhile still finds this one
    // running.
    clientMutex_.Close();
    vexaRoster_.reset();
    vexaPPDB_.reset();
    vexaController_.reset();
}

void TClientSession::FinalCleanUp()
{
    actions_.ClearStartupActions();
    startParams_.reset();
    CloseLauncherEvent();
    FreeTextFilter();
    context_.Config.FreeConfigLibrary();
}

} // namespace rilo
