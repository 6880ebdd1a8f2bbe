// The voice chat panel on a session with a recording stream: ringing, declining, the close
// countdown, the silence button and the volume sliders.

#include "media/audio_form.h"

#include "media/vexa_udp_controller.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/rx_slider.h"

#include "support/event_loop.h"
#include "support/fake_wave_devices.h"
#include "support/gui_application.h"
#include "support/session_fixture.h"
#include "support/shown_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMovie>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Every open succeeds and both callbacks are dropped, so calls can proceed without audio hardware
// and no captured sound or device loss ever arrives.
class NoDevices : public TVoiceDevices {
public:
    bool Open(int, int, std::function<void(const QByteArray&)>, std::function<void()>) override
    {
        return true;
    }
    void Close() override { }
    void Play(const QByteArray&) override { }
};

// Stands in for the main window in both roles the voice chat needs, building the panel and serving
// its requests. Docking and bringing to front share one list, so their relative order can be
// checked.
class RecordingHost : public TAudioFormHost, public TAudioWindowFactory {
public:
    explicit RecordingHost(TSessionContext& context)
        : context(context)
    {
    }
    void DockIntoPage(QWidget* form, const QString& pageName) override
    {
        // A null form means that only the page is switched to: closing the panel records "page
        // pagRoster", opening it "form pagAudio".
        docks << (form ? QStringLiteral("form ") : QStringLiteral("page ")) + pageName;
    }
    void BringMainWindowToFront() override { docks << QStringLiteral("front"); }
    void Toast(const QString& text) override { toasts << text; }
    void PlayNotifySound(int kind) override { sounds << kind; }
    void PlayWave(const QString& file) override { waves << file; }
    TAudioPortraits* Portraits() override { return nullptr; }

    TAudioWindow* CreateAudioWindow(TVoiceChat& chat, const TAudioCallEnv& env) override
    {
        form = CreateDockable<TfrmAudio>(context, nullptr, *this, chat, env);
        // Docked before it is shown, which puts this entry ahead of the "front" one that follows.
        DockIntoPage(form, QStringLiteral("pagAudio"));
        form->show();
        return form;
    }

    TSessionContext& context;
    // The pointer turns null by itself when the form is deleted, so tests can ask it whether the
    // panel still exists.
    QPointer<TfrmAudio> form;
    QStringList docks;
    QStringList toasts;
    QList<int> sounds;
    QStringList waves;
};

class AudioFormTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        test::SessionFixture::SetUp();
        // Some tests compare literal Chinese texts, so the language is set before any form takes
        // its captions.
        LoadLanguageStrings(QString(), 936);
        MakeConnectedSession();
        TUdpControllerOptions options;
        // Only loopback is bound, so the test's controller is not reachable from the network.
        options.BindAddress = QHostAddress(QHostAddress::LocalHost);
        udp.emplace(context, TVexaUDPController::DefaultPort, options);
        chat.emplace(context, devices, busy, host, TVoiceChat::TOptions {});
        // The chat keeps working with this controller, which is why it is built after it and taken
        // down before it.
        chat->SetController(&*udp);
    }
    void TearDown() override
    {
        // The order matters: the chat goes first, then windows waiting for deletion while the
        // controller still lives, then the controller, and last the session that all of them use.
        chat.reset();
        // No event loop runs between tests, so deletions put off with deleteLater have to be
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        udp.reset();
        test::SessionFixture::TearDown();
    }

    // Bob's offer rings in the panel.
    TfrmAudio& Ring()
    {
        const auto task = udp->CreateTask(QUuid::createUuid()).lock();
        task->PeerJid = QStringLiteral("bob@example.net");
        task->PeerAddress = QStringLiteral("bob@example.net/home");
        // Emptied before the offer, not after it: a later count of one therefore also proves that
        // ringing alone sends nothing.
        sent.clear();
        chat->IncomingVoiceRequest(*task, QStringLiteral("bob@example.net"), QStringLiteral("offer1"),
            { QStringLiteral("127.0.0.2:5224") });
        EXPECT_TRUE(host.form);
        return *host.form;
    }

    test::FakeSound sound;
    NoDevices devices;
    TAudioDeviceBusy busy;
    RecordingHost host { context };
    std::optional<TVexaUDPController> udp;
    std::optional<TVoiceChat> chat;
};

TEST_F(AudioFormTest, OnlyTheSkinNamedDefaultKeepsTheBuiltInLook)
{
    // A one-pixel picture: the phone's animation a skin gives.
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00"
                              "\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";
    const QString skins = context.PrefEnvironment.ProgramFolder() + u"/Rilo/Skins/"_s;
    // Default gets a picture as well, so its built-in look cannot come from a missing file.
    // MyDefault ends in the reserved name and catches a comparison that looks at only part of the
    // name.
    for (const QString& name : { u"Jade"_s, u"MyDefault"_s, u"Default"_s }) {
        ASSERT_TRUE(QDir().mkpath(skins + name + u"/AudioChatForm"_s));
        QFile file(skins + name + u"/AudioChatForm/gifPhone.gif"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The size comes from the array because the picture holds zero bytes, at which a string
        // length would stop; the one taken off is the literal's closing zero.
        file.write(gif, sizeof gif - 1);
    }
    // The built-in names first: a skin once loaded stays until another is applied.
    const struct {
        const char* skin;
        // "../Skins/Jade" leads to a folder that exists and has a picture, so null there means the
        // name itself was refused.
        const char* loaded; // the skin whose animation shows; none for the built-in look
    } cases[] = { { "Default", nullptr }, { "DEFAULT", nullptr }, { "../Skins/Jade", nullptr },
        { "MyDefault", "MyDefault" }, { "Jade", "Jade" } };
    TfrmAudio& form = Ring();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        session->Prefs().SetString(u"activeskin_path"_s, QString::fromLatin1(c.skin));
        form.ApplyActiveSkin();
        const QMovie* movie = form.gifPhone->movie();
        if (c.loaded) {
            ASSERT_NE(movie, nullptr);
            // The slashes around the name make the whole folder name match, so a picture from
            // another skin with a similar name fails.
            EXPECT_TRUE(movie->fileName().contains(u"/%1/AudioChatForm/"_s.arg(QString::fromLatin1(c.loaded))))
                << movie->fileName().toStdString();
        } else {
            // No animation at all is as good as one from outside the skins folder. The message
            // reads the movie only on failure, which needs a movie to exist.
            EXPECT_TRUE(!movie || !movie->fileName().contains(skins)) << movie->fileName().toStdString();
        }
    }
}

TEST_F(AudioFormTest, AnOfferRingsInTheAudioPageAndDecliningAnswersItThenTheCountdownCloses)
{
    TfrmAudio& form = Ring();
    EXPECT_EQ(host.docks, (QStringList { QStringLiteral("form pagAudio"), QStringLiteral("front") }));
    EXPECT_EQ(host.sounds, QList<int> { 2 });
    // Without a roster name the part of the address before the @ is shown.
    EXPECT_EQ(form.lblUserName->text(), QStringLiteral("bob"));
    EXPECT_EQ(form.labAudioStatus->text(), QStringLiteral("bob 向您发出通讯请求"));
    EXPECT_TRUE(form.btnPickup->XEnabled());
    EXPECT_EQ(form.btnPickup->toolTip(), LangStr("P2P", "105_ibtPickup_hint2"));
    EXPECT_TRUE(form.btnHangup->XEnabled());
    EXPECT_EQ(form.btnHangup->toolTip(), LangStr("P2P", "107_ibtHangup_hint2"));
    // The audio devices count as taken from the first ring, before anyone has answered.
    EXPECT_TRUE(busy.IsSet());

    form.btnHangup->OnClick();
    EXPECT_EQ(form.Call().CallState(), acsDeclined);
    // Declining sends a single answer, which carries the offer's id so that the caller can match
    // it.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("type=\"error\""))) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(QStringLiteral("id=\"offer1\""))) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(QStringLiteral("code=\"406\""))) << sent[0].toStdString();
    // The answer goes to the full address with its resource, not to the bare one the offer was
    // announced under.
    EXPECT_TRUE(sent[0].contains(QStringLiteral("to=\"bob@example.net/home\""))) << sent[0].toStdString();
    EXPECT_EQ(form.labAudioStatus->text(), LangStr("P2P", "106_ibtHangup_hint1"));
    EXPECT_TRUE(form.btnPickup->XEnabled());
    EXPECT_FALSE(form.btnHangup->XEnabled());

    // 5 down to 0 show, then the window closes onto the contact list.
    for (int left = 5; left >= 0; --left) {
        // Seven seconds pass in all: the first shows 5, the fifth shows 1, the sixth reaches 0
        // with the window still there, and the seventh, after the loop, closes it.
        clock.Second();
        ASSERT_TRUE(host.form);
        if (left > 0) {
            EXPECT_EQ(form.labAudioStatus->text(), QStringLiteral("%1秒后关闭").arg(left));
        }
    }
    clock.Second();
    EXPECT_EQ(host.docks.last(), QStringLiteral("page pagRoster"));
    // The chat lets go of the window at once, while the form object itself is gone only after the
    // deferred deletion below.
    EXPECT_EQ(chat->Window(), nullptr);
    EXPECT_FALSE(busy.IsSet());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(host.form);
}

TEST_F(AudioFormTest, TheCallersNameRingsAsItStandsNeverAsMarkup)
{
    // A name short enough to show whole.
    const QString name = u"<i>x"_s;
    // Escaping keeps the stanza well formed, and the parser turns it back into the raw name. The
    // push comes before the ring so the panel finds the name when the offer arrives.
    Receive(u"<iq type='set' id='push'><query xmlns='jabber:iq:roster'><item jid='bob@example.net' name='"_s
        + name.toHtmlEscaped() + u"' subscription='both'/></query></iq>"_s);
    TfrmAudio& form = Ring();
    const struct {
        const QLabel* label;
        QString shown;
    } cases[] = { { form.lblUserName, name }, { form.labAudioStatus, FormatLangStr(LangStr("P2P", "109"), { name }) } };
    for (const auto& c : cases)
        EXPECT_EQ(test::ShownText(*c.label), c.shown) << c.label->objectName().toStdString();
    EXPECT_EQ(test::ShownTip(form.lblUserName->toolTip()), name);
}

TEST_F(AudioFormTest, ClosingWhileRingingRefusesTheOfferAndLeavesAnotherHoldersFlag)
{
    TfrmAudio& form = Ring();
    // Only what closing sends is counted; it must refuse the offer just as the decline button
    // does.
    sent.clear();
    form.btnCloseClick();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("code=\"406\""))) << sent[0].toStdString();
    EXPECT_EQ(host.docks.last(), QStringLiteral("page pagRoster"));
    EXPECT_FALSE(busy.IsSet());

    // With the flag held elsewhere (the phone-call panel), an offer is busy and no panel opens.
    TAudioDeviceBusy::THold phone = busy.TryHold();
    // Removes the first panel, so that a form found after the second offer could only be a new
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto task = udp->CreateTask(QUuid::createUuid()).lock();
    sent.clear();
    chat->IncomingVoiceRequest(*task, QStringLiteral("carol@example.net"), QStringLiteral("offer2"), {});
    EXPECT_FALSE(host.form);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("code=\"800\""))) << sent[0].toStdString();
    // The test's own shared pointer keeps the refused task readable after it has been destroyed in
    // the controller's sense.
    EXPECT_TRUE(task->Destroyed());
    EXPECT_TRUE(busy.IsSet());
}

TEST_F(AudioFormTest, SilenceSwapsTheButtonImagesAndTheSlidersSetTheVolumes)
{
    // The two channels differ on purpose: the slider is expected at 0x80, from 0x8000, and not at
    // the first channel's 0x40.
    sound.volumes.volumes[{ TSoundDeviceKind::Sink, QStringLiteral("sink0") }] = { 0x4000, 0x8000 };
    sound.volumes.volumes[{ TSoundDeviceKind::Source, QString() }] = { 0x3000, 0x3000 };
    TfrmAudio& form = Ring();
    EXPECT_EQ(form.RxSlWaveOutSetVolume->MaxValue(), 255);
    // Read off the GUI thread: shown once the read is back.
    EXPECT_TRUE(test::PumpUntil([&] { return form.RxSlMicSetVolume->Value() == 0x30; }));
    // The slider has 256 steps for a 16-bit volume and shows the high byte: 0x8000 >> 8 is 0x80.
    EXPECT_EQ(form.RxSlWaveOutSetVolume->Value(), 0x80);
    EXPECT_GT(sound.volumes.readsOffGuiThread.load(), 0);

    sound.volumes.calls.clear();
    form.RxSlWaveOutSetVolume->SetValue(200);
    form.RxSlMicSetVolume->SetValue(100);
    // The way back for the output fills only the high byte: 200 becomes 200 * 256 = 51200.
    EXPECT_EQ(
        sound.volumes.volumes[std::make_pair(TSoundDeviceKind::Sink, QStringLiteral("sink0"))][0], 200u << 8);
    // The microphone's step is put in both bytes, the shift binding before the or: 100 is 0x64,
    // which gives 0x6464, or 25700.
    EXPECT_EQ(
        sound.volumes.volumes[std::make_pair(TSoundDeviceKind::Source, QString())][0], 100u | 100u << 8);

    // Image 8 belongs to the open microphone and 12 to the muted one; the second click must bring
    // back the first image.
    EXPECT_EQ(form.btnSilence->GetShownImageIndex(), 8);
    form.btnSilence->OnClick();
    EXPECT_TRUE(form.Call().Muted());
    EXPECT_EQ(form.btnSilence->GetShownImageIndex(), 12);
    form.btnSilence->OnClick();
    EXPECT_EQ(form.btnSilence->GetShownImageIndex(), 8);
}

TEST_F(AudioFormTest, TheCallSoundIsTheOneTheProgramShips)
{
    // The build lays the program folder out as installed: the sound is where the window looks.
    context.PrefEnvironment.SetProgramFolder(QStringLiteral(RILO_PROGRAM_DIR));
    const QString shipped = QStringLiteral(RILO_PROGRAM_DIR "/Rilo/Wave/call.wav");
    // Checked first because a missing file has an empty canonical path, and two empty paths would
    // compare equal below.
    ASSERT_TRUE(QFileInfo::exists(shipped));
    TfrmAudio& form = Ring();
    // Anything played while ringing is dropped, leaving the one call under test.
    host.waves.clear();
    form.PlayCallSound();
    ASSERT_EQ(host.waves.size(), 1);
    // Canonical paths make different spellings of the same file equal.
    EXPECT_EQ(QFileInfo(host.waves[0]).canonicalFilePath(), QFileInfo(shipped).canonicalFilePath());
}

} // namespace
} // namespace rilo
