#include "app/program_main_window.h"

#include "app/audio_part.h"
#include "app/chat_part.h"
#include "app/contact_dialogs_part.h"
#include "app/messages_part.h"
#include "app/options_part.h"
#include "app/portrait_part.h"
#include "app/transfer_part.h"
#include "app/video_part.h"
#include "app/voice_mail_part.h"
#include "app/voice_message_part.h"
#include "app/voip_part.h"
#include "app/web_part.h"
#include "contacts/roster_window.h"
#include "contacts/subscribe_form.h"
#include "conversations/history_folder.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "media/wave_devices.h"
#include "platform/system_text.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "shell/main_window/main_panels.h"
#include "shell/startup/client_main.h"
#include "shell/startup/client_session.h"
#include "ui/dockable_form.h"
#include "ui/image_button.h"
#include "ui/riser_window.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    TProgramMainWindowServices(
        TProgramMainWindow& window, QWidget* form, TSessionContext& context, TModalFormManager* modals,
        TContactDialogsPart& contacts)
        : TDesktopMainWindowServices(form, context, modals)
        , window_(window)
        , roster_(window.Roster())
        , contacts_(contacts)
    {
    }

    // The login panel, shown when the session ended.
    void ShowLoginForm() override
    {
        if (window_.LoginPanels())
            window_.ShowLoginForm();
    }

    // The preferences dialog.
    void ShowOptions() override { Options->ShowOptions(); }
    void FreeOptions() override { Options->FreeOptions(); }

    // The contact list window.
    bool HasRosterWindow() override { return roster_.HasRosterWindow(); }
    TRosterSelection GetSelection() override { return roster_.GetSelection(); }
    void SetStatusImage(int index) override { ForRoster([&](TfrmRosterWindow& w) { w.SetStatusImage(index); }); }
    void BeginNewGroup() override { ForRoster([](TfrmRosterWindow& w) { w.BeginNewGroup(); }); }
    void popGrpRenameClick() override { ForRoster([](TfrmRosterWindow& w) { w.popGrpRenameClick(); }); }
    void M1Click() override { ForRoster([](TfrmRosterWindow& w) { w.M1Click(); }); }
    void FindContact() override { ForRoster([](TfrmRosterWindow& w) { w.FindContact(); }); }
    void popAudioChatClick() override { ForRoster([](TfrmRosterWindow& w) { w.popAudioChatClick(); }); }
    void N15Click() override { ForRoster([](TfrmRosterWindow& w) { w.N15Click(); }); }
    void N27Click() override { ForRoster([](TfrmRosterWindow& w) { w.N27Click(); }); }

    // Chats.
    // Files dropped on the main window run without a chat window: they count too.
    bool AnyChatHoldsFileTransfer() override
    {
        TChatPart* chats = TChatPart::Current();
        TTransferPart* transfers = TTransferPart::Current();
        return (chats && chats->AnyChatHoldsFileTransfer())
            || (transfers && transfers->Transfers().AnyRunningOutsideChats());
    }
    void AllowDropTransfers() override
    {
        if (TChatPart* chats = TChatPart::Current())
            chats->AllowDropTransfers();
    }
    void SetEmoticonsEnabled(bool enabled) override
    {
        if (TChatPart* chats = TChatPart::Current())
            chats->SetEmoticonsEnabled(enabled);
    }
    void SetEmoticonListsColor(const QColor& color) override
    {
        if (TChatPart* chats = TChatPart::Current())
            chats->SetEmoticonListsColor(color);
    }
    void CloseAllChats() override
    {
        if (TChatPart* chats = TChatPart::Current())
            chats->CloseAllChats();
    }
    void OpenChatWindow(const QString& bareJid) override
    {
        if (TChatPart* chats = TChatPart::Current())
            chats->OpenChatWindow(bareJid, QString(), true, QString());
    }
    QString ShowChatPicker() override { return contacts_.ShowChatPicker(); }
    void CloseChatPicker() override { contacts_.CloseChatPicker(); }

    // The contacts' dialogs.
    void CloseSubscribeDialogs() override { rilo::CloseSubscribeDialogs(); }
    void CloseOwnVCard() override { contacts_.CloseOwnVCard(); }
    void FreeAddRosterForm() override { contacts_.FreeAddRosterForm(); }

    // Portraits.
    void CreatePortraitManager() override { Portraits->CreatePortraitManager(); }
    void FreePortraitManager() override { Portraits->FreePortraitManager(); }
    void AttachOwnPortrait(const QString& bareJid) override { Portraits->AttachOwnPortrait(bareJid); }
    void DetachOwnPortrait() override { Portraits->DetachOwnPortrait(); }

    // Peer media and voice chat.
    void RefreshLocalEndpoints() override
    {
        if (TAudioPart* audio = ProgramAudioPart())
            audio->RefreshLocalEndpoints();
    }
    void CloseVoiceChat() override
    {
        if (TAudioPart* audio = ProgramAudioPart())
            audio->CloseVoiceChat();
    }
    bool HasSoundCard() override { return rilo::HasSoundCard(); }
    void ShowNoSoundCardMessage() override
    {
        if (TAudioPart* audio = ProgramAudioPart())
            audio->ShowNoSoundCardMessage();
    }

    // Telephony.
    void StartPhoneCall(const QString& number, const QString& name, const QString& contactJid) override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->StartPhoneCall(number, name, contactJid);
    }
    bool IsTalking() override { return window_.Voip() && window_.Voip()->IsTalking(); }
    void HangUp() override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->HangUp();
    }
    void ResetCallWindows() override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->ResetCallWindows();
    }
    void UpdateRecentCallForm() override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->UpdateRecentCallForm();
    }
    void CloseRecentCallForm() override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->CloseRecentCallForm();
    }

    // The help page and other outside addresses: the desktop's browser, else the main
    // window's own web pane, which the full mode shows.
    void OpenUrl(const QString& url) override
    {
        if (window_.OpenWithDesktop && window_.OpenWithDesktop(QUrl(url)))
            return;
        if (!Web)
            return;
        window_.Log()(u"no desktop browser: "_s + url + u" opens in the web pane"_s);
        if (TfrmRiloMain* form = window_.Form()) {
            if (!form->State.FFullMode && window_.Frame())
                window_.Frame()->SetViewMode(true);
            if (form->isMinimized() || form->isHidden())
                form->showNormal();
            form->raise();
            form->activateWindow();
        }
        Web->Pane().OpenInCustomTab(url);
    }

    // The web pane.
    void EnableVoiceMailButton(bool enabled) override { Web->Pane().EnableVoiceMailButton(enabled); }
    void ResetWebPane() override { Web->Pane().ResetWebPane(); }
    void OpenWelcomePage() override { Web->Pane().OpenWelcomePage(); }
    void FreeHomeBrowser() override { Web->Pane().FreeHomeBrowser(); }
    void RequestVoiceMailList() override { Web->VoiceMail().RequestVoiceMailList(); }
    void CloseMessageRecorder() override { VoiceMessages->CloseMessageRecorder(); }
    void CloseVoiceMailList() override { Web->VoiceMailList().CloseVoiceMailList(); }

    ~TProgramMainWindowServices() override
    {
        // The voice-mail list outlives the item views of the voice-message part.
        if (Web)
            Web->VoiceMailList().SetItemViews(nullptr);
    }

    std::unique_ptr<TOptionsPart> Options;
    std::unique_ptr<TPortraitPart> Portraits;
    std::unique_ptr<TWebPart> Web;
    std::unique_ptr<TVoiceMessagePart> VoiceMessages;

private:
    template <class TCommand> void ForRoster(TCommand command)
    {
        if (TfrmRosterWindow* window = roster_.Window())
            command(*window);
    }

    TProgramMainWindow& window_;
    TRosterPart& roster_;
    TContactDialogsPart& contacts_;
};

} // namespace

bool OpenWithDesktopBrowser(const QUrl& url)
{
    // Without a handler for web addresses the desktop would take the address and show nothing.
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (opener.isEmpty())
        return false;
    if (qEnvironmentVariableIsEmpty("BROWSER")) {
        const QString query = QStandardPaths::findExecutable(u"xdg-mime"_s);
        if (query.isEmpty())
            return false;
        QProcess process;
        process.start(query, { u"query"_s, u"default"_s, u"x-scheme-handler/"_s + url.scheme() });
        if (!process.waitForFinished(3000) || process.readAllStandardOutput().trimmed().isEmpty())
            return false;
    }
    return QDesktopServices::openUrl(url);
}

TProgramMainWindow::TProgramMainWindow(TClientLog log, TTimerSource timers)
    : TMainWindow(std::move(log), std::move(timers))
    , OpenWithDesktop(OpenWithDesktopBrowser)
{
}

TProgramMainWindow::~TProgramMainWindow()
{
    // The windows go before the parts they call.
    Close();
}

void TProgramMainWindow::CreateVoipPanel()
{
    if (!Client())
        throw std::logic_error("the phone-call panel needs the started session");
    if (!voip_)
        voip_ = std::make_unique<TVoipPart>(*this, *Client());
}

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    modals_ = &modals;
    contactDialogs_ = MakeContactDialogsPart(
        *this, *Client()->Session(), modals, [this] { return roster_.SelectedGroup(); });
    auto services
        = std::make_unique<TProgramMainWindowServices>(*this, &form, context, &modals, *contactDialogs_);
    services->Options = std::make_unique<TOptionsPart>(context, this, &modals,
        TOptionsPart::TMainWindowParts { [this] { return Panels(); }, [this] { return &SkinnableWindows(); } });
    services->HistoryFolder = [session = Client()->Session(), &context](const QString& documentsFolder,
                                  const QString& accountId, TJabberProfile& profile) {
        ApplyDefaultHistoryFolder(DefaultHistoryFolder(documentsFolder, accountId, SystemCodePage()), profile,
            context.RecentCall,
            [session] { SavePrefsOrReport(nullptr, [session] { session->Prefs().SaveProfiles(); }); });
    };
    TPelkFaceImagMgr::TEnvironment portraits;
    portraits.ProgramFolder = context.PrefEnvironment.ProgramFolder();
    services->Portraits = std::make_unique<TPortraitPart>(*Client()->Session(), form.imgMainFace, portraits);
    portraits_ = services->Portraits.get();
    services->Web = std::make_unique<TWebPart>(*this, form, *Client()->Session(), context, Log());
    web_ = static_cast<QObject*>(services->Web.get());
    services->Web->NeededVoipPanel = [this] { return voip_ ? voip_->NeededPanel() : nullptr; };
    services->VoiceMessages = std::make_unique<TVoiceMessagePart>(*this, *Client()->Session(),
        TVoiceMessagePart::TLinks { [web = services->Web.get()] { return web->Pane().panShowRecordWord; },
            [this](const QString& jid) { return contactDialogs_->ShowProfile(jid); }, &modals, &form.ImgLst24b });
    voiceMessages_ = services->VoiceMessages.get();
    services->Web->VoiceMailList().SetItemViews(voiceMessages_);
    services->Web->OnShowMessageRecorder = [part = voiceMessages_] { part->ShowMessageRecorder(); };
    if (TAudioPart* audio = ProgramAudioPart())
        audio->SetMainWindow(this, [options = services->Options.get()] { return options->SilenceLevel(); });
    if (TVideoPart* video = ProgramVideoPart()) {
        video->SetMainWindow(this);
        video->ConnectCommand(form.mnuVideoChat, [this] { return Services().GetSelection(); });
    }
    if (TChatPart* chats = TChatPart::Current()) {
        chats->SetWindows(this, &modals);
        chats->SetHost(MakeChatPartHost(*this));
    }
    if (TMessagesPart* messages = TMessagesPart::Current())
        messages->SetHost(MakeMessagesPartHost(*this, &modals));
    if (TTransferPart* transfers = TTransferPart::Current())
        transfers->SetModalForms(&modals);
    return services;
}

void TProgramMainWindow::OpenChatWindow(const QString& jid)
{
    // Logged as every start-up action is.
    TMainWindow::OpenChatWindow(jid);
    if (TChatPart* chats = TChatPart::Current())
        chats->OpenChatWindow(jid, QString(), true, QString());
}

TWebPart* TProgramMainWindow::Web() const
{
    return static_cast<TWebPart*>(web_.data());
}

TMainPanelWindows* TProgramMainWindow::PanelWindows()
{
    return contactDialogs_.get();
}

void TProgramMainWindow::ShowAddContactForm(const QString& jid)
{
    TMainWindow::ShowAddContactForm(jid);
    if (contactDialogs_)
        contactDialogs_->PresetAddContact(jid);
}

void TProgramMainWindow::ShowProfile(const QString& jid)
{
    Log()(u"action: profile of "_s + jid);
    if (contactDialogs_)
        contactDialogs_->ShowProfile(jid);
}

void TProgramMainWindow::CreateRosterWindow()
{
    if (!Client() || !Client()->Session())
        return;
    // The roster snapshot lives as long as the contact list.
    plugins_ = std::make_unique<TPluginsPart>(*Client()->Session(),
        Client()->Session()->Context().PrefEnvironment.ProgramFolder(), MakePluginsPartLinks(*this, *Client(), Services()));
    TRosterPartLinks links;
    links.Modals = modals_;
    links.Plugins = [this] { return plugins_.get(); };
    links.Voip = [this] { return voip_.get(); };
    links.Web = [this] { return Web(); };
    roster_.CreateRosterWindow(*this, Services(), *Client()->Session(), std::move(links));
    if (TfrmRosterWindow* window = roster_.Window())
        window->OnCancelConnect = [this] { StopConnecting(); };
}

void TProgramMainWindow::ShowReconnectCaptions(const QString& loginCaption, const QString& statusCaption)
{
    TMainWindow::ShowReconnectCaptions(loginCaption, statusCaption);
    if (TfrmRosterWindow* window = roster_.Window())
        window->ShowConnectCaptions(loginCaption, statusCaption);
}

void TProgramMainWindow::StartAfterShow()
{
    if (plugins_)
        plugins_->LoadPlugins();
    TMainWindow::StartAfterShow();
}

void TProgramMainWindow::CloseSessionWindows()
{
    TMainWindow::CloseSessionWindows();
    if (plugins_)
        plugins_->UnloadPlugins();
}

void TProgramMainWindow::Close()
{
    if (TChatPart* chats = TChatPart::Current()) {
        chats->SetWindows(nullptr, nullptr);
        chats->SetHost({});
    }
    if (TMessagesPart* messages = TMessagesPart::Current())
        messages->SetHost({});
    if (TTransferPart* transfers = TTransferPart::Current())
        transfers->SetModalForms(nullptr);
    if (TAudioPart* audio = ProgramAudioPart())
        audio->SetMainWindow(nullptr);
    if (TVideoPart* video = ProgramVideoPart())
        video->SetMainWindow(nullptr);
    voip_.reset();
    roster_.Close();
    plugins_.reset();
    if (portraits_)
        portraits_->End();
    // The services, which own the portraits, go with the window.
    TMainWindow::Close();
    portraits_ = nullptr;
    voiceMessages_ = nullptr;
    contactDialogs_.reset();
}

void TProgramMainWindow::CreateMainWindow()
{
    TMainWindow::CreateMainWindow();
    // The call windows work from the first moment (the contact list opens the call records);
    // the panel itself and its control wait for the first call.
    CreateVoipPanel();
    // The own portrait's id is asked whenever the own vCard arrives.
    Panels()->OnRequestPortraitId = [this](const QString& jid) { portraits_->RequestPortraitId(jid); };
}

void TProgramMainWindow::ScrollVoiceMailPage(qint64 wParam, qint64 lParam)
{
    if (TWebPart* web = Web())
        web->Pane().WMWebScroll(lParam);
    TMainWindow::ScrollVoiceMailPage(wParam, lParam);
}

void TProgramMainWindow::ShowRiserAction(const QString& text, const QString& data, const QString& actionName)
{
    if (!Form()) {
        TMainWindow::ShowRiserAction(text, data, actionName);
        return;
    }
    Log()(u"toast (%1): %2"_s.arg(actionName, text));
    rilo::ShowRiserAction(Form(), text, data, [web = QPointer<QObject>(web_)] {
        if (auto* part = static_cast<TWebPart*>(web.data()))
            part->Pane().ShowLeaveWordPage();
    }, actionName);
}

void TProgramMainWindow::ShowRegistrationPage()
{
    TWebPart* web = Web();
    if (!web)
        return;
    // The registration page needs the web pane, which only the full mode shows.
    if (TfrmRiloMain* form = Form(); form && !form->btnDoneMode->isHidden() && Frame())
        Frame()->SetViewMode(true);
    TWebPane& pane = web->Pane();
    if (pane.RunTimeTab(QStringLiteral("registbtn")))
        pane.SelectRegisterTab();
    else
        pane.CreateRunTimeTab(QStringLiteral("registbtn"));
}

void TProgramMainWindow::StartFileSend(const QString& fullJid, const QString& fileName)
{
    if (TTransferPart* transfers = TTransferPart::Current())
        transfers->StartFileSend(fullJid, fileName);
    else
        TMainWindow::StartFileSend(fullJid, fileName);
}

} // namespace rilo
