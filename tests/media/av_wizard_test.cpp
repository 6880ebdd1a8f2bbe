// The audio and video set-up wizard with fake devices and volumes: its pages and skips, the
// loop-back with its meters, the volumes and the stored choices.

#include "media/av_wizard.h"

#include "core/jabber_session.h"
#include "media/av_wizard_meter.h"
#include "text/language_strings.h"
#include "ui/rx_slider.h"

#include "support/event_loop.h"
#include "support/fake_wave_devices.h"
#include "support/gui_session_fixture.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace rilo {
namespace {

// Writes each value as two bytes, low byte first, in two's complement: -2000 is 0xF830 and becomes
// 30 F8.
QByteArray Samples16(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values) {
        bytes.append(static_cast<char>(value & 0xff));
        bytes.append(static_cast<char>((value >> 8) & 0xff));
    }
    return bytes;
}

TEST(AVWizardMeterTest, PeakIsTheLargestMagnitudePerChannel)
{
    struct Case {
        const char* what;
        QByteArray data;
        int channels;
        int bits;
        std::pair<int, int> peak;
    };
    // Mono repeats its one peak for both sides; stereo samples alternate, so 100 and 200 are left,
    // -300 and 50 right. The magnitude of -32768 does not fit a signed 16-bit sample and is
    // capped. Of the 8-bit bytes, 10 lies 118 below the middle and counts as 128 + 118 = 246,
    // above the 200.
    const std::vector<Case> cases = {
        { "silence", Samples16({ 0, 0 }), 1, 16, { 0, 0 } },
        { "negative wins", Samples16({ 1000, -2000, 1500 }), 1, 16, { 2000, 2000 } },
        { "capped", Samples16({ -32768 }), 1, 16, { 32767, 32767 } },
        { "stereo", Samples16({ 100, -300, 200, 50 }), 2, 16, { 200, 300 } },
        { "8-bit around 128", QByteArray("\x80\xc8\x0a", 3), 1, 8, { 246, 246 } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TWaveFormat format;
        format.Channels = static_cast<std::uint16_t>(test.channels);
        format.BitsPerSample = static_cast<std::uint16_t>(test.bits);
        EXPECT_EQ(PeakSample(test.data, format), test.peak);
    }
}

TEST(AVWizardMeterTest, OneSegmentPerStartedStepOf1024)
{
    // The division rounds up, so 1025 already lights a second segment, and 65535, which would give
    // 64, is held at the 32 there are.
    const std::vector<std::pair<int, int>> cases
        = { { 0, 0 }, { 1, 1 }, { 1024, 1 }, { 1025, 2 }, { 32767, 32 }, { 65535, 32 } };
    for (const auto& [level, segments] : cases)
        EXPECT_EQ(MeterSegments(level), segments) << level;
    // Level 19457 lights 20 segments, numbers 0 to 19. Each is 8 pixels wide, and 32 of them plus
    // one pixel make the width of 257; adding 4 samples the middle of a segment.
    const QImage meter = PaintMeter(QSize(257, 6), 19 * 1024 + 1, true);
    EXPECT_EQ(meter.pixel(8 * 19 + 4, 3), QColor(Qt::yellow).rgb());
    EXPECT_EQ(meter.pixel(8 * 18 + 4, 3), QColor(Qt::green).rgb());
    // Segment 20 is the first one past the level and keeps the background colour.
    EXPECT_EQ(meter.pixel(8 * 20 + 4, 3), QColor(Qt::white).rgb());
    EXPECT_EQ(PaintMeter(QSize(257, 6), 32767, true).pixel(8 * 31 + 4, 3), QColor(Qt::red).rgb());
    // With the last argument false, a lit segment is dark blue.
    EXPECT_EQ(PaintMeter(QSize(257, 6), 1, false).pixel(4, 3), QColor(0, 0, 128).rgb());
}

class AVWizardTest : public test::GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeSession();
    }
    // The wizard and the checks share the session's own preferences, so a stored choice can be
    // read back directly.
    TPrefController& Prefs() { return session->Prefs(); }

    test::FakeSound sound;
    test::FakeWizardDevices devices;
};

TEST_F(AVWizardTest, TheLoopBackPlaysTheMicrophoneAndFinishingStoresTheChoices)
{
    Prefs().SetInt(QStringLiteral("WavInDriver"), 1);
    // The chosen devices' volumes, not the default ones'.
    sound.volumes.volumes[{ TSoundDeviceKind::Source, QString() }] = { 1000 };
    sound.volumes.volumes[{ TSoundDeviceKind::Sink, QString() }] = { 2000 };
    sound.volumes.volumes[{ TSoundDeviceKind::Source, QStringLiteral("in.mic1") }] = { 40000 };
    // The channels differ: this slider is expected at the first one's 20000.
    sound.volumes.volumes[{ TSoundDeviceKind::Sink, QStringLiteral("out.spk0") }] = { 20000, 30000 };
    TAVWizardForm wizard(Prefs(), devices);
    // Entry 0 of each list means no device, so the index is the device number plus one: microphone
    // 1 is at index 2, and speaker 0 at index 1.
    EXPECT_EQ(wizard.ComboBox2->currentIndex(), 2);
    EXPECT_EQ(wizard.ComboBox3->currentIndex(), 1);
    // There is no camera to choose from, which is also why the preview page is skipped later.
    EXPECT_FALSE(wizard.ComboBox1->isEnabled());
    EXPECT_FALSE(wizard.btnPrevious->isEnabled());

    // The first step leads to the choice of devices, the second to the audio test, which opens
    // them.
    wizard.btnNextClick();
    wizard.btnNextClick();
    ASSERT_EQ(wizard.PageIndex(), TAVWizardForm::pgATest);
    // Read off the GUI thread: shown once the reads are back.
    EXPECT_TRUE(test::PumpUntil(
        [&] { return wizard.RxSliderMic->Value() == 40000 && wizard.RxSliderSpk->Value() == 20000; }));
    // At least one read for the microphone and one for the speaker happened away from the GUI
    // thread.
    EXPECT_GE(sound.volumes.readsOffGuiThread.load(), 2);
    ASSERT_EQ(sound.devices.inOpens.size(), 1);
    EXPECT_EQ(sound.devices.inOpens[0].deviceId, 1);
    ASSERT_EQ(sound.devices.outOpens.size(), 1);
    EXPECT_EQ(sound.devices.outOpens[0].deviceId, 0);

    // The louder sample is negative, so a level of 5000 shows that the meters use the magnitude.
    const QByteArray buffer = Samples16({ 300, -5000 }).repeated(40);
    // The levels and the written buffer are checked right after this call without pumping events,
    // so the loop-back has to happen within it.
    sound.devices.Capture(buffer);
    EXPECT_EQ(wizard.MicLevel(), 5000);
    EXPECT_EQ(wizard.SpkLevel(), 5000);
    ASSERT_FALSE(sound.devices.written.isEmpty());
    EXPECT_EQ(sound.devices.written.last(), buffer);

    // These sliders work in the mixer's own 16-bit units, so the value is written unscaled, and to
    // the chosen device.
    wizard.RxSliderMic->SetValue(8192);
    wizard.RxSliderSpk->SetValue(4096);
    EXPECT_TRUE(sound.volumes.calls.contains(QStringLiteral("set source in.mic1 8192")));
    EXPECT_TRUE(sound.volumes.calls.contains(QStringLiteral("set sink out.spk0 4096")));

    // A volume changed elsewhere moves its slider, and is not written back.
    ASSERT_TRUE(sound.volumes.Watched());
    // Counted before the outside change: an equal count afterwards proves that moving the slider
    // from a notice does not write the volume again, which could go round in a loop.
    const qsizetype calls = sound.volumes.calls.filter(QStringLiteral("set ")).size();
    sound.volumes.Change(TSoundDeviceKind::Source, QStringLiteral("in.mic1"), 30000);
    sound.volumes.Change(TSoundDeviceKind::Sink, QStringLiteral("out.spk0"), 12000);
    EXPECT_TRUE(test::PumpUntil(
        [&] { return wizard.RxSliderMic->Value() == 30000 && wizard.RxSliderSpk->Value() == 12000; }));
    EXPECT_EQ(sound.volumes.calls.filter(QStringLiteral("set ")).size(), calls);

    // No camera: the preview page is skipped both ways.
    wizard.btnNextClick();
    EXPECT_EQ(wizard.PageIndex(), TAVWizardForm::pgFinish);
    // Leaving the test page closes the microphone, so it is not held while the last page shows.
    EXPECT_EQ(sound.devices.inCloses, 1);
    // The notices end with the page.
    EXPECT_FALSE(sound.volumes.Watched());
    EXPECT_EQ(wizard.btnNext->text(), LangStr("Roster", "334_lbl"));
    wizard.btnPreviousClick();
    EXPECT_EQ(wizard.PageIndex(), TAVWizardForm::pgATest);
    // The first step returns to the last page and the second, taken there, accepts the wizard.
    wizard.btnNextClick();
    wizard.btnNextClick();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // Storing takes the one off the list index again: entry 0 becomes -1, entry 2 becomes 1 and
    // entry 1 becomes 0.
    EXPECT_EQ(Prefs().GetInt(QStringLiteral("CamDriver")), -1);
    EXPECT_EQ(Prefs().GetInt(QStringLiteral("WavInDriver")), 1);
    EXPECT_EQ(Prefs().GetInt(QStringLiteral("WavOutDriver")), 0);
}

TEST_F(AVWizardTest, WithoutAudioDevicesChosenTheTestPageIsSkippedAndCancelStoresNothing)
{
    // A stored 0 differs from the -1 that the choice of no device would store, so finding 0 at the
    // end shows that cancelling wrote nothing.
    Prefs().SetInt(QStringLiteral("WavOutDriver"), 0);
    TAVWizardForm wizard(Prefs(), devices);
    wizard.btnNextClick();
    wizard.ComboBox2->setCurrentIndex(0);
    wizard.ComboBox3->setCurrentIndex(0);
    wizard.btnNextClick();
    EXPECT_EQ(wizard.PageIndex(), TAVWizardForm::pgFinish);
    EXPECT_TRUE(sound.devices.inOpens.isEmpty());
    // The skip works backwards too: with no devices chosen, the page before the last one is the
    // choice of devices.
    wizard.btnPreviousClick();
    EXPECT_EQ(wizard.PageIndex(), TAVWizardForm::pgDriverSelect);
    wizard.btnCancleClick();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_EQ(Prefs().GetInt(QStringLiteral("WavOutDriver")), 0);
}

// Finishing with a preferences file that cannot be written reports it, keeps the choices for
// the run and ends the wizard with OK.
TEST_F(AVWizardTest, FinishingWithAPreferencesFileThatCannotBeWrittenKeepsTheChoices)
{
    // Starting from 5 makes the -1 read at the end a result of finishing and not a value that was
    // there before.
    Prefs().SetInt(QStringLiteral("WavInDriver"), 5);
    Prefs().SetInt(QStringLiteral("WavOutDriver"), 5);
    TAVWizardForm wizard(Prefs(), devices);
    wizard.btnNextClick();
    wizard.ComboBox2->setCurrentIndex(0);
    wizard.ComboBox3->setCurrentIndex(0);
    wizard.btnNextClick();
    ASSERT_EQ(wizard.PageIndex(), TAVWizardForm::pgFinish);
    // Blocked only now, after the starting values are set, so that finishing is the step that
    // meets the failure.
    ASSERT_TRUE(test::BlockFileWrites(Prefs().FileName()));
    test::LogCapture log;

    EXPECT_NO_THROW(wizard.btnNextClick());

    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(Prefs().GetInt(QStringLiteral("WavInDriver")), -1);
    EXPECT_EQ(Prefs().GetInt(QStringLiteral("WavOutDriver")), -1);
    // Several choices are stored, yet the failure is reported once.
    EXPECT_EQ(log.Lines().filter(QStringLiteral("preferences not saved")).size(), 1);
}

// Every caption comes from the string table: a language file's texts replace the built-in ones.
TEST_F(AVWizardTest, TheCaptionsAreTheStringTables)
{
    const struct {
        const char* section;
        const char* key;
        std::function<QString(TAVWizardForm&)> shown;
    } cases[] = {
        { "AVWizard", "1001_fac", [](TAVWizardForm& w) { return w.windowTitle(); } },
        { "AVWizard", "1003_fac", [](TAVWizardForm& w) { return w.Button1->text(); } },
        { "Roster", "335_lbl", [](TAVWizardForm& w) { return w.btnCancle->text(); } },
    };
    // Built while the built-in texts are loaded; a wizard takes its captions when it is
    // constructed.
    TAVWizardForm builtIn(Prefs(), devices);
    EXPECT_EQ(builtIn.windowTitle(), QStringLiteral("音频和视频调节向导"));
    EXPECT_EQ(builtIn.btnCancle->text(), QStringLiteral("取消"));
    QStringList labels;
    for (const QLabel* label : builtIn.findChildren<QLabel*>())
        labels << label->text();
    // Key 1003 is left out because it is a button's caption, checked through the table above,
    // while the others must appear on labels.
    for (int key = 1002; key <= 1018; ++key) {
        if (key != 1003) {
            EXPECT_TRUE(labels.contains(LangStr("AVWizard", (std::to_string(key) + "_fac").c_str()))) << key;
        }
    }

    QTemporaryDir folder;
    QByteArray file = "[AVWizard]\r\n1001_fac=Wizard\r\n1003_fac=More\r\n[Roster]\r\n335_lbl=Close\r\n";
    QDir().mkpath(folder.path() + QStringLiteral("/Language"));
    QFile language(folder.path() + QStringLiteral("/Language/lanchs.ini"));
    ASSERT_TRUE(language.open(QIODevice::WriteOnly) && language.write(file) == file.size());
    // Closing flushes the text to disk before the loader opens the file.
    language.close();
    LoadLanguageStrings(folder.path() + u'/', 936);
    TAVWizardForm translated(Prefs(), devices);
    // The built-in texts come back before the comparison, so the captions must have been kept
    // since construction, and later tests do not inherit the changed language.
    LoadLanguageStrings(QString(), 936);
    const QStringList expected { QStringLiteral("Wizard"), QStringLiteral("More"), QStringLiteral("Close") };
    // The expected texts are matched to the cases by position, so both lists must keep the same
    // order and length.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].shown(translated), expected[qsizetype(i)]) << cases[i].key;
}

} // namespace
} // namespace rilo
