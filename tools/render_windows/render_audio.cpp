// The voice chat panel: ringing, in a call, and ended with the close countdown.

#include "render_offline_session.h"
#include "render_registry.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "media/audio_form.h"
#include "media/av_wizard.h"
#include "media/vexa_udp_controller.h"
#include "text/language_strings.h"

using namespace Qt::StringLiterals;

namespace {

using rilo::render::TOfflineSession;

// Open reports success but drops both callbacks, so no recorded data and no further notice ever
// reaches the voice chat from here.
class TSilentDevices : public rilo::TVoiceDevices {
public:
    bool Open(int, int, std::function<void(const QByteArray&)>, std::function<void()>) override
    {
        return true;
    }
    void Close() override { }
    void Play(const QByteArray&) override { }
};

// The renderer builds its form itself, so the chat gets a factory that creates nothing.
class TNoWindows : public rilo::TAudioWindowFactory {
public:
    rilo::TAudioWindow* CreateAudioWindow(rilo::TVoiceChat&, const rilo::TAudioCallEnv&) override
    {
        return nullptr;
    }
};

// Requests to dock, notify or play sound end here without effect, and there are no portraits to
// offer.
class THost : public rilo::TAudioFormHost {
public:
    void DockIntoPage(QWidget*, const QString&) override { }
    void BringMainWindowToFront() override { }
    void Toast(const QString&) override { }
    void PlayNotifySound(int) override { }
    void PlayWave(const QString&) override { }
    rilo::TAudioPortraits* Portraits() override { return nullptr; }
};

} // namespace

// No call takes place: each state is set through the form's own Show methods, and the pictures are
// taken in between. The form and the chat refer to the locals declared before them, so the order
// of declaration matters: destruction runs backwards and the form goes first.
RILO_RENDER("voice_chat")
{
    TOfflineSession offline;
    rilo::TSessionContext& context = offline.context;
    rilo::TJabberSession& session = offline.session;
    rilo::TUdpControllerOptions options;
    // The loopback address keeps the controller's socket off the outer network interfaces.
    options.BindAddress = QHostAddress(QHostAddress::LocalHost);
    rilo::TVexaUDPController udp(context, rilo::TVexaUDPController::DefaultPort, options);
    TSilentDevices devices;
    rilo::TAudioDeviceBusy busy;
    TNoWindows factory;
    rilo::TVoiceChat chat(context, devices, busy, factory, {});
    THost host;
    rilo::TfrmAudio form(context, nullptr, host, chat, { session, udp, devices, busy, {} });

    const QString name = u"张三丰的工作号"_s;
    form.ShowPeerName(name);
    // The status text takes only the first 4 characters of the name and three dots, 张三丰的... here,
    // while the line above passes all 7 characters.
    form.ShowStatus(rilo::FormatLangStr(rilo::LangStr("P2P", "109"), { name.left(4) + u"..."_s }));
    form.ShowButtons(
        true, rilo::LangStr("P2P", "105_ibtPickup_hint2"), true, rilo::LangStr("P2P", "107_ibtHangup_hint2"));
    shots.Shot(u"ringing"_s, form);

    form.ShowStatus(rilo::LangStr("P2P", "114"));
    // During the call only the hang-up button is on; the empty hint belongs to the pick-up button
    // that is off.
    form.ShowButtons(false, QString(), true, rilo::LangStr("P2P", "106_ibtHangup_hint1"));
    form.ShowMuted(true);
    shots.Shot(u"in_call_muted"_s, form);

    form.ShowMuted(false);
    form.ShowButtons(true, rilo::LangStr("P2P", "104_ibtPickup_hint1"), false, QString());
    form.ShowEndText(rilo::LangStr("P2P", "106_ibtHangup_hint1"));
    // The timer's handler is called by hand, so the countdown shows a step without waiting for the
    // timer.
    form.timCloseTimer();
    shots.Shot(u"ended"_s, form);
}

namespace {

// Sound devices that open and stay silent: the renderer touches no sound card.
class TQuietWaveDevices : public rilo::TWaveDevices {
    // Opening, starting and writing report kWaveNoError, but the callbacks are dropped and the
    // positions stay at 0, so a caller sees working devices that never deliver or finish anything.
    struct TIn : rilo::TWaveInDevice {
        int Open(const rilo::TWaveFormat&, int) override { return rilo::kWaveNoError; }
        int Start(std::function<void(const QByteArray&)>) override { return rilo::kWaveNoError; }
        void Close() override { }
        std::int64_t Position() const override { return 0; }
    };
    struct TOut : rilo::TWaveOutDevice {
        int Open(const rilo::TWaveFormat&, int, std::function<void()>) override { return rilo::kWaveNoError; }
        int Write(const QByteArray&) override { return rilo::kWaveNoError; }
        int Close() override { return 0; }
        std::int64_t Position() const override { return 0; }
    };

public:
    // The object registers itself for the whole program and takes itself out again when destroyed.
    // It must outlive whatever uses the wave devices, which is why it is declared before the
    // wizard.
    TQuietWaveDevices() { rilo::SetWaveDevices(this); }
    ~TQuietWaveDevices() override { rilo::SetWaveDevices(nullptr); }
    std::unique_ptr<rilo::TWaveInDevice> CreateWaveIn() override { return std::make_unique<TIn>(); }
    std::unique_ptr<rilo::TWaveOutDevice> CreateWaveOut() override { return std::make_unique<TOut>(); }
    QStringList WaveOutDevices() override { return {}; }
};

// Fixed names make the device lists look the same on every machine, with or without such hardware.
class TListedDevices : public rilo::TAVWizardDevices {
public:
    QStringList Cameras() override { return { u"USB 视频设备 1.0"_s }; }
    QStringList WaveIns() override { return { u"内置麦克风"_s, u"USB 耳机麦克风"_s }; }
    QStringList WaveOuts() override { return { u"内置扬声器"_s }; }
};

} // namespace

RILO_RENDER("av_wizard")
{
    TOfflineSession offline;
    TQuietWaveDevices quiet;
    TListedDevices devices;
    rilo::TAVWizardForm wizard(offline.session.Prefs(), devices);
    // These names only label the pictures. The wizard moves on by the click at the end of each
    // round, so the list must follow the order of its pages.
    const char* const pages[] = { "welcome", "devices", "audio_test", "video_test", "finish" };
    // On the audio test page the wizard is fed two 16-bit samples, low byte first: a zero, then
    // the bytes 00 60, which make 0x6000 or 24576 of 32768. This must happen before the shot to be
    // seen in it.
    for (const char* page : pages) {
        // The microphone heard at about three quarters of full scale.
        if (wizard.PageIndex() == rilo::TAVWizardForm::pgATest)
            wizard.ACMWaveIn1Data(QByteArray(2, '\0') + QByteArray::fromHex("0060"));
        shots.Shot(QString::fromLatin1(page), wizard);
        wizard.btnNextClick();
    }
}
