/*
 * Runs the program's one video chat and gives it its windows. The chat asks THost for a set-up
 * window, a panel or a page change, and THost carries these out on the main window's dock pages,
 * or opens nothing when there is no main window or page. AttachMedia connects the chat to the peer
 * media's controller and to its video-stop notice; DetachMedia takes both away again. The main
 * window may come and go while the part lives.
 */
#include "app/video_part.h"

#include "app/audio_part.h"
#include "core/session_context.h"
#include "media/media_services.h"
#include "media/video_forms.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window.h"
#include "ui/open_windows.h"
#include "ui/riser_window.h"

#include <QAction>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

TVideoPart* videoPart = nullptr;

} // namespace

// The main window as the windows' host.
class TVideoPart::THost : public TVideoHost {
public:
    TSessionContext& context;
    TMainWindow* window = nullptr;
    // Clears itself when the widget is destroyed, so BringMainWindowToFront can test it; the plain
    // window pointer has to be reset through SetMainWindow.
    QPointer<QWidget> mainWidget;

    explicit THost(TSessionContext& owner)
        : context(owner)
    {
    }

    TVideoConnectUi* OpenConnectWindow(TVideoChat& chat) override
    {
        // A null result tells the chat that no set-up window could be opened.
        QWidget* page = window ? window->DockHostPage(u"pagTemp"_s) : nullptr;
        if (!page)
            return nullptr;
        auto* form = CreateDockable<TfrmVideoConnect>(context, window, chat);
        form->ManualDock(page);
        window->ShowPagePanel(page);
        form->show();
        return form;
    }
    TVideoPanelUi* OpenPanel(TVideoChat& chat) override
    {
        QWidget* page = window ? window->DockHostPage(u"pagVideo"_s) : nullptr;
        if (!page)
            return nullptr;
        // The page keeps its layout after a panel has gone, so a later panel joins the one already
        // there. Qt refuses a second layout on the same widget.
        if (!page->layout()) {
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        auto* panel = new TfrmAudioVideo(chat, page);
        page->layout()->addWidget(panel);
        panel->show();
        return panel;
    }
    void ShowVideoPage() override { ShowPage(u"pagVideo"_s); }
    void ShowPageAfterVideo() override
    {
        // With an audio part whose chat has a window the audio page comes forward; with no audio
        // part, or no such window, it is the contact list page.
        TAudioPart* audio = ProgramAudioPart();
        ShowPage(audio && audio->Chat().Window() ? u"pagAudio"_s : u"pagRoster"_s);
    }
    void Toast(const QString& text) override { ShowRiserPlain(mainWidget, text); }
    void BringMainWindowToFront() override
    {
        if (mainWidget)
            BringBack(*mainWidget);
    }

private:
    void ShowPage(const QString& name)
    {
        if (QWidget* page = window ? window->DockHostPage(name) : nullptr)
            window->ShowPagePanel(page);
    }
};

TVideoPart* ProgramVideoPart()
{
    return videoPart;
}

// The chat is given references to the devices and the host, so both must be constructed before it
// and outlive it.
TVideoPart::TVideoPart(TSessionContext& context, std::unique_ptr<TVideoDevices> devices)
    : context_(context)
    , devices_(devices ? std::move(devices) : MakeCameraVideoDevices())
    , host_(std::make_unique<THost>(context))
    , chat_(std::make_unique<TVideoChat>(context, *devices_, *host_))
{
    videoPart = this;
}

TVideoPart::~TVideoPart()
{
    if (videoPart == this)
        videoPart = nullptr;
    // DetachMedia calls into chat_, so it has to run before the reset.
    DetachMedia();
    chat_.reset();
}

void TVideoPart::AttachMedia(TClientMedia& media)
{
    // Attaching again first unhooks the earlier media, which must therefore still exist at this
    // point.
    DetachMedia();
    media_ = &media;
    // The cast is unchecked: the media's services must really be a TClientMediaServices.
    auto& services = static_cast<TClientMediaServices&>(media.Services());
    services.OnVideoStop = [this](const QString& from) { chat_->PeerStoppedVideo(from); };
    chat_->SetController(&media.Controller());
}

void TVideoPart::DetachMedia()
{
    if (!media_)
        return;
    auto& services = static_cast<TClientMediaServices&>(media_->Services());
    services.OnVideoStop = nullptr;
    chat_->SetController(nullptr);
    media_ = nullptr;
}

void TVideoPart::SetMainWindow(TMainWindow* window)
{
    // The windows are closed while the host still has the old main window, so a page change asked
    // for during closing still finds its pages.
    if (!window && host_->window) {
        // The windows go with the main window.
        if (TVideoPanelUi* panel = chat_->Panel())
            panel->ClosePanel();
        if (TVideoConnectUi* connect = chat_->ConnectWindow())
            connect->CloseWindow();
    }
    host_->window = window;
    host_->mainWidget = window ? window->MainWindow() : nullptr;
}

void TVideoPart::ConnectCommand(QAction* action, std::function<TRosterSelection()> selection)
{
    if (!action)
        return;
    // The action is the connection's context, so the connection ends with the action and not with
    // this part. The part must outlive the last trigger, and selection must not be empty, as it is
    // called untested.
    QObject::connect(action, &QAction::triggered, action, [this, selection = std::move(selection)] {
        const TRosterSelection chosen = selection();
        // A selected group, or no selection, starts nothing.
        if (chosen.Kind == TRosterSelection::TKind::Contact)
            StartVideoChat(chosen.Jid);
    });
}

} // namespace rilo
