/*
 * Connects the web pane, the voice-mail handling and the web page windows to the main window by
 * answering their service interfaces. Browsers come from a lazy factory over a library loaded at
 * run time; session events hold that factory back during a login, and RosterArrived or a failed
 * login releases it. The part also takes the place of the context's shell services, handling
 * OpenPage itself and passing the rest to the previous holder, which the destructor puts back.
 * Pushed and listed voice mail share one store file, whose path comes from the list part.
 */
#include "app/messages_part.h"
#include "app/web_part.h"

#include "app/voice_mail_part.h"
#include "app/volume_levels.h"
#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "media/audio_device_busy.h"
#include "media/sound_volume.h"
#include "media/wave_devices.h"
#include "shell/login/login_panel.h"
#include "shell/login/login_panels.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window.h"
#include "shell/web/web_page_window.h"
#include "telephony/leave_word_upload.h"
#include "telephony/voice_mail_player.h"
#include "telephony/voice_mail_store.h"
#include "telephony/voip_form.h"
#include "ui/public_function.h"
#include "ui/riser_window.h"

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

using TCreateWebBrowser = TWebBrowser* (*)(QWidget* parent, const TWebBrowserOptions* options) noexcept;

} // namespace

TWebPart::TEngineLibrary::TEngineLibrary(QString file, TClientLog log)
    : file_(std::move(file))
    , log_(std::move(log))
{
}

TWebPart::TEngineLibrary::~TEngineLibrary()
{
    // Destroying a std::thread that is still joinable ends the program, so the destructor waits
    // here, if need be until the library has finished loading.
    if (loading_.joinable())
        loading_.join();
}

void TWebPart::TEngineLibrary::LoadInBackground()
{
    // A thread that has finished stays joinable until it is joined, so this test allows one
    // background load per object: a second login in the same run does not start another.
    if (create_ || failed_ || loading_.joinable())
        return;
    // The handle is dropped: the first browser's loading finds the library loaded or waits for
    // it, and it stays loaded for the run.
    loading_ = std::thread([file = QFile::encodeName(file_)] { (void)dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL); });
}

// Both outcomes are kept: after a success create_ is reused, after a failure failed_ makes later
// calls return null without another attempt or log line. Callers therefore have to expect null.
TWebBrowser* TWebPart::TEngineLibrary::CreateBrowser(QWidget* parent, const TWebBrowserOptions& options)
{
    if (!create_ && !failed_) {
        // Stays loaded for the run: the engine cannot be unloaded.
        void* module = dlopen(QFile::encodeName(file_).constData(), RTLD_NOW | RTLD_LOCAL);
        // The background load reports nothing, so a library that could not be loaded there is
        // noticed here, where dlopen is tried again and its error is logged.
        create_ = module ? dlsym(module, "RiloCreateWebBrowser") : nullptr;
        if (!create_) {
            failed_ = true;
            log_(u"the web pages cannot be shown: %1"_s.arg(QString::fromLocal8Bit(dlerror())));
        }
    }
    // dlsym gives an untyped address, so nothing checks the signature: TCreateWebBrowser has to
    // match the library's exported function exactly.
    return create_ ? reinterpret_cast<TCreateWebBrowser>(create_)(parent, &options) : nullptr;
}

// Members are set in the order of their declaration, and engine_ copies log_, so log_ has to stay
// declared before it. Destruction runs the other way: the pane goes before the factory and the
// engine it uses.
TWebPart::TWebPart(
    TMainWindow& window, TfrmRiloMain& form, TJabberSession& session, TSessionContext& context, TClientLog log)
    : window_(window)
    , form_(form)
    , session_(session)
    , context_(context)
    , log_(std::move(log))
    , previousShell_(context.Shell)
    , engine_(QDir(context.PrefEnvironment.ProgramFolder()).filePath(u"Rilo/Dlls/RiloWebEngine.so"_s), log_)
{
    pane_ = std::make_unique<TWebPane>(form, session, context.Config, browsers_, *this);
    // Receives this part as its services before the list part exists; VoiceMailStoreFile reads
    // voiceMailList_, so the store can be asked for only after the next statement.
    voiceMail_ = std::make_unique<TMainVoiceMail>(session, *this);
    // VoiceMailListServices runs here, inside the constructor, so its body may use only members
    // that are already set, such as window_ and context_.
    voiceMailList_ = std::make_unique<TVoiceMailPart>(
        session, [this] { return pane_->panShowAudioWord; }, [this](const QString& text) { ShowNewVoiceMailToast(text); },
        VoiceMailListServices());
    // previousShell_ was taken in the initialiser list, before this assignment; in the other order
    // the part would forward to itself without end.
    context_.Shell = this;
    // The engine's start (its library, its first view) would hold the login up on this thread:
    // pages asked for meanwhile wait until the contact list is drawn or the login has failed.
    loginEvents_ = session.Listen(SignalSession, [this](const QString& event, TXMLTag*) {
        // A login that succeeds goes from Connecting, which holds, through Authenticated, which
        // starts the loading, to RosterArrived, which releases. A refused one goes from Connecting
        // to AuthError and is released here. A failure event left out of this list would keep
        // pages waiting.
        if (event == EventSessionConnecting)
            browsers_.Hold();
        // Loaded while the roster is on its way; before, the loading would hold up the
        // connection's own loading of libraries.
        else if (event == EventSessionAuthenticated)
            engine_.LoadInBackground();
        else if (event == EventSessionDisconnected || event == EventSessionAuthError || event == EventSessionNoAccount
            || event == EventSessionRegError || event == EventSessionCommTimeout || event == EventSessionCommError
            || event == EventSessionStreamError)
            browsers_.Release();
    });
}

void TWebPart::RosterArrived()
{
    // Fetched into the Config that the pane was also given, before the portal is opened.
    context_.Config.GetAccountConfig(session_.GetUsername(), context_.Config.AccountConfig);
    log_(u"portal opened after login"_s);
    // The success path's counterpart to the Hold at connecting; the failure paths release in the
    // session listener.
    browsers_.Release();
    pane_->ShowPortalAfterLogin();
}

TWebPart::~TWebPart()
{
    // Restores only what this part replaced: if another object has taken the place since, it is
    // left alone.
    if (context_.Shell == this)
        context_.Shell = previousShell_;
}

// ---- TWebPaneServices ----

void TWebPart::ShowToast(const QString& text)
{
    window_.ShowToast(text);
}

bool TWebPart::AudioBusy()
{
    return AudioDeviceBusy().IsSet();
}

void TWebPart::StartPhoneCall(const QString& number, const QString& extension, const QString& name,
    const QString& contactJid, bool isBook, bool isWebCard)
{
    // For number 100, extension 5, isBook true and isWebCard false this logs "phone call to 100
    // ext. 5 from the web pane (book, page)". The four texts are filled in by one arg call, so a
    // percent sign inside one of them is not taken for a placeholder.
    log_(u"phone call to %1%2 from the web pane (%3, %4)"_s.arg(number,
        extension.isEmpty() ? QString() : u" ext. "_s + extension, isBook ? u"book"_s : u"test"_s,
        isWebCard ? u"card"_s : u"page"_s));
    // The panel is made at the first call of a run, which must be the same call as any later
    // one: extension and flags included.
    if (TfrmVoip* panel = NeededVoipPanel ? NeededVoipPanel() : VoipForm())
        panel->StartPhoneCall(number, extension, name, contactJid, isBook, isWebCard);
}

void TWebPart::Logout()
{
    log_(u"log-out asked by the portal"_s);
    window_.Logout();
}

void TWebPart::FillLoginAccount(const QString& accountId)
{
    TLoginPanels* panels = window_.LoginPanels();
    TfrmLogin* login = panels ? panels->LoginForm() : nullptr;
    // Without a login form on screen there is nothing to fill, and the request is dropped.
    if (!login)
        return;
    login->cboProfiles->setEditText(accountId);
    // Run after the text is set, so the handler works with the new account.
    login->cboProfilesChange();
}

void TWebPart::ShowVoiceMailList()
{
    // Null stands for no pushed message: the list is only refreshed.
    ShowVoiceMailList(nullptr);
}

void TWebPart::ShowMessageRecorder()
{
    // The hook is optional; while none is set, the request does nothing.
    if (OnShowMessageRecorder)
        OnShowMessageRecorder();
}

void TWebPart::ShowSmsComposer()
{
    if (TMessagesPart* messages = TMessagesPart::Current())
        messages->ShowSmsComposer();
}

QString TWebPart::OwnNick()
{
    return form_.State.FOwnNick;
}

void TWebPart::ShowFullMode()
{
    // The test makes a repeated request harmless: in full mode the button is not clicked again.
    if (!form_.State.FFullMode)
        window_.ClickVisibleModeButton();
}

// ---- TVoiceMailServices ----

std::unique_ptr<TXMLTag> TWebPart::LoadVoiceMailStore()
{
    // The member of the same name hides the free function, so the namespace has to be written out.
    return rilo::LoadVoiceMailStore(VoiceMailStoreFile());
}

bool TWebPart::SaveVoiceMailStore(const TXMLTag& store)
{
    return rilo::SaveVoiceMailStore(VoiceMailStoreFile(), store,
        [](const QString& path, qint64 bytes) { return rilo::HasFreeDiskSpace(path, bytes); });
}

QString TWebPart::VoiceMailStoreFile() const
{
    // Taking the path from the list part keeps loading, saving and the list on the same file.
    return voiceMailList_->StorePath();
}

void TWebPart::ShowVoiceMailList(const TXMLTag* pushed)
{
    log_(pushed ? u"voice mail pushed by "_s + pushed->GetAttr(u"from"_s) : u"voice-mail list refreshed"_s);
    voiceMailList_->ShowVoiceMailList(pushed);
}

TVoiceMailListServices TWebPart::VoiceMailListServices()
{
    TVoiceMailListServices services;
    services.StorePath = VoiceMailStorePath(GetDataFolder(context_.PrefEnvironment.ProgramFolder()));
    services.VoiceMailHost = DefaultVoiceMailHost();
    services.HasFreeDiskSpace = [](const QString& path, qint64 bytes) { return rilo::HasFreeDiskSpace(path, bytes); };
    services.Toast = [this](const QString& text) { window_.ShowToast(text); };
    services.HasSoundCard = [] { return HasSoundCard(); };
    services.ShowNoSoundCardMessage = [&context = context_] { ShowNoSoundCardMessage(context.PrefEnvironment); };
    // ReadVolumeLevels reads both levels; the microphone's is dropped. done runs later on the GUI
    // thread, not before this returns.
    services.ReadSpeakerVolume = [](std::function<void(int)> done) {
        ReadVolumeLevels([done = std::move(done)](int speakers, int) { done(speakers); });
    };
    services.SetSpeakerVolume = [](int level) { SetWaveOutVolume(-1, level); };
    services.WheelTurn = [this](int lParam) { window_.ScrollVoiceMailPage(0, lParam); };
    // The recorder's player on the first wave-out device, as the recorder replays.
    services.MakePlayer = [] { return std::make_unique<TLeaveWordVoiceMailPlayer>(); };
    return services;
}

void TWebPart::ShowNewVoiceMailToast(const QString& text)
{
    // The toast can still be clicked after this part is gone; the guarded pointer is then null and
    // the click does nothing.
    QPointer<TWebPart> self(this);
    ShowRiserAction(&form_, text, QString(), [self] {
        if (self)
            self->pane_->ShowLeaveWordPage();
    }, u"AudioInfo"_s, 2, {}, true, 1);
}

// ---- TShellServices ----

void TWebPart::DoNotify(const QString& prefKey, const QString& text, int image)
{
    if (previousShell_)
        previousShell_->DoNotify(prefKey, text, image);
}

void TWebPart::OpenPage(
    const QString& caption, const QString& content, bool isText, int height, int width, int left, int top)
{
    // The browser window takes its size and position as text, so the numbers are converted here.
    TfrmBrowser::OpenPage(browsers_, GetDataFolder(context_.PrefEnvironment.ProgramFolder()), caption, content,
        isText, QString::number(height), QString::number(width), QString::number(left), QString::number(top));
}

QString TWebPart::GetOSVersionText()
{
    return previousShell_ ? previousShell_->GetOSVersionText() : QString();
}

std::int64_t TWebPart::IdleMilliseconds()
{
    // With no previous services the answer is 0, the same as for a user who is active right now.
    return previousShell_ ? previousShell_->IdleMilliseconds() : 0;
}

} // namespace rilo
