/*
 * Makes the phone-call panel on demand and supplies it, and the recent-call and call-record
 * windows, with callbacks into the client, the main window and the sound devices. The constructor
 * installs the call windows' services at once, while the panel waits for CreateVoipPanel or
 * NeededPanel. Starting a call goes through NeededPanel; asking about, ending or resetting one
 * touches only a panel that already exists. The callbacks hold references into the shared TState,
 * so the destructor takes down the panel and the call windows before that state goes.
 */
#include "app/voip_part.h"

#include "app/folder_skinnable.h"
#include "app/portrait_part.h"
#include "app/volume_levels.h"
#include "callagent/brenvar_api.h"
#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "media/media_services.h"
#include "media/multimedia.h"
#include "media/sound_volume.h"
#include "media/wave_devices.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window.h"
#include "shell/startup/client_main.h"
#include "shell/startup/client_session.h"
#include "telephony/call_windows.h"
#include "telephony/cipher_component.h"
#include "telephony/sip_auth_controller.h"
#include "telephony/udp_ping.h"
#include "telephony/voip_form.h"
#include "text/language_strings.h"
#include "ui/public_function.h"
#include "ui/riser_window.h"

#include <QDateTime>
#include <QFile>
#include <QLayout>

#include <algorithm>
#include <stdexcept>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The control from "Brenvar.so" of the program folder; the library stays loaded for the run.
TComPtr<callagent::IBrenvar> LoadControl(const QString& programFolder)
{
    const QString file = programFolder + QString::fromUtf8(kCallAgentControl);
    // RTLD_NOW resolves the library's symbols here, so one with unresolved functions fails at this
    // line and not in the middle of a call.
    void* module = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw std::runtime_error("the call-agent control's library cannot be loaded: " + std::string(dlerror()));
    auto create = reinterpret_cast<TCreateObject>(dlsym(module, kCreateObjectExport));
    if (!create)
        throw std::runtime_error("the call-agent control's library has no factory");
    TComPtr<callagent::IBrenvar> control;
    // Both the result and the pointer are tested, so a factory that reports success without
    // delivering an object also ends in the exception.
    if (!Succeeded(create(&callagent::CLSID_Brenvar, &callagent::DIID__DBrenvar, control.Out())) || !control)
        throw std::runtime_error("the call-agent control cannot be made");
    return control;
}

} // namespace

// Stays at one heap address for the part's whole life, which lets the panel's callbacks capture it
// and its members by reference.
struct TVoipPart::TState {
    TState(TMainWindow& window, TClientSession& client)
        : Window(window)
        , Client(client)
    {
    }
    TMainWindow& Window;
    TClientSession& Client;
    // Lent as a raw pointer to the controllers of the panel's authorizers, so it has to outlive
    // the panel.
    std::unique_ptr<TCipherComponent> Cipher;
    // Not replaced after construction: the sound callbacks keep a reference to the player object
    // itself.
    std::unique_ptr<TWavePlayer> Player = MakeWavePlayer();
    // The page is the panel's Qt parent and may delete it first; the QPointer then turns null
    // instead of dangling.
    QPointer<TfrmVoip> Panel;
    // The panel among the main window's skinnable windows.
    std::unique_ptr<TFolderSkinnable<TfrmVoip>> Skinnable;
};

TVoipPart::TVoipPart(TMainWindow& window, TClientSession& client)
    : state_(std::make_unique<TState>(window, client))
{
    // The recent-call and call-record windows work before the panel exists; a call from them
    // makes it.
    TCallWindowServices windows;
    windows.Files.ProgramFolder = state_->Client.Context().PrefEnvironment.ProgramFolder();
    // The name is read at each use and not copied here, so it follows the client's current
    // session; without a session it is empty.
    windows.Files.UserName = [&client = state_->Client] {
        return client.Session() ? client.Session()->GetUsername() : QString();
    };
    windows.Files.Toast = [](const QString& text) { ShowRiser(nullptr, text, 0); };
    // Captures this part, so the services have to be withdrawn before it is gone, which the
    // destructor does.
    windows.StartPhoneCall = [this](const QString& number, const QString& dtmf, const QString& name,
                                 const QString& jid, bool isBook, bool isWebCard) {
        if (TfrmVoip* panel = NeededPanel())
            panel->StartPhoneCall(number, dtmf, name, jid, isBook, isWebCard);
    };
    windows.Session = [&client = state_->Client] { return client.Session(); };
    SetCallWindowServices(std::move(windows));
    // The machine identifiers every grant request carries are looked up in the background from
    // now on, long before the first call.
    TMachineIdsLookUp::Process();
}

TVoipPart::~TVoipPart()
{
    // The skin registration refers to the panel, so it goes first.
    state_->Skinnable.reset();
    // Deleted here because its callbacks use Cipher and Player, which are destroyed with the state
    // after this body. If the page has already deleted the panel, the pointer is null and delete
    // does nothing.
    delete state_->Panel.data();
    // The call windows and their services reach this part's client: they go with it.
    CloseRecentCallForm();
    CloseCallRecordForm();
    SetCallWindowServices({});
}

TfrmVoip* TVoipPart::Panel() const
{
    return state_->Panel.data();
}

// Call this only while Panel() is null, as NeededPanel does: it replaces Cipher without a check,
// and the authorizers of an existing panel would still hold the old pointer. If the panel's
// constructor throws, Panel stays null and a later attempt starts over with a new cipher.
void TVoipPart::CreateVoipPanel()
{
    TState& state = *state_;
    TSessionContext& context = state.Client.Context();
    const QString programFolder = context.PrefEnvironment.ProgramFolder();
    state.Cipher = std::make_unique<TCipherComponent>(programFolder);

    TVoipServices services;
    services.ProgramFolder = programFolder;
    services.Session = [&client = state.Client] { return client.Session(); };
    // Copies only the folder's path; the library is loaded when the panel calls this, and a
    // failure reaches the panel as LoadControl's exception.
    services.Control = [programFolder] { return LoadControl(programFolder); };
    // Each call builds a new controller, but all of them share the one cipher of the state.
    services.Authorizer = [&state]() -> std::unique_ptr<TVoipAuthorizer> {
        // The key and digest constant are the build's settings.
        const TSipAuthSettings settings;
        // Each request identifies the machine it comes from.
        return MakeSipAuthorizer(
            std::make_unique<TSipAuthController>(settings, state.Cipher.get(), TMachineIdsLookUp::Process()));
    };
    services.Tick = [] { return QDateTime::currentMSecsSinceEpoch(); };
    services.UdpBlocked = [](const QString& host) {
        TUDPPing ping;
        ping.SetTimeout(TUDPPing::kDefaultTimeoutMs);
        ping.SetTarget(host, 5060);
        ping.Activate();
        return ping.Ping();
    };
    services.HasSoundCard = [] { return HasSoundCard(); };
    services.ShowNoSoundCardMessage = [&context] { ShowNoSoundCardMessage(context.PrefEnvironment); };
    services.HasFreeDiskSpace = [](const QString& path, qint64 bytes) { return HasFreeDiskSpace(path, bytes); };
    services.Toast = [](const QString& text) { ShowRiser(nullptr, text); };
    services.VoiceMailToast = [&window = state.Window](const QString& text, const QString& calleeJid) {
        window.ShowRiserAction(text, calleeJid, u"AudioInfo"_s);
    };
    services.DockIntoPage = [&window = state.Window](QWidget* form, const QString& page) {
        window.DockIntoPage(form, page);
    };
    services.ActivePageName = [&window = state.Window] {
        return window.Form() ? window.Form()->State.FActivePageName : QString();
    };
    // The window is looked up at each call and not kept, since it can be closed in between; with
    // no window the answer is false.
    services.RecentCallExists = [](const QString& name, const QString& phone, const QString& dtmf) {
        TfrmRecentCall* form = GetRecentCallForm();
        return form && form->Exists(name, phone, dtmf);
    };
    services.AddRecentCall = [](const QString& name, const QString& phone, const QString& dtmf, const QString& jid,
                                 bool isbook, bool iswebcard) {
        if (TfrmRecentCall* form = GetRecentCallForm())
            form->AddEntry(name, phone, dtmf, jid, isbook, iswebcard);
    };
    services.AddCallRecord = [](const QString& number, const QString& name, int kind) {
        if (TfrmRecordCall* form = GetCallRecordForm())
            form->AddRecord(number, name, kind);
    };
    services.PlaySound = [&player = *state.Player](const QString& file) { player.PlayWave(file, false); };
    services.CloseSound = [&player = *state.Player] { player.StopWave(); };
    // The address the peer media's endpoint probe learned, while the peer media lives.
    services.LoadContactPortrait = FollowingContactPortrait();
    // The cast gives null both for absent media and for media services of another type, so either
    // case yields an empty address.
    services.PublicIp = [&context] {
        auto* media = dynamic_cast<TClientMediaServices*>(context.Media);
        return media ? media->Udp().PublicIp : QString();
    };
    services.ImsDomain = [&context](const QString& accountId) {
        QString domain;
        GetImsDomain(context.Config, accountId, false, domain);
        return domain;
    };
    services.SipTunnelServer = [&context] {
        QString host;
        context.Config.ReadSipTunnalServer(host);
        return host;
    };
    // The levels come later through done, not on return. Each is the second byte of the mixer's
    // value: 0x8040 gives 0x80, that is 128, and a negative value gives 0.
    services.ReadLevels = [](std::function<void(int, int)> done) { ReadVolumeLevels(std::move(done)); };
    services.SetWaveOutLevel = [](int level) { SetWaveOutVolume(-1, level); };
    // Index 1 is also where ReadVolumeLevels reads the microphone's level, so reading and setting
    // meet the same control.
    services.SetMicLevel = [](int level) { SetMixerVolume(1, level); };

    QWidget* page = state.Window.DockHostPage(u"pagvoip"_s);
    auto* panel = new TfrmVoip(std::move(services), page);
    panel->setWindowFlag(Qt::FramelessWindowHint, false);
    // Passing Qt::Widget as the flags makes the panel an embedded child of the page and not a
    // window of its own.
    panel->setParent(page, Qt::Widget);
    if (page && page->layout())
        page->layout()->addWidget(panel);
    // Stored only after construction has succeeded; from here on NeededPanel returns this panel
    // instead of making another.
    state.Panel = panel;
    state.Skinnable = std::make_unique<TFolderSkinnable<TfrmVoip>>(*panel, state.Window.SkinnableWindows());
    SetVoipForm(panel);
    if (state.Window.Log())
        state.Window.Log()(u"the phone-call panel and its call agent are set up"_s);
}

// A failure is not remembered: the next call without a panel tries again and may show the toast
// again. Callers have to test the result for null.
TfrmVoip* TVoipPart::NeededPanel()
{
    if (!Panel()) {
        try {
            CreateVoipPanel();
        } catch (const std::exception& error) {
            qWarning("the phone-call panel is not available: %s", error.what());
            state_->Window.ShowRiserAction(LangStr("VOIP", "1528_msg"), QString(), u"AudioInfo"_s);
        }
    }
    return Panel();
}

void TVoipPart::StartPhoneCall(const QString& number, const QString& name, const QString& contactJid)
{
    // The panel's own call takes more than this one gets: dtmf is passed empty, and isBook and
    // isWebCard are false.
    if (TfrmVoip* panel = NeededPanel())
        panel->StartPhoneCall(number, QString(), name, contactJid, false, false);
}

// Does not make the panel: without one there is no call, and the answer is false.
bool TVoipPart::IsTalking() const
{
    const TfrmVoip* panel = Panel();
    return panel && panel->IsTalking();
}

void TVoipPart::HangUp()
{
    // Uses the close button's handler, so hanging up from outside takes the same path as from the
    // panel.
    if (TfrmVoip* panel = Panel())
        panel->btnCloseClick();
}

void TVoipPart::ResetCallWindows()
{
    // The two steps are independent: a missing record window does not keep the panel's call from
    // being reset.
    if (TfrmRecordCall* records = GetCallRecordForm())
        records->ClearView();
    if (TfrmVoip* panel = Panel())
        panel->ResetCall();
}

void TVoipPart::UpdateRecentCallForm()
{
    if (TfrmRecentCall* form = GetRecentCallForm())
        form->wmUpdateRecentCall();
}

void TVoipPart::ShowCallRecords(const QString& number)
{
    if (TfrmRecordCall* records = GetCallRecordForm()) {
        records->ShowNumber(number);
        records->show();
    }
}

void TVoipPart::CloseRecentCallForm()
{
    // The qualification is needed: without it the name would find this method again and recurse
    // without end.
    rilo::CloseRecentCallForm();
}

} // namespace rilo
