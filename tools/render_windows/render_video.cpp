// The video chat's windows: the set-up window calling and ringing, the video panel in a call
// with the synthetic pattern on both views, and the wizard's camera page previewing it.

#include "render_offline_session.h"
#include "render_registry.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "media/av_wizard.h"
#include "media/video_forms.h"
#include "text/language_strings.h"

using namespace Qt::StringLiterals;

namespace {

using rilo::render::TOfflineSession;

// Opens nothing: the chat gets null for both windows, and the renderers below build the form and
// the panel themselves and put them into the wanted state.
class TNoHost : public rilo::TVideoHost {
public:
    rilo::TVideoConnectUi* OpenConnectWindow(rilo::TVideoChat&) override { return nullptr; }
    rilo::TVideoPanelUi* OpenPanel(rilo::TVideoChat&) override { return nullptr; }
    void ShowVideoPage() override { }
    void ShowPageAfterVideo() override { }
    void Toast(const QString&) override { }
    void BringMainWindowToFront() override { }
};

// The order of the members matters: the chat is built last from the three before it, and is
// destroyed before them.
struct TVideoScene {
    TOfflineSession offline;
    rilo::TSyntheticVideoDevices devices;
    TNoHost host;
    rilo::TVideoChat chat { offline.context, devices, host };
};

// Offers one synthetic camera and no sound devices, and remembers the source it opened last so
// that the renderer can make it deliver a frame.
class TPatternCamera : public rilo::TAVWizardDevices {
public:
    QStringList Cameras() override { return { u"测试图像"_s }; }
    QStringList WaveIns() override { return {}; }
    QStringList WaveOuts() override { return {}; }
    std::unique_ptr<rilo::TVideoFrameSource> OpenCamera(int index) override
    {
        auto source = devices_.OpenDriver(index);
        // The cast holds because devices_ is the synthetic kind. The pointer does not own the
        // source, which goes to the caller, so it is good only while the caller keeps it.
        last = static_cast<rilo::TSyntheticFrameSource*>(source.get());
        return source;
    }
    rilo::TSyntheticFrameSource* last = nullptr;

private:
    rilo::TSyntheticVideoDevices devices_;
};

} // namespace

RILO_RENDER("video_connect")
{
    TVideoScene scene;
    rilo::TfrmVideoConnect form(scene.offline.context, nullptr, scene.chat);
    form.ShowStatus(rilo::LangStr("P2P", "110"));
    form.ShowButtons(false, true);
    shots.Shot(u"calling"_s, form);
    form.ShowStatus(rilo::FormatLangStr(rilo::LangStr("P2P", "109"), { u"张三丰的..."_s }));
    form.ShowButtons(true, true);
    shots.Shot(u"ringing"_s, form);
}

RILO_RENDER("video_panel")
{
    TVideoScene scene;
    QWidget page;
    page.resize(260, 560);
    // Owned by the page, which is declared after the scene; the panel is thus gone before the chat
    // it refers to.
    auto* panel = new rilo::TfrmAudioVideo(scene.chat, &page);
    panel->resize(page.size());
    shots.Shot(u"waiting"_s, *panel);
    const QSize camera(rilo::TVideoChat::CameraWidth, rilo::TVideoChat::CameraHeight);
    panel->SetRemoteSize(camera);
    panel->ShowRemoteFrame(rilo::TSyntheticFrameSource::Pattern(camera, 12));
    // The two views get different patterns, 12 and 30, so that remote and local picture can be
    // told apart.
    panel->ShowLocalFrame(rilo::TSyntheticFrameSource::Pattern(camera, 30));
    shots.Shot(u"in_call"_s, *panel);
}

RILO_RENDER("av_wizard_camera")
{
    TOfflineSession offline;
    TPatternCamera cameras;
    // Set before the wizard is built on these preferences. Index 0 is the only entry that
    // Cameras() returns.
    offline.session.Prefs().SetInt(u"CamDriver"_s, 0);
    rilo::TAVWizardForm wizard(offline.session.Prefs(), cameras);
    wizard.btnNextClick();
    wizard.btnNextClick();
    // Stays null if the wizard has opened no camera by now. Otherwise one frame is sent by hand,
    // so that the preview has a picture without waiting.
    if (cameras.last)
        cameras.last->EmitFrame();
    shots.Shot(u"video_test"_s, wizard);
}
