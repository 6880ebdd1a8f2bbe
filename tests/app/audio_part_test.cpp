// The voice chat in the program's composition: the start-up's peer media routes call offers
// and stop notices to the voice chat; the relay capture's silence level is the one the
// preferences dialog sets for the main window.

#include "app/audio_part.h"
#include "app/program_objects.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/responders.h"
#include "media/acm_wave_in.h"
#include "media/audio_device_busy.h"
#include "media/media_services.h"
#include "media/vexa_udp_controller.h"
#include "media/wave_devices.h"
#include "text/language_strings.h"
#include "ui/riser_window.h"
#include "program_part_fixture.h"
#include "program_window_fixture.h"
#include "shell/preferences/options_form.h"
#include "shell/preferences/options_sound_page.h"
#include "support/recording_main_window.h"
#include "support/recording_stream.h"

#include <QApplication>
#include <QMessageBox>
#include <QSlider>

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Gives each test a connected session with its responders, so that a stanza passed to Receive is
// handled and the answers can be read from sent.
class AudioPartTest : public test::ProgramPartFixture {
protected:
    void SetUp() override
    {
        ProgramPartFixture::SetUp();
        MakeConnectedSession();
        CreateResponders(*session, responders);
    }
    void TearDown() override
    {
        // The responders were made on the session, so they go before the base fixture is torn
        // down.
        DestroyResponders(responders);
        ProgramPartFixture::TearDown();
    }

    // A call offer from Bob's resource "pc" under the given task id; the answer must go back to
    // that full address.
    QString Offer(const QString& guid)
    {
        return uR"(<iq type="set" from="bob@example.net/pc" id="o1"><query xmlns="Vexa:iq:udp"><taskid>%1</taskid>)"
               uR"(<type>audio</type><host>127.0.0.2:5224</host></query></iq>)"_s.arg(guid);
    }

    std::unique_ptr<TResponders> responders;
};

TEST_F(AudioPartTest, TheStartUpsPeerMediaTakesCallOffersForTheVoiceChat)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    // The test makes no audio part itself: constructing TProgramObjects has to have done it.
    ASSERT_NE(ProgramAudioPart(), nullptr);
    const std::unique_ptr<TClientObject> media = objects.CreateUDPController(5224);
    auto* client = dynamic_cast<TClientMedia*>(media.get());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(context.Media, &client->Services());
    // Drops what was sent up to here, so that sent[0] below is the answer to the offer.
    sent.clear();

    // No main window hosts a panel yet: the offer is answered busy and its task goes.
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    Receive(Offer(guid));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(uR"(to="bob@example.net/pc")"_s)) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(uR"(code="800")"_s)) << sent[0].toStdString();
    EXPECT_EQ(client->Controller().TaskCount(), 0);
    // A refused offer must not leave the sound device marked as in use.
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
}

// A device that fails is said once, in the interface's language, without a box that blocks
// the windows; its own text goes to the log only.
TEST_F(AudioPartTest, AFailingSoundDeviceIsToldOnceByAToastInsteadOfABox)
{
    // Takes the result of a cast, so a top-level widget of another type arrives as null and counts
    // as not visible.
    const auto visible = [](auto* widget) { return widget && widget->isVisible(); };
    const auto boxes = [&] {
        int count = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            count += visible(qobject_cast<QMessageBox*>(top)) ? 1 : 0;
        return count;
    };
    const auto toasts = [&] {
        QStringList texts;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* toast = dynamic_cast<TRiserForm*>(top); visible(toast))
                texts << toast->labShowContent->text();
        return texts;
    };
    // Each call opens a new TACMWaveIn and expects it to fail, so the second failure cannot be
    // kept quiet by something the first capture object remembers.
    const auto openCapture = [] {
        TACMWaveIn capture;
        TWaveFormat format;
        EXPECT_FALSE(capture.Open(&format, 4711));
    };
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    openCapture();
    EXPECT_EQ(boxes(), 0);
    EXPECT_EQ(toasts(), QStringList { LangStr("P2P", "123") });
    // Guards the comparison above: if the text were missing, a toast with an empty label would
    // match it as well.
    EXPECT_FALSE(LangStr("P2P", "123").isEmpty());
    openCapture();
    // The first toast is still showing, so a count of one means that the second failure added
    // none.
    EXPECT_EQ(toasts().size(), 1);
    EXPECT_EQ(boxes(), 0);
}

TEST_F(AudioPartTest, TheNoSoundCardBoxHasItsTextsLeavesTheWindowsFreeAndIsNotStacked)
{
    TProgramNotifications notifications(context, log, desktop);
    TProgramObjects objects(context, notifications, log);
    // The box gets its texts through this function, so it is installed before the first call.
    context.PrefEnvironment.SetLangStr([](const char* section, const char* key) { return LangStr(section, key); });
    ShowNoSoundCardMessage(context.PrefEnvironment);
    // The second call comes while the first box is still open; this is the case that must not
    // stack another.
    ShowNoSoundCardMessage(context.PrefEnvironment);
    QList<QMessageBox*> shown;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            shown << box;
    // Has to stop the test when it fails, because shown[0] is read right after it.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->windowTitle(), u"提示"_s);
    EXPECT_TRUE(shown[0]->text().startsWith(u"Rilo检测到声卡没有安装"_s)) << shown[0]->text().toStdString();
    EXPECT_EQ(shown[0]->windowModality(), Qt::NonModal);
    // Looks beyond the box's own setting: no other modal widget may block the windows either.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    shown[0]->close();
    context.PrefEnvironment.SetLangStr({});
}

// Runs with a main window and makes the audio part itself, without TProgramObjects, so that tests
// can reach it through the audio member.
class AudioPartMainWindowTest : public test::ProgramWindowFixture {
protected:
    // The start-up makes the voice chat before the main window.
    void BeforeMainWindow() override { audio = std::make_unique<TAudioPart>(context); }
    void AfterMainWindow() override { audio.reset(); }

    std::unique_ptr<TAudioPart> audio;
    // What a session stream made by a test records; outlives the session.
    test::StreamLog streamLog;
};

TEST_F(AudioPartMainWindowTest, TheRelayCaptureUsesTheLevelTheDialogSavesUntilTheMainWindowGoes)
{
    ASSERT_EQ(ProgramAudioPart(), audio.get());
    // Nothing has been saved yet, so the level is 0; the same value must return once the window is
    // closed.
    EXPECT_EQ(audio->SilenceThreshold(), 0);
    client->Session()->SetAuthenticated(true, nullptr);
    window->Services().ShowOptions();
    ASSERT_NE(OptionsInstance(), nullptr);
    // Position 0 gives 1638 and each step adds 1147: 1 gives 2785 and 2 gives 3932. The order 2,
    // 0, 1 makes the level fall as well as rise, so each save has to replace the one before.
    const std::vector<std::pair<int, int>> positions = { { 2, 3932 }, { 0, 1638 }, { 1, 2785 } };
    for (const auto& [position, level] : positions) {
        OptionsInstance()->SoundPage->TrackBar1->setValue(position);
        // Moving the slider is not enough for this test: the level is read after the save, with
        // the dialog still open.
        OptionsInstance()->SaveSettings();
        EXPECT_EQ(audio->SilenceThreshold(), level) << position;
    }
    window->Close();
    // The audio part outlives the window here, so it must fall back to 0 and not keep the last
    // level, 2785.
    EXPECT_EQ(audio->SilenceThreshold(), 0);
}

TEST_F(AudioPartMainWindowTest, LoggingInAsksThePeerMediaForItsPublicEndpoint)
{
    const std::unique_ptr<TClientObject> media = audio->CreateUDPController(5224, {});
    auto* peerMedia = dynamic_cast<TClientMedia*>(media.get());
    ASSERT_NE(peerMedia, nullptr);
    // Stops early if the controller has no socket, since the probe checked below is sent by this
    // controller.
    ASSERT_TRUE(peerMedia->Controller().Bound());
    // The session's stream is up: the connection's reactions run.
    context.Streams = [&](int, const QString& rootName) {
        return std::make_unique<test::RecordingStream>(streamLog, rootName);
    };
    client->Session()->Connect();
    // Checked between the two calls to show that the connected event starts the probe, not
    // Connect. The test fires that event by hand, as no server answers.
    EXPECT_FALSE(peerMedia->Controller().ProbeOutstanding);
    client->Session()->FireEvent(EventSessionConnected, nullptr);
    EXPECT_TRUE(peerMedia->Controller().ProbeOutstanding);
}

} // namespace
} // namespace rilo
