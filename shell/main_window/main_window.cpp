/*
 * Builds the main window around a started session, ties its parts together and takes them down
 * again. SetClient has to come first; CreateMainWindow then makes the form, the services, the
 * frame and panels, the controllers, and last FormCreate sets their starting state. Window
 * messages, menu commands, close steps and session events arrive through callbacks that capture
 * the window and find the parts through its members when they run. The remaining methods largely
 * pass calls on to one part. Close releases the parts before the form they were built on.
 */
#include "shell/main_window/main_window.h"
#include "ui/dockable_form.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "platform/program_objects.h"
#include "platform/window_messages.h"
#include "shell/login/login_main_window.h"
#include "shell/login/login_panels.h"
#include "shell/main_window/idle_time.h"
#include "shell/main_window/macro_server.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "shell/main_window/main_menus.h"
#include "shell/main_window/main_messages.h"
#include "shell/main_window/main_panels.h"
#include "shell/main_window/main_session_reactions.h"
#include "shell/main_window/main_timers.h"
#include "shell/main_window/main_tray.h"
#include "shell/startup/client_session.h"
#include "shell/tool_windows/browse_form.h"
#include "shell/tool_windows/debug_form.h"
#include "ui/image_button.h"
#include "ui/picture_file.h"
#include "ui/riser_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

#include <iterator>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {

// The base is initialised first and from log itself; log_ takes the value by move only afterwards.
// Moving it into the base instead would leave log_ without its target.
TMainWindow::TMainWindow(TClientLog log, TTimerSource timers)
    : TDesktopShellWindow(log)
    , log_(std::move(log))
    , timers_(std::move(timers))
{
}

TMainWindow::~TMainWindow()
{
    // In a destructor the virtual call runs this class's Close, not an override in a derived
    // class. After an earlier Close it finds the owning pointers empty.
    Close();
    // Windows made for this one may outlive it (closed later, or never): they reach it no more.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<TfrmDockable*>(top); window && window->Windows() == this)
            window->ForgetWindows();
}

void TMainWindow::Close()
{
    // The console, the page switch and the service browsers reach the session and the form.
    if (form_) {
        CloseDebugForm();
        SetDebugPageSwitcher({});
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* browser = dynamic_cast<TfrmBrowse*>(top))
                browser->close();
    }
    eventLog_.Reset();
    // The reactions were given references to the menus and the services, so they go before both.
    reactions_.reset();
    menus_.reset();
    macros_.reset();
    // The panels listen on the session and live in the form.
    loginPanels_.reset();
    // Only forgotten here: the host is a child of the form and is deleted with it. The login
    // panels, which were given a reference to it, are already gone.
    loginHost_ = nullptr;
    // The message part was given the tray as a raw pointer, so it goes before tray_.
    messages_.reset();
    autoAway_.reset();
    tray_.reset();
    skins_.reset();
    // The program's services hold windows in the form and listeners on the session.
    services_.reset();
    // Last, because the parts above were built on the form. Deleting it also deletes its children,
    // among them the frame and the panels.
    form_.reset();
}

void TMainWindow::Logout()
{
    if (menus_)
        menus_->Logout();
}

void TMainWindow::StopConnecting()
{
    if (messages_)
        messages_->StopConnecting();
}

void TMainWindow::ShowRegistrationPage()
{
    log_(u"the registration page needs the web pane"_s);
}

void TMainWindow::Quit()
{
    // Without a form there is no close event to run the close steps, so the session is stopped and
    // the message loop ended here.
    if (!form_) {
        if (client_)
            client_->StopClientSession();
        QCoreApplication::quit();
        return;
    }
    // Asked from outside (a signal): nobody is there to answer the questions.
    quitting_ = true;
    // The AskYesNo step reads quitting_ while close() runs, so both flags are set before the call.
    form_->State.FReallyClose = true;
    form_->close();
}

// ---- creation ----

void TMainWindow::CreateMainWindow()
{
    if (!client_ || !client_->Session())
        throw std::logic_error("the main window needs the started session");
    form_ = std::make_unique<TfrmRiloMain>(timers_);
    auto services = MakeServices(*form_, client_->Context(), modals_);
    // The services' login is the window's: its login panels, or the command line's login.
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    // The session reactions run them at login, once the own vCard editor is gone.
    services->StartupActions = [this] { client_->StartupActions().RunStartupActions(*this); };
    services_ = std::move(services);
    form_->setWindowIcon(QIcon(ReadPixmapFile(u":/pictures/app/rilo.png"_s)));
    // FormCreate uses the tray, the menus and the reactions that MakeControllers makes, and
    // callbacks made on the way reach the frame and the panels, so the three calls keep this
    // order.
    MakeFrame();
    MakeControllers();
    FormCreate();
}

std::unique_ptr<TDesktopMainWindowServices> TMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    return std::make_unique<TDesktopMainWindowServices>(&form, context, &modals);
}

void TMainWindow::MakeFrame()
{
    // The steps below name tray_, autoAway_ and reactions_, which MakeControllers makes only
    // later. That works because each lambda looks the member up when it runs, not here.
    TJabberSession* session = client_->Session();
    TMainCloseSteps steps;
    steps.AskYesNo = [this](const QString& text, const QString& caption) {
        // quitting_ is tested first, so Quit gets its yes without a box being shown. The services
        // take the caption before the text, the reverse of the step.
        return quitting_ || services_->MessageBoxYesNo(caption, text, true);
    };
    steps.AnyChatHasTransfers = [this] { return services_->AnyChatHoldsFileTransfer(); };
    steps.ReleaseChatTransfers = [this] { services_->AllowDropTransfers(); };
    steps.CloseWindows = [this] {
        services_->CloseAllChats();
        services_->CloseVoiceChat();
        services_->CloseSubscribeDialogs();
        services_->CloseRecentCallForm();
        services_->CloseOwnVCard();
    };
    steps.SavePlacement = [this] { panels_->SavePlacement(); };
    steps.StopHooks = [this] { autoAway_.reset(); };
    steps.RemoveSessionListeners = [this] {
        reactions_.reset();
        panels_->RemoveSessionListeners();
        eventLog_.Reset();
    };
    steps.CloseSessionWindows = [this] {
        CloseDebugForm();
        CloseSessionWindows();
    };
    steps.StopClientSession = [this] { client_->StopClientSession(); };
    steps.FreeTrayIcon = [this] { tray_->RemoveTrayIcon(); };
    // Besides removing the icon, this step ends the message loop, which FreeTrayIcon does not.
    steps.RemoveTrayIcon = [this] {
        tray_->RemoveTrayIcon();
        log_(u"stopped"_s);
        QCoreApplication::quit();
    };
    steps.HideToTray = [this] { tray_->HideToTray(); };
    // A raw pointer is enough here and for panels_: the form is the parent and deletes them.
    frame_ = new TMainFrame(*form_, session, timers_, std::move(steps));

    panels_ = new TMainPanels(*form_, session, PanelWindows(), &modals_);
    // The two parts call each other through the window: a view mode goes from the panels to the
    // frame, a maximised state from the frame to the panels.
    panels_->OnSetViewMode = [this](bool full) { frame_->SetViewMode(full); };
    panels_->OnSetOwnNick = [this](const QString& nick) { SetOwnNick(nick); };
    panels_->OnFlash = [this] { QApplication::alert(form_.get()); };
    frame_->OnSetMaximizedState = [this](int state) { panels_->SetMaximizedState(state); };
    form_->OnShow = [this] { FormShow(); };
}

void TMainWindow::ShowOwnNickAndSign(const QString& nickname, const QString& sign)
{
    if (panels_)
        panels_->ShowOwnNickAndSign(nickname, sign);
}

void TMainWindow::ContentRelatorButtonClick()
{
    if (panels_)
        panels_->ContentRelatorButtonClick();
}

void TMainWindow::MakeControllers()
{
    TJabberSession* session = client_->Session();
    TfrmRiloMain& form = *form_;
    tray_ = std::make_unique<TMainTray>(form);
    tray_->SetSession(session);

    const TQeStartParams* params = client_->StartParams();
    TAutoAway::TOptions awayOptions;
    awayOptions.AATest = params && params->AATest;
    awayOptions.DebugLog = [this](const QString& line) { DebugLog(line); };
    autoAway_ = std::make_unique<TAutoAway>(*form.timAutoAway, form.State,
        SetupIdleSource([this](const QString& line) { DebugLog(line); }), awayOptions);
    autoAway_->SetSession(session);

    TMainMessageParts parts;
    parts.Commands = this;
    parts.Tray = tray_.get();
    parts.Services = this;
    parts.StartParams = client_->StartParams();
    parts.CommandLine = QCoreApplication::arguments();
    messages_ = std::make_unique<TMainMessages>(form, std::move(parts));
    messages_->SetSession(session);
    if (!messages_->Endpoint().IsListening())
        log_(u"no window endpoint: other programs cannot reach this client"_s);
    // Messages pass through WindowMessage, which logs some of them before messages_ acts on them.
    messages_->Endpoint().SetHandler([this](const TWindowMessage& message) { WindowMessage(message); });
    TMainWindowLoginHost::TActions loginActions;
    loginActions.Connect = [this] { messages_->Connect(); };
    loginActions.StopConnecting = [this] { messages_->StopConnecting(); };
    loginActions.ShowRegistration = [this] { ShowRegistrationPage(); };
    loginHost_ = new TMainWindowLoginHost(form, std::move(loginActions));
    loginPanels_ = std::make_unique<TLoginPanels>(*session, *loginHost_);
    macros_ = std::make_unique<TMacroServer>(client_->StartupActions(), *this);
    macros_->SetSession(session);

    // Made before the reactions, which take the menus by reference.
    menus_ = std::make_unique<TMainMenus>(form, *session, *this, *services_);
    reactions_ = std::make_unique<TMainSessionReactions>(form, *session, *this, *services_, *menus_);
    eventLog_ = session->Listen(u"/session"_s, [this](const QString& event, TXMLTag*) { log_(u"event "_s + event); });

    skins_ = std::make_unique<TMainWindowSkins>(form, skinnableWindows_);
    ConnectToolCommands();
    SetDebugPageSwitcher([this](bool forward) { SwitchCentrePage(forward); });
}

namespace {

// The browser's profile command opens the window's profile of the address.
class TMainBrowseServices : public TBrowseServices {
public:
    explicit TMainBrowseServices(TStartupActionTarget& window)
        : window_(window)
    {
    }
    void ShowProfile(const QString& jid) override { window_.ShowProfile(jid); }

private:
    TStartupActionTarget& window_;
};

} // namespace

// Each action is also the context object of its connection, so Qt ends the connection when the
// action is deleted and the lambda, which captures this, is not called after that.
void TMainWindow::ConnectToolCommands()
{
    TfrmRiloMain& form = *form_;
    browseServices_ = std::make_unique<TMainBrowseServices>(*this);
    QObject::connect(form.ShowXML1, &QAction::triggered, form.ShowXML1, [this] { ShowXML1Click(); });
    QObject::connect(form.mnuBrowser, &QAction::triggered, form.mnuBrowser, [this] { ShowBrowseWindow({}); });
    QObject::connect(form.mnuMyVCard, &QAction::triggered, form.mnuMyVCard, [this] {
        // Close releases services_ before the form, so the menu can exist without them.
        if (services_)
            services_->ShowOwnVCardModal({});
    });
}

void TMainWindow::ShowDebugForm()
{
    // The qualifier is needed: inside the class the member of the same name hides the namespace
    // function.
    if (client_)
        rilo::ShowDebugForm(client_->Context(), this);
}

void TMainWindow::ShowXML1Click()
{
    TJabberSession* session = client_ ? client_->Session() : nullptr;
    if (session && session->Prefs().GetBool(u"tracer_availabale_switch"_s))
        ShowDebugForm();
}

void TMainWindow::ShowBrowseWindow(const QString& jid)
{
    if (client_)
        rilo::ShowBrowseWindow(client_->Context(), this, browseServices_.get(), jid);
}

void TMainWindow::SwitchCentrePage(bool forward)
{
    if (!form_)
        return;
    TfrmRiloMain& form = *form_;
    QWidget* const pages[] = { form.panMainRoster, form.panTemp, form.panVoip, form.panAudio, form.panVideo };
    constexpr int count = int(std::size(pages));
    // With no page visible the switch starts from page 0; with several visible the last one in the
    // array wins.
    int current = 0;
    for (int n = 0; n < count; ++n)
        if (pages[n]->isVisibleTo(&form))
            current = n;
    // Going back adds count - 1 instead of subtracting 1, so the operand stays non-negative. With
    // five pages, back from page 0 gives (0 + 4) % 5 = 4, and forward from page 4 gives (4 + 1) %
    // 5 = 0.
    QWidget* next = pages[(current + (forward ? 1 : count - 1)) % count];
    form.State.FActivePagePanel = next;
    panels_->ShowPagePanel(next);
}

void TMainWindow::FormCreate()
{
    TJabberSession& session = *client_->Session();
    TfrmRiloMain& form = *form_;
    form.labVersion->clear();
    form.State.FCloseToTray = session.Prefs().GetBool(u"close-min"_s);
    // Calls the reaction to the preferences event directly, with no tag, instead of waiting for
    // the session to raise it.
    reactions_->SessionCallback(EventSessionPrefs, nullptr);
    tray_->AddTrayIcon();
    if (const TQeStartParams* params = client_->StartParams())
        session.SetPresence(params->Show, params->Status, params->Priority);
    // Group 1 stays off until EnableConnectedMenus turns it on.
    menus_->EnableMenuGroup(1, false);
    menus_->ApplyCaptions();
    // The debug switch opens the console from the start.
    if (const TQeStartParams* params = client_->StartParams(); params && params->Debug)
        ShowDebugForm();
    skinnableWindows_.LoadActiveSkinAtStart(ActiveSkin(
        session.Context().PrefEnvironment.ProgramFolder(), session.Prefs().GetString(u"activeskin_path"_s)));
}

void TMainWindow::FormShow()
{
    if (form_->State.FRestorePlacementOnShow)
        panels_->RestorePlacement();
    frame_->ApplyCornerRegion();
}

void TMainWindow::WindowMessage(const TWindowMessage& message)
{
    // What the other programs ask is logged as it comes.
    if (message.Msg == updater::WM_CLIENT_SHOW)
        log_(u"asked to show the main window"_s);
    else if (message.Msg == VexaMessageMessage())
        log_(u"another client was started"_s);
    messages_->Dispatch(message);
}

// The page name is compared without regard to case, and the console is hidden for pagroster even
// when dockForm is null.
void TMainWindow::DockIntoPage(QWidget* dockForm, const QString& pageName)
{
    if (!messages_)
        return;
    messages_->DockIntoPage(dockForm, pageName);
    // The centre pane goes back to the contact list: a console docked into it floats out, hidden.
    if (pageName.compare(u"pagroster"_s, Qt::CaseInsensitive) == 0)
        HideDebugForm();
}

void TMainWindow::CreateVoipPanel()
{
    throw std::runtime_error("this client has no phone-call panel");
}

void TMainWindow::ShowRiserAction(const QString& text, const QString& data, const QString& actionName)
{
    ShowOwnerlessActionToast(log_, text, data, actionName);
}

void TMainWindow::StartAfterShow()
{
    // A params that is not null implies that client_ is set, so the short-circuit test below can
    // use client_->Session().
    const TQeStartParams* params = client_ ? client_->StartParams() : nullptr;
    if (!params || !params->AutoLogin || !client_->Session()->ActiveProfile())
        log_(u"no automatic login"_s);
    // Posted in every case: the test above decides only the log line, not whether the login is
    // asked for.
    PostToSelf(WM_CLIENT_LOGIN);
}

void TMainWindow::ShowMainWindow()
{
    const TQeStartParams* params = client_->StartParams();
    // Minimized alone does not keep the window hidden: without automatic login it is shown.
    // StartMinimizedWithAutoLogin tests the same pair, so the two have to agree.
    if (params && params->Minimized && params->AutoLogin)
        return;
    form_->show();
}

void TMainWindow::OpenChatWindow(const QString& jid)
{
    log_(u"action: chat with "_s + jid);
}

void TMainWindow::ShowAddContactForm(const QString& jid)
{
    log_(u"action: add contact "_s + jid);
    if (panels_) {
        // The account is preset before the panel opens. The true below asks for the add-contact
        // view, as the ShowBottomPanel override shows.
        panels_->SetPresetAccount(jid);
        panels_->ShowBottomPanel(0, true);
    }
}

void TMainWindow::ShowProfile(const QString& jid)
{
    log_(u"action: profile of "_s + jid);
}

// ---- TShellWindowServices ----

QWidget* TMainWindow::MainWindow()
{
    return form_.get();
}

bool TMainWindow::GetLastInputInfo(std::uint32_t& lastInputTick)
{
    // Without the auto-away part, before it is made or after the close step StopHooks, the result
    // is false and lastInputTick is left as it was.
    return autoAway_ && autoAway_->GetLastInputInfo(lastInputTick);
}

void TMainWindow::DebugLog(const QString& text)
{
    rilo::DebugLog(text);
}

void TMainWindow::IqResult(const QString& event, TXMLTag* tag)
{
    if (messages_)
        messages_->IqResult(event, tag);
}

bool TMainWindow::IsMinimized()
{
    return tray_ && tray_->IsMinimized();
}

QWidget* TMainWindow::DockHostPage(const QString& pageName)
{
    if (!form_)
        return nullptr;
    // The table is in lower case, so the name is lowered first: PagVoip finds panVoip. An unknown
    // name, like a missing form, gives null.
    const QString name = pageName.toLower();
    const std::pair<const char16_t*, QWidget*> pages[] = { { u"pagroster", form_->panRoster },
        { u"pagtemp", form_->panTemp }, { u"pagvoip", form_->panVoip }, { u"pagaudio", form_->panAudio },
        { u"pagvideo", form_->panVideo } };
    for (const auto& [page, widget] : pages)
        if (name == QStringView(page))
            return widget;
    return nullptr;
}

void TMainWindow::StopTrayAlert()
{
    if (tray_)
        tray_->StopTrayAlert();
}

void TMainWindow::TrayAlert()
{
    if (tray_)
        tray_->StartTrayAlert();
}

bool TMainWindow::PresenceToastsAllowed()
{
    // One yes is enough: the form's flag can allow the toasts when the base class does not, but it
    // cannot forbid them.
    return TDesktopShellWindow::PresenceToastsAllowed() || (form_ && form_->State.FPresenceToastsAllowed);
}

void TMainWindow::SetPresetAccount(const QString& account)
{
    if (panels_)
        panels_->SetPresetAccount(account);
}

// ---- TMainWindowHost ----

std::int64_t TMainWindow::WindowHandle()
{
    return messages_ ? std::int64_t(messages_->Handle()) : 0;
}

void TMainWindow::TrackWindowsMsg(quint32 message)
{
    if (messages_)
        messages_->TrackWindowsMsg(message);
}

void TMainWindow::PostToSelf(std::uint32_t message)
{
    // Goes out through the endpoint whose handler is WindowMessage, so it takes the same path as a
    // message from another program. Before messages_ exists it is dropped.
    if (messages_)
        messages_->Endpoint().PostMessage(TWindowMessage { message, 0, 0, {} });
}

void TMainWindow::CloseWindow()
{
    // Sets neither quitting_ nor FReallyClose, so unlike Quit it does not answer the close
    // questions in advance.
    form_->close();
}

QString TMainWindow::MyDocumentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool TMainWindow::StartMinimizedWithAutoLogin()
{
    const TQeStartParams* params = client_->StartParams();
    return params && params->Minimized && params->AutoLogin;
}

void TMainWindow::SetPresenceIcon(int index)
{
    form_->State.FPresenceIndex = index;
    tray_->SetPresenceIcon(index);
    // The status button is a tool button of the view: its picture is set here.
    const TPresenceLook look = PresenceLook(index);
    // Only girl selects GirlButtonImage; an empty or other gender takes ButtonImage. A look
    // without a picture leaves the button as it is.
    const std::optional<int> picture
        = form_->State.OwnGender == u"girl"_s ? look.GirlButtonImage : look.ButtonImage;
    if (picture)
        panels_->SetStatusButtonImage(*picture);
}

void TMainWindow::AddTrayIcon()
{
    tray_->AddTrayIcon();
}

void TMainWindow::RemoveTrayIcon()
{
    tray_->RemoveTrayIcon();
}

void TMainWindow::SetTrayTip(const QString& tip)
{
    tray_->SetTrayTip(tip);
}

void TMainWindow::SetOwnNick(const QString& nick)
{
    // The tray keeps the nickname: it compares it with the one kept before.
    tray_->SetOwnNick(nick);
}

void TMainWindow::SetStatusButtonImage(int index)
{
    panels_->SetStatusButtonImage(index);
}

void TMainWindow::SetOwnGender(const QString& gender)
{
    panels_->SetOwnGender(gender);
}

void TMainWindow::ShowBottomPanel(int height, TBottomPanelView view)
{
    panels_->ShowBottomPanel(height, view == TBottomPanelView::AddContact);
}

void TMainWindow::ClickVisibleModeButton()
{
    // True means the full mode, so a hidden simple-mode button asks for full and a shown one for
    // simple. isHidden tells of the button's own state: it stays false when just the form around
    // it is hidden.
    frame_->SetViewMode(form_->btnSimpleMode->isHidden());
}

void TMainWindow::SetEmoticonListsColor(const QColor& color)
{
    if (services_)
        services_->SetEmoticonListsColor(color);
}

void TMainWindow::MinimizeToTray()
{
    tray_->HideToTray();
}

// ---- TMainWindowCommands ----

void TMainWindow::ShowLoginForm()
{
    loginPanels_->ShowLoginForm();
}

void TMainWindow::ShowLoginFormAndLogin()
{
    TJabberSession* session = client_->Session();
    const TQeStartParams* params = client_->StartParams();
    if (session->Active())
        return;
    // A profile the panel made (named by its account) logs in through the panel; one of the
    // command line or a descriptor (named by its JID) holds its account and password already.
    const TJabberProfile* profile = session->ActiveProfile();
    // With automatic login, Name ann@host and Username ann go on to connect directly, while Name
    // ann and Username ann go to the panel. The null tests come first because the last test reads
    // the profile.
    if (!params || !params->AutoLogin || !profile || profile->Name == profile->Username) {
        loginPanels_->ShowLoginFormAndLogin();
        return;
    }
    log_(u"logging in as %1"_s.arg(session->GetBareJid()));
    messages_->Connect();
    loginPanels_->ShowLoggingInPanel();
}

void TMainWindow::Reconnect()
{
    TJabberSession* session = client_->Session();
    if (session->Active())
        return;
    // Without a profile or a password there is nothing to reconnect with, so the choice is handed
    // to ShowLoginFormAndLogin.
    if (!session->ActiveProfile() || session->GetPassword().isEmpty()) {
        ShowLoginFormAndLogin();
        return;
    }
    log_(u"reconnecting as %1"_s.arg(session->GetBareJid()));
    // A throw in Connect skips the assignment, so started stays false and, once RunPanelHandler
    // returns, the login panel is shown instead of the logging-in one.
    bool started = false;
    RunPanelHandler([&] {
        messages_->Connect();
        started = true;
    });
    if (started)
        loginPanels_->ShowLoggingInPanel();
    else
        loginPanels_->ShowLoginForm();
}

void TMainWindow::EnableContactMenus(bool enabled)
{
    menus_->EnableMenuGroup(2, enabled);
}

void TMainWindow::EnableConnectedMenus(bool enabled)
{
    menus_->EnableMenuGroup(1, enabled);
}

void TMainWindow::ShowReconnectCaptions(const QString& loginCaption, const QString&)
{
    // The countdown shows on the contact list: a failed attempt's logging-in panel goes.
    if (!loginCaption.isEmpty() && loginPanels_)
        loginPanels_->CloseLoggingInPanel();
}

void TMainWindow::ShowToast(const QString& text)
{
    log_(u"toast: "_s + text);
    ShowRiser(form_.get(), text);
}

void TMainWindow::ShowPagePanel(QWidget* page)
{
    panels_->ShowPagePanel(page);
}

void TMainWindow::ScrollVoiceMailPage(qint64, qint64)
{
    // The voice-mail page belongs to the web pane, which does not exist yet.
}

QString TMainWindow::ContactAt(const QPoint&)
{
    return {};
}

void TMainWindow::StartFileSend(const QString& fullJid, const QString& fileName)
{
    // The two-argument arg replaces both markers in one pass, so a file name that itself contains
    // %2 is not filled in with the address.
    log_(u"no window yet: file %1 to %2"_s.arg(fileName, fullJid));
}

} // namespace rilo
