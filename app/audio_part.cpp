/*
 * Runs voice calls inside the client by tying one long-lived voice chat to things that come and go
 * around it: the UDP media object, the main window and the docked call panel. The part is built
 * first and owns the chat; CreateUDPController then makes a media object whose constructor plugs
 * its controller into the chat and whose destructor unplugs it again. SetMainWindow supplies the
 * window later, and until then the chat's request for a panel through CreateAudioWindow gets
 * nullptr. The host object is shared by both sides: the chat calls it for toasts, sounds and
 * docking, while the part fills in its window pointers.
 */
#include "app/audio_part.h"

#include "app/portrait_part.h"
#include "app/transfer_part.h"
#include "app/video_part.h"
#include "core/jabber_id.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "media/media_services.h"
#include "media/multimedia.h"
#include "media/vexa_udp_controller.h"
#include "media/wave_devices.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window.h"
#include "shell/main_window/main_window_services.h"
#include "text/language_strings.h"
#include "ui/riser_window.h"
#include "ui/sound_player.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

TAudioPart* audioPart = nullptr;

// The sound devices' messages. A missing or failing device is a normal state on many machines:
// the user is told once, in the interface's language, and nothing blocks the windows (the
// devices report from inside their own events). The devices' own texts go to the log.
class TWidgetWaveMessageBox : public TWaveMessageBox {
public:
    // The text is logged each time, but the toast appears just for the first error this box sees.
    // The flag is not reset, so a second, different device error during the same part's life
    // reaches the log alone.
    void ShowMessage(const QString& text) override
    {
        qWarning("sound device: %s", qUtf8Printable(text));
        if (deviceErrorTold_)
            return;
        deviceErrorTold_ = true;
        ShowRiserPlain(nullptr, LangStr("P2P", "123"));
    }
    // Sameness is judged by text alone; a changed caption does not open a second box. A different
    // text does, and box_ then follows the newer box while the older one stays open until the user
    // closes it.
    void ShowInformation(const QString& caption, const QString& text) override
    {
        // One box for the same text: asking again brings it forward.
        if (box_ && box_->text() == text) {
            box_->raise();
            box_->activateWindow();
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok);
        box->setObjectName(u"NoSoundCardBox"_s);
        // Closing deletes the box, which empties the QPointer, so the next call with the same text
        // builds a new one.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
        box_ = box;
    }

private:
    bool deviceErrorTold_ = false;
    QPointer<QMessageBox> box_;
};

struct TMediaObject : TClientObject, TClientMedia {
    // The TClientMedia base is complete before this body runs, so Services() and Controller() can
    // be used here. Video and transfers are attached if their parts exist at this moment; a
    // missing one is simply skipped.
    TMediaObject(TSessionContext& context, quint16 port, TVoiceChat& chat)
        : TClientMedia(context, port, chat)
        , chat_(chat)
    {
        // The callback holds the chat by reference, as chat_ does, so the chat's owner has to
        // outlive this media object.
        static_cast<TClientMediaServices&>(Services()).OnAudioStop
            = [&chat](const QString& from) { chat.PeerStoppedAudio(from); };
        chat.SetController(&Controller());
        if (TVideoPart* video = ProgramVideoPart())
            video->AttachMedia(*this);
        if (TTransferPart* transfers = TTransferPart::Current())
            transfers->Attach(this, &chat);
    }
    // The call ends before the controller its task lives in.
    ~TMediaObject() override
    {
        if (TVideoPart* video = ProgramVideoPart())
            video->DetachMedia();
        // Closing comes before SetController(nullptr) because ending a call may still need the
        // controller; after the reset, RefreshLocalEndpoints finds none and does nothing.
        chat_.CloseVoiceChat();
        chat_.SetController(nullptr);
        if (TTransferPart* transfers = TTransferPart::Current())
            transfers->Attach(nullptr, nullptr);
    }

private:
    TVoiceChat& chat_;
};

// The voice chat panel among the main window's skinnable windows: a skin change dresses it
// while it is open.
class TAudioSkinnable : public ISkinnableWindow {
public:
    explicit TAudioSkinnable(TfrmAudio& form)
        : form_(&form)
    {
    }

    void LoadSkin(const TSkin& skin) override
    {
        // A skin without a folder leaves the panel as it is, and a panel already destroyed is
        // noticed through the QPointer.
        if (form_ && !skin.folder.isEmpty())
            TfrmAudio::LoadSkin(*form_, skin.folder);
    }

    TSkinnableWindows::TRegistration Registration;

private:
    QPointer<TfrmAudio> form_;
};

} // namespace

// The main window as the panel's host.
class TAudioPart::THost : public TAudioFormHost {
public:
    QPointer<QWidget> mainWidget;
    TMainWindow* window = nullptr;
    // The latest panel's place among the skinnable windows.
    std::unique_ptr<TAudioSkinnable> skinnable;

    // Without a window or a page of that name nothing happens. A form that is not a TfrmDockable
    // is left undocked, yet the page is still shown.
    void DockIntoPage(QWidget* form, const QString& pageName) override
    {
        if (!window)
            return;
        QWidget* page = window->DockHostPage(pageName);
        if (!page)
            return;
        if (auto* dockable = dynamic_cast<TfrmDockable*>(form))
            dockable->ManualDock(page);
        window->ShowPagePanel(page);
    }
    void BringMainWindowToFront() override
    {
        if (!mainWidget)
            return;
        if (mainWidget->isMinimized())
            mainWidget->showNormal();
        mainWidget->show();
        mainWidget->raise();
        mainWidget->activateWindow();
    }
    void Toast(const QString& text) override { ShowRiserPlain(mainWidget, text); }
    void PlayNotifySound(int kind) override { rilo::PlayNotifySound(kind); }
    // The player is made with the first sound and kept for later ones.
    void PlayWave(const QString& file) override
    {
        if (!player)
            player = MakeWavePlayer();
        player->PlayWave(file, false);
    }
    TAudioPortraits* Portraits() override { return &portraits; }

    // Answers false at any missing link, so the chat may ask before the main window or its form
    // exists.
    bool PhonePanelVisible() const
    {
        return window && window->Form() && window->Form()->panVoip && window->Form()->panVoip->isVisible();
    }

private:
    std::unique_ptr<TWavePlayer> player;
    TProgramAudioPortraits portraits;
};

TAudioPart* ProgramAudioPart()
{
    return audioPart;
}

// Members are built in the order of their declaration, and chat_ is declared last: the devices and
// the host it is given exist before it and are destroyed after it. The three option callbacks
// capture this and read the host and the silence level when called, so a window set later is seen
// without rebuilding the chat.
TAudioPart::TAudioPart(TSessionContext& context)
    : context_(context)
    , devices_(MakeWaveVoiceDevices())
    , host_(std::make_unique<THost>())
    , messageBox_(std::make_unique<TWidgetWaveMessageBox>())
    , chat_(context, *devices_, AudioDeviceBusy(), *this,
          TVoiceChat::TOptions {
              [this] { return host_->PhonePanelVisible(); },
              [this](const QString& text) { host_->Toast(text); },
              [this] { return SilenceThreshold(); },
          })
{
    audioPart = this;
    SetWaveMessageBox(messageBox_.get());
}

TAudioPart::~TAudioPart()
{
    // The devices hold a raw pointer to messageBox_, so it is withdrawn before the member is
    // freed.
    SetWaveMessageBox(nullptr);
    if (audioPart == this)
        audioPart = nullptr;
}

std::unique_ptr<TClientObject> TAudioPart::CreateUDPController(int port, const TClientLog& log)
{
    // The cast keeps the low 16 bits: 70000 would become 4464, so callers should pass 0 to 65535.
    // The object is returned even if no port was bound; the log line gives the port really in use,
    // which can differ from the one asked for.
    auto media = std::make_unique<TMediaObject>(context_, static_cast<quint16>(port), chat_);
    if (media->Controller().Bound() && log)
        log(u"peer media on UDP port %1"_s.arg(media->Controller().Port()));
    return media;
}

// A null window clears the level, both pointers and the panel's skin registration together, so
// nothing here still refers to the window that is going.
void TAudioPart::SetMainWindow(TMainWindow* window, std::function<int()> silenceLevel)
{
    silenceLevel_ = window ? std::move(silenceLevel) : std::function<int()>();
    host_->window = window;
    host_->mainWidget = window ? window->MainWindow() : nullptr;
    if (!window)
        host_->skinnable.reset();
}

TAudioWindow* TAudioPart::CreateAudioWindow(TVoiceChat& chat, const TAudioCallEnv& env)
{
    if (!host_->window || !host_->window->MainWindow())
        return nullptr;
    auto* form = CreateDockable<TfrmAudio>(context_, host_->window, *host_, chat, env);
    host_->DockIntoPage(form, u"pagAudio"_s);
    // Register takes the object by reference, so it first gets its lasting place in the host.
    // Assigning it also destroys the entry of an earlier panel, registration included.
    host_->skinnable = std::make_unique<TAudioSkinnable>(*form);
    host_->skinnable->Registration = host_->window->SkinnableWindows().Register(*host_->skinnable);
    form->show();
    return form;
}

void TAudioPart::RefreshLocalEndpoints()
{
    if (TVexaUDPController* controller = chat_.Controller())
        controller->GetLocalEndpoints();
}

void TAudioPart::ShowNoSoundCardMessage()
{
    // The qualifier is needed: a plain call would find this method itself.
    rilo::ShowNoSoundCardMessage(context_.PrefEnvironment);
}

} // namespace rilo
