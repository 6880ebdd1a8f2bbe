/*
 * Checks capture, playback, the volume functions and the busy flag without real sound hardware. In
 * the fixture tests a fake takes the place of the devices, the volumes and the message box: a test
 * feeds sound in with Capture, completes a playing buffer with Finish, and reads back the opens,
 * writes and calls that were recorded. The TACMWaveIn objects share one open device, as do the
 * TACMWaveOut objects; the object that opened it gets the callbacks, while any of them may close
 * it. The pactl test runs a shell script in place of the real command.
 */
#include "media/acm_wave_in.h"
#include "media/acm_wave_out.h"
#include "media/audio_device_busy.h"
#include "media/sound_volume.h"
#include "media/wave_devices.h"

#include "core/pref_controller_defaults.h"
#include "support/event_loop.h"
#include "support/fake_wave_devices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace rilo {
namespace {

using TResult = TSoundServerVolumes::TResult;

// Gives a pattern that shows where a byte came from: Bytes(3, 1) is 1, 8, 15. Steps of 7 repeat
// only after 256 bytes, so a 160-byte buffer taken from the wrong place does not compare equal.
QByteArray Bytes(int count, int seed)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// Fake devices installed; both process-wide devices closed before and after.
class WaveDevicesTest : public ::testing::Test {
protected:
    // A temporary object can do the closing because the open device is shared. Closing playback
    // leaves the return of queued buffers to the event loop, so that runs once to keep them out of
    // the test.
    void SetUp() override
    {
        test::EnsureApplication();
        TACMWaveIn().Close();
        TACMWaveOut().Close();
        QCoreApplication::processEvents();
    }
    // Runs before the members are destroyed, so the devices close while the fake in sound still
    // exists.
    void TearDown() override
    {
        TACMWaveIn().Close();
        TACMWaveOut().Close();
        QCoreApplication::processEvents();
    }

    test::FakeSound sound;
    const TWaveFormat format;
};

// ---- capture ----

TEST_F(WaveDevicesTest, CaptureDeliversTheSoundIn160ByteBuffers)
{
    TACMWaveIn in;
    QList<QByteArray> buffers;
    in.OnData = [&](const QByteArray& data) { buffers << data; };
    ASSERT_TRUE(in.Open(&format, 3));
    ASSERT_EQ(sound.devices.inOpens.size(), 1);
    EXPECT_EQ(sound.devices.inOpens[0].deviceId, 3);
    EXPECT_EQ(sound.devices.inOpens[0].format.SamplesPerSec, 8000u);

    // 100 bytes are too few for a buffer. With 400 more there are 500, which makes three buffers
    // of 160, or 480 bytes, and leaves 20 waiting.
    const QByteArray sound1 = Bytes(100, 1), sound2 = Bytes(400, 2);
    sound.devices.Capture(sound1);
    EXPECT_TRUE(buffers.isEmpty());
    sound.devices.Capture(sound2);
    ASSERT_EQ(buffers.size(), 3);
    for (const QByteArray& buffer : buffers)
        EXPECT_EQ(buffer.size(), 160);
    EXPECT_EQ(buffers.join(), (sound1 + sound2).left(480));

    sound.devices.position = 1234;
    EXPECT_EQ(in.GetPosition(), 1234);
    in.Close();
    EXPECT_FALSE(TACMWaveIn::IsOpen());
    EXPECT_EQ(sound.devices.inCloses, 1);
    // The fake still says 1234; a closed capture answers 0 without regard to it.
    EXPECT_EQ(in.GetPosition(), 0);
}

TEST_F(WaveDevicesTest, ASecondCaptureOpenDoesNothingAndAnyCloseClosesForEverybody)
{
    TACMWaveIn first, second;
    int firstBuffers = 0, secondBuffers = 0;
    first.OnData = [&](const QByteArray&) { ++firstBuffers; };
    second.OnData = [&](const QByteArray&) { ++secondBuffers; };
    ASSERT_TRUE(first.Open(&format, 0));
    // Returns true because a capture is open, but device 5 is not opened and the callbacks stay
    // with first.
    EXPECT_TRUE(second.Open(&format, 5));
    EXPECT_EQ(sound.devices.inOpens.size(), 1);

    sound.devices.Capture(Bytes(160, 0));
    EXPECT_EQ(firstBuffers, 1);
    EXPECT_EQ(secondBuffers, 0);

    // Closes the device that first opened, so first gets no more sound either.
    second.Close();
    EXPECT_FALSE(TACMWaveIn::IsOpen());
    sound.devices.Capture(Bytes(160, 0));
    EXPECT_EQ(firstBuffers, 1);
}

TEST_F(WaveDevicesTest, SoundArrivingAfterTheCaptureClosedIsDropped)
{
    TACMWaveIn in;
    QList<QByteArray> buffers;
    in.OnData = [&](const QByteArray& data) { buffers << data; };
    ASSERT_TRUE(in.Open(&format, 0));
    // Leaves a part-buffer of 100 bytes, which the close has to throw away.
    sound.devices.Capture(Bytes(100, 1));
    // Keeps the callback of this device, so the test can deliver sound from it after it was closed
    // and again after a new one was opened.
    const auto oldDevice = sound.devices.CaptureOf();
    in.Close();
    oldDevice(Bytes(300, 2));
    EXPECT_TRUE(buffers.isEmpty());

    // Neither the old device's late sound nor the part-buffer from before reach the new one.
    ASSERT_TRUE(in.Open(&format, 0));
    // 300 bytes would fill a buffer if the new capture took them, so an empty list proves they
    // were dropped.
    oldDevice(Bytes(300, 3));
    EXPECT_TRUE(buffers.isEmpty());
    const QByteArray fresh = Bytes(160, 4);
    sound.devices.Capture(fresh);
    ASSERT_EQ(buffers.size(), 1);
    // Had the old 100 bytes survived, this buffer would begin with them and not match.
    EXPECT_EQ(buffers[0], fresh);
}

TEST_F(WaveDevicesTest, AHandlerMayCloseTheCaptureInsideOnData)
{
    TACMWaveIn in;
    int buffers = 0;
    in.OnData = [&](const QByteArray&) {
        ++buffers;
        in.Close();
    };
    ASSERT_TRUE(in.Open(&format, 0));
    // Enough for three buffers. The handler closes at the first, so the loop that hands them out
    // must notice the close and drop the other two.
    sound.devices.Capture(Bytes(480, 0));
    EXPECT_EQ(buffers, 1);
    EXPECT_FALSE(TACMWaveIn::IsOpen());
    // Lets work that the close may have left in the event loop run while in and buffers still
    // exist.
    QCoreApplication::processEvents();
}

TEST_F(WaveDevicesTest, ACaptureOwnerThatGoesStopsReceivingAndTheDeviceStaysOpen)
{
    {
        TACMWaveIn owner;
        owner.OnData = [](const QByteArray&) { ADD_FAILURE() << "data for a component that is gone"; };
        ASSERT_TRUE(owner.Open(&format, 0));
    }
    EXPECT_TRUE(TACMWaveIn::IsOpen());
    // Two full buffers' worth of sound: the device is still open, but the handler must not be
    // called after its owner was destroyed.
    sound.devices.Capture(Bytes(320, 0));
    TACMWaveIn other;
    // This object never opened anything, yet it can close the device that the destroyed owner left
    // open.
    other.Close();
    EXPECT_FALSE(TACMWaveIn::IsOpen());
}

TEST_F(WaveDevicesTest, AFailedCaptureOpenIsShownAndTheNextOpenTriesAgain)
{
    struct Case {
        int openError;
        int startError;
        const char* message;
    };
    // The first case fails at opening and shows the error number, here 2. The second opens and
    // then fails to start, and that device must be closed again too.
    for (const Case& c : { Case { kWaveBadDeviceId, kWaveNoError, "Problem creating record handle 2" },
             Case { kWaveNoError, kWaveError, "Start error" } }) {
        SCOPED_TRACE(c.message);
        sound.devices.inOpenError = c.openError;
        sound.devices.inStartError = c.startError;
        sound.messageBox.messages.clear();
        TACMWaveIn in;
        EXPECT_FALSE(in.Open(&format, 0));
        EXPECT_FALSE(TACMWaveIn::IsOpen());
        EXPECT_EQ(sound.messageBox.messages, QStringList { c.message });

        sound.devices.inOpenError = sound.devices.inStartError = kWaveNoError;
        const auto opensBefore = sound.devices.inOpens.size();
        EXPECT_TRUE(in.Open(&format, 0));
        // A new open proves that the failure left nothing behind. If the device still counted as
        // open, this Open would return true without opening one.
        EXPECT_EQ(sound.devices.inOpens.size(), opensBefore + 1);
        in.Close();
    }
}

TEST_F(WaveDevicesTest, CaptureWithoutAFormatOpensNothing)
{
    TACMWaveIn in;
    // Refused before a device is touched, so the fake records no open at all.
    EXPECT_FALSE(in.Open(nullptr, 0));
    EXPECT_TRUE(sound.devices.inOpens.isEmpty());
    EXPECT_FALSE(TACMWaveIn::IsOpen());
}

TEST_F(WaveDevicesTest, BufferSizeTakesOnlyValuesAboveZeroAndCaptureStaysAt160)
{
    TACMWaveIn in;
    EXPECT_EQ(in.BufferSize(), 160);
    // The values go to the same object one after another, so 0 and -5 leave the 320 set just
    // before them.
    for (const auto& [value, expected] : { std::pair { 320, 320 }, { 0, 320 }, { -5, 320 }, { 1, 1 } }) {
        in.SetBufferSize(value);
        EXPECT_EQ(in.BufferSize(), expected) << value;
    }
    QList<int> sizes;
    in.OnData = [&](const QByteArray& data) { sizes << int(data.size()); };
    ASSERT_TRUE(in.Open(&format, 0));
    sound.devices.Capture(Bytes(320, 0));
    // BufferSize is 1 at this point, but 320 bytes still arrive as two buffers of 160.
    EXPECT_EQ(sizes, (QList<int> { 160, 160 }));
}

// ---- playback ----

TEST_F(WaveDevicesTest, PlaybackQueuesCopiesAndRaisesOnDoneForEveryFinishedBuffer)
{
    TACMWaveOut out;
    int done = 0;
    out.OnDone = [&] { ++done; };
    ASSERT_TRUE(out.Open(&format, -1));
    EXPECT_EQ(sound.devices.outOpens.value(0).deviceId, -1);

    // Six times the capture buffer size, and still written in one piece: playback does not cut up
    // what it is given.
    QByteArray data = Bytes(960, 1);
    const QByteArray original = data;
    out.Play(data);
    // The caller may reuse its data as soon as Play returns; the bytes already written must stay
    // as they were.
    data.fill('x');
    out.Play(Bytes(160, 2));
    out.Play(Bytes(160, 3));
    ASSERT_EQ(sound.devices.written.size(), 3);
    EXPECT_EQ(sound.devices.written[0], original);

    sound.devices.Finish();
    sound.devices.Finish();
    EXPECT_EQ(done, 2);
    sound.devices.position = 77;
    EXPECT_EQ(out.GetPosition(), 77);
}

TEST_F(WaveDevicesTest, PlayWithoutAnOpenDeviceDoesNothing)
{
    TACMWaveOut out;
    // With no device open the sound is dropped without a message, and the position reads 0.
    out.Play(Bytes(160, 0));
    EXPECT_TRUE(sound.devices.written.isEmpty());
    EXPECT_EQ(out.GetPosition(), 0);
}

TEST_F(WaveDevicesTest, ASecondPlaybackOpenDoesNothingAndTheFirstOwnerKeepsOnDone)
{
    TACMWaveOut first, second;
    int firstDone = 0, secondDone = 0;
    first.OnDone = [&] { ++firstDone; };
    second.OnDone = [&] { ++secondDone; };
    ASSERT_TRUE(first.Open(&format, 0));
    EXPECT_TRUE(second.Open(&format, 2));
    EXPECT_EQ(sound.devices.outOpens.size(), 1);

    // Any object can play on the shared device, but OnDone goes to the object that opened it, not
    // to the one that called Play.
    second.Play(Bytes(160, 0));
    EXPECT_EQ(sound.devices.written.size(), 1);
    sound.devices.Finish();
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 0);
    second.Close();
    EXPECT_FALSE(TACMWaveOut::IsOpen());
}

TEST_F(WaveDevicesTest, BuffersQueuedAtCloseComeBackThroughOnDoneAfterTheClose)
{
    TACMWaveOut out;
    int done = 0;
    out.OnDone = [&] { ++done; };
    ASSERT_TRUE(out.Open(&format, 0));
    for (int i = 0; i < 3; ++i)
        out.Play(Bytes(160, i));
    // Finishes one of the three buffers, so two are still queued when the device closes.
    sound.devices.Finish();
    const auto oldDevice = sound.devices.FinishOf();
    out.Close();
    // Close itself does not call OnDone, so the owner is not entered again in the middle of it.
    // The two open buffers come back from the event loop, which makes 1 + 2 = 3.
    EXPECT_EQ(done, 1);
    // A late notice of the closed device counts for nothing.
    oldDevice();
    EXPECT_EQ(done, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(done, 3);
}

TEST_F(WaveDevicesTest, BuffersReturnedAfterTheOwnerWentReachNobody)
{
    {
        TACMWaveOut out;
        out.OnDone = [] { ADD_FAILURE() << "OnDone of a component that is gone"; };
        ASSERT_TRUE(out.Open(&format, 0));
        out.Play(Bytes(160, 0));
        out.Close();
    }
    // The close left one buffer to be returned here, after out was destroyed, so the pending
    // notice must not call into the old owner.
    QCoreApplication::processEvents();
}

TEST_F(WaveDevicesTest, PlaybackFailuresAreShownAndAFailedOpenLeavesTheDeviceClosed)
{
    TACMWaveOut out;
    sound.devices.outOpenError = kWaveBadFormat;
    EXPECT_FALSE(out.Open(&format, 0));
    EXPECT_FALSE(TACMWaveOut::IsOpen());
    // A null format fails before the device is asked: the one recorded open is the failed attempt
    // above.
    EXPECT_FALSE(out.Open(nullptr, 0));
    EXPECT_EQ(sound.devices.outOpens.size(), 1);

    sound.devices.outOpenError = kWaveNoError;
    ASSERT_TRUE(out.Open(&format, 0));
    sound.devices.writeError = kWaveError;
    out.Play(Bytes(160, 0));
    // Two messages for three failures, since the null format shows none. The first ends in the
    // error number 32 of the refused format.
    EXPECT_EQ(sound.messageBox.messages,
        (QStringList { "Problem creating playing handle 32", "WaveOutWrite error" }));
}

// ---- sound card and volumes ----

TEST_F(WaveDevicesTest, TheSoundCardCheckCountsWaveOutDevices)
{
    EXPECT_TRUE(HasSoundCard());
    sound.devices.outputs.clear();
    EXPECT_FALSE(HasSoundCard());
}

TEST_F(WaveDevicesTest, TheNoSoundCardMessageShowsItsTwoStrings)
{
    TPrefEnvironment environment;
    // The lookup answers with the section and key it was asked for, so the expected text shows
    // exactly which two strings were used and needs no language file.
    environment.SetLangStr(
        [](const char* section, const char* key) { return QStringLiteral("%1/%2").arg(section, key); });
    ShowNoSoundCardMessage(environment);
    EXPECT_EQ(sound.messageBox.messages, QStringList { "AudioInfoUnit/005_msg|P2P/155" });
}

TEST_F(WaveDevicesTest, SetWaveOutVolumePutsTheLevelIntoTheHighByteOfBothChannels)
{
    sound.devices.outputs = { "first", "second" };
    struct Case {
        int device;
        int level;
        int result;
        const char* call;
    };
    // The level is multiplied by 256: 255 gives 65280 and 128 gives 32768. A level of 300 is cut
    // to 255 first. Device -1 passes an empty name, hence the two spaces, and device 2 lies past
    // the two outputs and is refused without a call.
    for (const Case& c : { Case { 0, 255, 0, "set sink first 65280" },
             Case { 1, 128, 0, "set sink second 32768" }, Case { -1, 0, 0, "set sink  0" },
             Case { 0, 300, 0, "set sink first 65280" }, Case { 2, 10, kWaveBadDeviceId, nullptr } }) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.level);
        sound.volumes.calls.clear();
        EXPECT_EQ(SetWaveOutVolume(c.device, c.level), c.result);
        EXPECT_EQ(sound.volumes.calls, c.call ? QStringList { c.call } : QStringList());
    }
    sound.volumes.result = TResult::NoServer;
    EXPECT_EQ(SetWaveOutVolume(0, 1), kWaveError);
}

TEST_F(WaveDevicesTest, WaveOutVolumeHoldsLeftInTheLowWordAndRightInTheHighWord)
{
    struct Case {
        std::vector<std::uint32_t> channels;
        std::uint32_t volume;
    };
    // 65280 is 0xFF00 on the left and 256 is 0x0100 on the right, which gives 0x0100FF00. A single
    // channel fills both words, and 70000 is cut to 65535 so that it cannot spill into the other
    // word.
    for (const Case& c : { Case { { 65280, 256 }, 0x0100FF00u }, Case { { 4096 }, 0x10001000u },
             Case { { 70000, 65535 }, 0xFFFFFFFFu } }) {
        sound.volumes.volumes[{ TSoundDeviceKind::Sink, "sink0" }] = c.channels;
        std::uint32_t volume = 0;
        EXPECT_EQ(GetWaveOutVolume(0, volume), 0);
        EXPECT_EQ(volume, c.volume);
    }
    // A marker value: a read that fails must leave the caller's variable as it was.
    std::uint32_t untouched = 0xDEADBEEF;
    EXPECT_EQ(GetWaveOutVolume(1, untouched), kWaveBadDeviceId);
    sound.volumes.result = TResult::Failed;
    EXPECT_EQ(GetWaveOutVolume(0, untouched), kWaveError);
    EXPECT_EQ(untouched, 0xDEADBEEFu);
}

TEST_F(WaveDevicesTest, WithoutASoundCardWaveOutVolumesTouchNothing)
{
    sound.devices.outputs.clear();
    std::uint32_t volume = 0xDEADBEEF;
    // Device 0 is out of range in an empty list, yet the result is 0 and not kWaveBadDeviceId:
    // having no sound card is not treated as an error.
    EXPECT_EQ(GetWaveOutVolume(0, volume), 0);
    EXPECT_EQ(SetWaveOutVolume(0, 200), 0);
    EXPECT_EQ(volume, 0xDEADBEEFu);
    EXPECT_TRUE(sound.volumes.calls.isEmpty());
}

TEST_F(WaveDevicesTest, MixerVolumesReadTheSpeakersAndTheMicrophone)
{
    sound.volumes.volumes[{ TSoundDeviceKind::Sink, "" }] = { 30000, 40000 };
    sound.volumes.volumes[{ TSoundDeviceKind::Source, "" }] = { 90000 };
    // The louder channel counts, so 30000 and 40000 give 40000. The microphone's 90000 is cut to
    // 65535.
    EXPECT_EQ(GetMixerVolume(0), 40000);
    EXPECT_EQ(GetMixerVolume(1), 65535);
    // No wave-output or synthesizer line on the sound server.
    sound.volumes.calls.clear();
    EXPECT_EQ(GetMixerVolume(2), 0);
    EXPECT_EQ(GetMixerVolume(3), 0);
    EXPECT_TRUE(sound.volumes.calls.isEmpty());

    // Without a server or a device the volume reads as 0; only a failed request gives -1.
    for (const auto& [result, volume] :
        { std::pair { TResult::NoServer, 0 }, { TResult::NoDevice, 0 }, { TResult::Failed, -1 } }) {
        sound.volumes.result = result;
        EXPECT_EQ(GetMixerVolume(1), volume) << int(result);
    }
}

TEST_F(WaveDevicesTest, SetMixerVolumePutsTheLevelIntoBothBytes)
{
    // The level is repeated in both bytes, which is the same as times 257: 255 gives 65535 and 1
    // gives 257. SetWaveOutVolume differs, as it fills only the high byte.
    EXPECT_EQ(SetMixerVolume(1, 255), 0);
    EXPECT_EQ(SetMixerVolume(0, 1), 0);
    EXPECT_EQ(SetMixerVolume(3, 9), 0);
    EXPECT_EQ(sound.volumes.calls, (QStringList { "set source  65535", "set sink  257" }));

    for (const auto& [result, returned] :
        { std::pair { TResult::NoServer, 0 }, { TResult::NoDevice, 0 }, { TResult::Failed, -1 } }) {
        sound.volumes.result = result;
        EXPECT_EQ(SetMixerVolume(1, 10), returned) << int(result);
    }
}

// ---- the busy flag ----

// A "pactl" of the test's own, first on the PATH: it logs its arguments and, while the gate file
// exists, waits as a hung sound server would.
class FakePactl {
public:
    FakePactl()
    {
        const QString script = dir.filePath(QStringLiteral("pactl"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Each run is written to Started before the wait and to Log after it, so a test can tell a
        // run that hangs from one that has finished. Every command then prints the same volume
        // line, with 1000 and 2000 for the two channels.
        file.write("#!/bin/sh\necho \"$*\" >> \"" + Started().toUtf8() + "\"\n"
                   "while [ -e \"" + Gate().toUtf8() + "\" ]; do sleep 0.01; done\n"
                   "echo \"$*\" >> \"" + Log().toUtf8() + "\"\n"
                   "echo 'Volume: front-left: 1000 /  2% / -1 dB,   front-right: 2000 /  3% / -1 dB'\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path_ = qgetenv("PATH");
        // Put in front of the old value, so this script is found before an installed pactl while
        // the script itself can still find sleep.
        qputenv("PATH", dir.path().toUtf8() + ':' + path_);
    }
    // The PATH is put back before dir is destroyed and its directory removed, so it never names a
    // directory that is gone.
    ~FakePactl() { qputenv("PATH", path_); }
    QString Gate() const { return dir.filePath(QStringLiteral("gate")); }
    QString Log() const { return dir.filePath(QStringLiteral("log")); }
    QString Started() const { return dir.filePath(QStringLiteral("started")); }
    QStringList Runs(bool started = false) const
    {
        QFile file(started ? Started() : Log());
        // Until the first run writes it the file does not exist, which counts as no runs.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;

private:
    QByteArray path_;
};

TEST(PactlVolumesTest, SetsNeverWaitForTheSoundServerAndOnlyTheNewestValueRuns)
{
    test::EnsureApplication();
    FakePactl pactl;
    QFile gate(pactl.Gate());
    // Must exist before the first set, or that pactl would run straight through.
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.close();
    const std::unique_ptr<TSoundServerVolumes> volumes = MakePactlVolumes();
    // The server hangs: every set still returns at once.
    EXPECT_EQ(volumes->SetVolume(TSoundDeviceKind::Sink, QString(), 100), TSoundServerVolumes::TResult::Ok);
    // The first set has to be running before more come. If it were still waiting, a newer value
    // could replace it and 100 would never run.
    ASSERT_TRUE(test::PumpUntil([&] { return pactl.Runs(true).size() == 1; }, 10000));
    for (std::uint32_t value : { 200u, 300u, 400u })
        EXPECT_EQ(volumes->SetVolume(TSoundDeviceKind::Sink, QString(), value), TSoundServerVolumes::TResult::Ok);
    EXPECT_TRUE(pactl.Runs().isEmpty());
    // Has to come before the read, which would otherwise wait behind the set that hangs.
    ASSERT_TRUE(QFile::remove(pactl.Gate()));
    // A read comes after the sets before it.
    std::vector<std::uint32_t> channels;
    EXPECT_EQ(volumes->GetVolume(TSoundDeviceKind::Sink, QString(), channels), TSoundServerVolumes::TResult::Ok);
    EXPECT_EQ(channels, (std::vector<std::uint32_t> { 1000, 2000 }));
    // The first set was running when the others came: of those only the newest ran.
    EXPECT_EQ(pactl.Runs(),
        (QStringList { QStringLiteral("set-sink-volume @DEFAULT_SINK@ 100"),
            QStringLiteral("set-sink-volume @DEFAULT_SINK@ 400"), QStringLiteral("get-sink-volume @DEFAULT_SINK@") }));
}

TEST(AudioDeviceBusyTest, OnlyTheHolderClearsTheFlag)
{
    TAudioDeviceBusy busy;
    TAudioDeviceBusy::THold voiceChat = busy.TryHold();
    ASSERT_TRUE(voiceChat.Held());
    EXPECT_TRUE(busy.IsSet());

    // Trying while the flag is taken gives a token that holds nothing, and neither releasing such
    // a token nor destroying it may clear the flag of the real holder.
    TAudioDeviceBusy::THold recorder = busy.TryHold();
    EXPECT_FALSE(recorder.Held());
    recorder.Release();
    {
        TAudioDeviceBusy::THold gone = busy.TryHold();
    }
    EXPECT_TRUE(busy.IsSet());

    voiceChat.Release();
    EXPECT_FALSE(busy.IsSet());
    // A token lets go once; a second release does nothing.
    voiceChat.Release();
    EXPECT_FALSE(busy.IsSet());
}

TEST(AudioDeviceBusyTest, TheTokenClearsWhenItGoesAndMovesWithItsHolder)
{
    TAudioDeviceBusy busy;
    TAudioDeviceBusy::THold moved;
    {
        TAudioDeviceBusy::THold hold = busy.TryHold();
        moved = std::move(hold);
        // The move empties the source, so its destruction at the end of this block leaves the flag
        // set for moved.
        EXPECT_FALSE(hold.Held());
    }
    EXPECT_TRUE(busy.IsSet());
    EXPECT_TRUE(moved.Held());

    TAudioDeviceBusy other;
    moved = other.TryHold(); // letting go of the first flag
    EXPECT_FALSE(busy.IsSet());
    EXPECT_TRUE(other.IsSet());
    // Assigning an empty token is another way to let go.
    moved = TAudioDeviceBusy::THold();
    EXPECT_FALSE(other.IsSet());
}

TEST(AudioDeviceBusyTest, TheProgramHasOneFlag)
{
    TAudioDeviceBusy::THold hold = AudioDeviceBusy().TryHold();
    ASSERT_TRUE(hold.Held());
    EXPECT_TRUE(AudioDeviceBusy().IsSet());
    // The second attempt fails on the same flag, and the temporary token goes at the end of the
    // statement without clearing it. hold lets go when the test ends, leaving the flag free for
    // later tests.
    EXPECT_FALSE(AudioDeviceBusy().TryHold().Held());
}

} // namespace
} // namespace rilo
