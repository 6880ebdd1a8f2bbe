// The voice-message recorder: its files byte for byte, recording from a fake microphone fed
// with speech, replay through the real codec, the device-busy flag, and its recipients.

#include "telephony/leave_word_recorder.h"

#include "core/jabber_roster.h"
#include "core/pref_controller.h"
#include "media/g729a.h"
#include "text/language_strings.h"
#include "ui/rx_slider.h"

#include "support/call_log.h"
#include "support/fake_wave_devices.h"
#include "support/gui_session_fixture.h"
#include "support/speech_pcm.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <QWheelEvent>

#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A file that can't be opened gives an empty array, the same as an empty file, so tests check for
// content or compare against an expected size.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LeaveWordFileTest, EachCodingWritesItsRiffLayoutByteForByte)
{
    // Each row pairs a coding with a payload and a stored file. Comparing the whole result pins
    // the header fields and the placing of the payload together.
    const struct {
        TRecordCoding coding;
        const char* fixture;
        QByteArray data;
        const char* extension;
    } cases[] = {
        { TRecordCoding::G729A, "leave_word_three_frames.sqa",
            [] {
                // Thirty bytes are three coded frames of 10 bytes.
                QByteArray frames;
                for (int i = 0; i < 30; ++i)
                    frames.append(char(i));
                return frames;
            }(),
            ".sqa" },
        { TRecordCoding::Gsm, "leave_word_gsm.wav",
            [] {
                // The multiplication wraps in a byte, so i = 37 gives 259, stored as 3. A hundred
                // bytes are one GSM block of 65 and a rest of 35, so the payload is deliberately
                // not a whole number of blocks.
                QByteArray blocks;
                for (int i = 0; i < 100; ++i)
                    blocks.append(char(i * 7));
                return blocks;
            }(),
            ".wav" },
        { TRecordCoding::Pcm, "leave_word_pcm.wav",
            [] {
                // 320 bytes are 160 samples of 16 bits, two capture blocks of 10 ms.
                QByteArray pcm;
                for (int i = 0; i < 320; ++i)
                    pcm.append(char(i * 13));
                return pcm;
            }(),
            ".wav" },
    };
    for (const auto& test : cases) {
        const QByteArray fixture
            = ReadFile(QStringLiteral(RILO_TEST_DATA_DIR "/") + QString::fromLatin1(test.fixture));
        // A missing fixture reads as empty. Stopping here names the file instead of reporting a
        // long byte difference.
        ASSERT_FALSE(fixture.isEmpty()) << test.fixture;
        EXPECT_EQ(RecordFileBytes(test.coding, test.data).toHex(), fixture.toHex()) << test.fixture;
        EXPECT_EQ(RecordFileExtension(test.coding), QString::fromLatin1(test.extension));
    }
    // The capture format: PCM but for GSM.
    EXPECT_EQ(CaptureFormat(TRecordCoding::G729A).FormatTag, 1);
    EXPECT_EQ(CaptureFormat(TRecordCoding::Gsm).FormatTag, 0x31);
    EXPECT_EQ(CaptureFormat(TRecordCoding::Gsm).BlockAlign, 65);
}

// Answers the recorder's questions from values the test sets beforehand and logs what was asked,
// so a test can check both the reaction and the arguments.
class Services : public TMsgAudioRecordServices {
public:
    void ShowToast(const QString& text) override { toasts << text; }
    bool HasFreeDiskSpace(const QString& path, qint64 bytes) override
    {
        // The bare file name is logged, so expectations don't depend on where the data folder
        // lies.
        calls.Add(u"HasFreeDiskSpace"_s, { QFileInfo(path).fileName(), QString::number(bytes) });
        return freeSpace;
    }
    bool ChooseRecipients(const std::vector<TPickerRecipient>& current, QStringList& chosen) override
    {
        QStringList shown;
        for (const TPickerRecipient& recipient : current)
            shown << recipient.Jid + u':' + QString::number(recipient.SendState);
        calls.Add(u"ChooseRecipients"_s, shown);
        // The choice is handed over even when accept is false. A recorder that ignored the return
        // value would then show these recipients after a cancel.
        chosen = choice;
        return accept;
    }
    void ForwardWheel(int direction) override
    {
        calls.Add(u"ForwardWheel"_s, { QString::number(direction) });
    }

    QStringList toasts;
    test::CallLog calls;
    bool freeSpace = true;
    QStringList choice;
    bool accept = true;
};

// Logs the recorder's requests and uploads nothing. Tests play the upload's part themselves by
// calling SendingStarted, UploadProgress, SendingEnded and the like on the recorder.
class Sender : public TLeaveWordSender {
public:
    void RecorderCreated(TMsgAudioRecord&) override { calls.Add(u"RecorderCreated"_s); }
    void StartSending(TMsgAudioRecord& recorder) override
    {
        // Reads the saved path at the moment of the call, which shows that the recording was on
        // disk under its name before sending was asked for.
        calls.Add(u"StartSending"_s, { QFileInfo(recorder.SavedPath()).fileName() });
    }
    void StopSending() override { calls.Add(u"StopSending"_s); }
    test::CallLog calls;
};

class LeaveWordRecorderTest : public test::GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeSession();
        // The session has to exist first, since the recorder takes it by reference. FormShow then
        // puts the form into its starting state, from which each test goes on.
        recorder = std::make_unique<TMsgAudioRecord>(*session, services, &sender);
        recorder->FormShow();
    }
    void TearDown() override
    {
        // The recorder goes before the base class tears its own state down, and the events it left
        // behind are run in between.
        recorder.reset();
        QCoreApplication::processEvents();
        GuiSessionFixture::TearDown();
    }

    // The microphone delivers the PCM in 10 ms blocks; the capture position counts along.
    void Capture(const QByteArray& pcm)
    {
        // 160 bytes are 80 samples, 10 ms at 8 kHz. The position moves before the block is
        // delivered, so the recorder sees a time that includes it: 320 bytes give positions 80 and
        // 160. A rest shorter than a block is not delivered.
        for (qsizetype at = 0; at + 160 <= pcm.size(); at += 160) {
            sound.devices.position += 80;
            sound.devices.Capture(pcm.mid(at, 160));
        }
    }

    // The buttons on: record, replay, recipients, re-record, send.
    QString Buttons() const
    {
        // One digit per button in the order above. "01110" means replay, recipients and re-record
        // are on while record and send are off.
        QString on;
        for (const QPushButton* button : { recorder->btnRecord, recorder->btnReplay, recorder->btnRecipients,
                 recorder->btnReRecord, recorder->btnSend })
            on += button->isEnabled() ? u'1' : u'0';
        return on;
    }

    void FinishPlaying()
    {
        // The player may write further buffers as earlier ones finish, so this goes on until none
        // is outstanding. The guard ends a replay that would never run dry.
        for (int guard = 0; sound.devices.Unfinished() > 0 && guard < 100000; ++guard)
            sound.devices.Finish();
    }

    static QString Text(const char* key) { return LangStr("MsgAudioRecorder", key); }

    // Declared ahead of the recorder, so that these objects outlive it: members are destroyed in
    // reverse order.
    test::FakeSound sound;
    Services services;
    Sender sender;
    std::unique_ptr<TMsgAudioRecord> recorder;
};

TEST_F(LeaveWordRecorderTest, RecordsSpeechIntoFramesAndPlaysItBackThroughTheCodec)
{
    EXPECT_EQ(sender.calls.Names(), QStringList { u"RecorderCreated"_s });
    EXPECT_EQ(Buttons(), u"10000"_s);
    const QByteArray speech = test::MakeSpeechPcm(test::kSpeechSentence);
    const int blocks = int(speech.size() / 160);
    // More than 300 blocks of 10 ms give at least thirty windows of 100 ms for the loudness
    // comparison at the end.
    ASSERT_GT(blocks, 300);

    // The same button starts and stops a recording. It therefore stays enabled while recording and
    // changes its text instead.
    recorder->btnRecordClick();
    EXPECT_EQ(recorder->State(), TMsgAudioRecord::rsRecording);
    EXPECT_EQ(recorder->btnRecord->text(), Text("024_fac"));
    EXPECT_TRUE(recorder->HoldsAudioDevice());
    ASSERT_EQ(sound.devices.inOpens.size(), 1);
    EXPECT_EQ(sound.devices.inOpens[0].format.FormatTag, 1);
    EXPECT_EQ(Buttons(), u"10000"_s);
    Capture(speech);
    EXPECT_GT(recorder->sldVolume->SelStart(), 0);
    recorder->btnRecordClick();

    EXPECT_EQ(recorder->State(), TMsgAudioRecord::rsStopped);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(Buttons(), u"01110"_s);
    EXPECT_EQ(recorder->btnRecord->text(), Text("001_fac"));
    // Duration is in milliseconds, 10 for each captured block.
    EXPECT_EQ(recorder->Duration(), blocks * 10);
    // The size counted before the last block went in.
    EXPECT_EQ(recorder->DataSize(), 10 * (blocks - 1));

    // In the data folder, under the own user name.
    const QString path = recorder->SavedPath();
    EXPECT_EQ(path, session->Prefs().Environment().DataFolder() + u"alice.sqa"_s);
    const QByteArray file = ReadFile(path);
    // A header of 60 bytes, then 10 bytes for each block of 160 captured.
    ASSERT_EQ(file.size(), 60 + 10 * blocks);
    // The field at offset 48 is sixteen times the coded size, which equals the bytes of PCM
    // captured: three frames of 10 bytes give 480.
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 48), quint32(16 * 10 * blocks));
    EXPECT_EQ(file.left(60), RecordFileBytes(TRecordCoding::G729A, file.mid(60)).left(60));
    // Every block was coded once, in order.
    va_g729a_init_encoder();
    QByteArray frames;
    for (int i = 0; i < blocks; ++i) {
        char frame[kG729FrameBytes];
        va_g729a_encoder(speech.constData() + i * 160, frame);
        frames.append(frame, kG729FrameBytes);
    }
    // Compared as one truth value, so a mismatch doesn't print thousands of bytes.
    EXPECT_TRUE(file.mid(60) == frames);

    // The replay decodes every frame (none of the header) to the speakers.
    recorder->btnReplayClick();
    EXPECT_EQ(recorder->btnReplay->text(), Text("009_msg"));
    EXPECT_TRUE(recorder->HoldsAudioDevice());
    EXPECT_EQ(Buttons(), u"01000"_s);
    // Lets the replay get going. Without this FinishPlaying could find no unfinished buffer and
    // return at once.
    QCoreApplication::processEvents();
    FinishPlaying();
    // One buffer for each frame. Had the 60 header bytes been decoded too, there would be six
    // more.
    ASSERT_EQ(sound.devices.written.size(), blocks);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_EQ(recorder->btnReplay->text(), Text("010_msg"));
    EXPECT_EQ(Buttons(), u"01110"_s);
    EXPECT_EQ(recorder->pbRecord->value(), 0);

    // What is heard follows the speech: the loudness of each 100 ms of the decoded sound
    // against the original's.
    const auto energy = [](const QByteArray& pcm, int from) {
        // The root mean square of 800 samples, 100 ms at 8 kHz. The second loop condition keeps
        // the two-byte read inside the array; samples past the end count as silence because the
        // divisor stays 800.
        double sum = 0;
        for (int i = from; i < from + 800 && 2 * i + 1 < pcm.size(); ++i) {
            const double sample = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
            sum += sample * sample;
        }
        return std::sqrt(sum / 800);
    };
    QByteArray decoded;
    for (const QByteArray& buffer : sound.devices.written)
        decoded += buffer;
    std::vector<double> heard, spoken;
    // Only whole windows are compared: 301 blocks are 24080 samples, which give 30 windows and
    // leave the last 80 samples out.
    for (int at = 0; at + 800 <= blocks * 80; at += 800) {
        heard.push_back(energy(decoded, at));
        spoken.push_back(energy(speech, at));
    }
    const auto mean
        = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    // The codec is lossy, so samples can't be compared one by one. The correlation of the two
    // loudness curves is taken instead, which ignores a constant gain and reaches 1 when they rise
    // and fall together.
    const double mh = mean(heard), ms = mean(spoken);
    double cross = 0, vh = 0, vs = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        cross += (heard[i] - mh) * (spoken[i] - ms);
        vh += (heard[i] - mh) * (heard[i] - mh);
        vs += (spoken[i] - ms) * (spoken[i] - ms);
    }
    // If the decoded sound were silent, vh would be 0 and the quotient not a number, which also
    // fails this comparison.
    EXPECT_GT(cross / std::sqrt(vh * vs), 0.9);
}

TEST_F(LeaveWordRecorderTest, SixHundredSecondsAreKeptAndTheFirstBlockBeyondStopsTheRecording)
{
    const QByteArray block(160, '\x10');
    recorder->btnRecordClick();
    Capture(block);
    // Capture adds 80 before it delivers, so the next block lands on exactly 4800000 samples,
    // which at 8 per millisecond is 600000 ms. Ten minutes are reached without feeding them.
    sound.devices.position = 8 * 600000 - 80;
    Capture(block);
    EXPECT_EQ(recorder->lblTotalTime->text(), u"600.00"_s + Text("007_fac"));
    EXPECT_EQ(recorder->pbRecord->value(), 100);
    // These two blocks lie at 600.01 and 600.02 seconds. The first asks for the stop, but the stop
    // is carried out later from the event loop, so the second still arrives while the state is
    // rsRecording.
    Capture(block);
    Capture(block);
    EXPECT_EQ(recorder->State(), TMsgAudioRecord::rsRecording);
    ASSERT_TRUE(test::PumpUntil([&] { return recorder->State() == TMsgAudioRecord::rsStopped; }));
    // A single toast, although two blocks came in past the limit.
    EXPECT_EQ(services.toasts, QStringList { Text("016_msg") });
    // The two blocks up to the limit are in the file, the two beyond it are not.
    EXPECT_EQ(ReadFile(recorder->SavedPath()).size(), 60 + 2 * 10);
    EXPECT_EQ(Buttons(), u"01110"_s);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
}

TEST_F(LeaveWordRecorderTest, ABusyDeviceOrNoSoundCardRefusesToRecordOrReplay)
{
    {
        // The hold takes the device flag as another user of the sound card would, and gives it
        // back at the end of this block, so that the recording further down can start.
        TAudioDeviceBusy::THold other = AudioDeviceBusy().TryHold();
        recorder->btnRecordClick();
        EXPECT_EQ(services.toasts, QStringList { Text("008_msg") });
        EXPECT_EQ(recorder->btnRecord->text(), Text("001_fac"));
        EXPECT_TRUE(sound.devices.inOpens.isEmpty());
    }
    recorder->btnRecordClick();
    // Two blocks, to have a recording whose replay can be refused.
    Capture(QByteArray(320, '\x01'));
    recorder->btnRecordClick();
    {
        TAudioDeviceBusy::THold other = AudioDeviceBusy().TryHold();
        recorder->btnReplayClick();
        EXPECT_EQ(services.toasts.size(), 2);
        EXPECT_EQ(recorder->btnReplay->text(), Text("002_fac"));
        EXPECT_TRUE(sound.devices.outOpens.isEmpty());
    }
    recorder->btnReRecordClick();
    EXPECT_EQ(Buttons(), u"10000"_s);
    // With no output device left even recording is refused, although nothing was taken away from
    // the inputs.
    sound.devices.outputs.clear();
    // Connects the environment's text lookup to the real language strings, so the message box can
    // be compared with them.
    context.PrefEnvironment.SetLangStr(
        [](const char* section, const char* key) { return LangStr(section, key); });
    recorder->btnRecordClick();
    // Still the one opening from the successful recording above.
    EXPECT_EQ(sound.devices.inOpens.size(), 1);
    EXPECT_EQ(sound.messageBox.messages,
        QStringList { LangStr("AudioInfoUnit", "005_msg") + u'|' + LangStr("P2P", "155") });
}

TEST_F(LeaveWordRecorderTest, TooLittleDiskSpaceDropsTheRecordingIntoTheFailureLayout)
{
    services.freeSpace = false;
    recorder->btnRecordClick();
    // The counted size runs one block behind, so five blocks leave it at 40 bytes, and 40 / 2 + 2
    // gives the 22 asked for below.
    Capture(QByteArray(160 * 5, '\x02'));
    recorder->btnRecordClick();
    EXPECT_EQ(services.toasts, QStringList { Text("012_msg") });
    // Half the size plus two: four frames counted.
    EXPECT_EQ(services.calls.Of(u"HasFreeDiskSpace"_s), (QList<QStringList> { { u"alice.sqa"_s, u"22"_s } }));
    EXPECT_EQ(Buttons(), u"10000"_s);
    EXPECT_TRUE(recorder->SavedPath().isEmpty());
    // SavedPath is empty after the failure, so the place where the file would have gone is checked
    // instead.
    EXPECT_FALSE(QFile::exists(recorder->RecordFilePath()));
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
}

TEST_F(LeaveWordRecorderTest, TheFileIsNamedSafelyInTheDataFolder)
{
    // An empty name falls back to a fixed one, outer blanks are trimmed, and slashes and inner
    // blanks become underscores. Dots may stay, because without a separator ".._.._etc_x_y.sqa" is
    // a plain name inside the data folder.
    const struct {
        QString user;
        QString file;
    } cases[] = {
        { QString(), u"VOICEMSG1.sqa"_s },
        { u"  bob "_s, u"bob.sqa"_s },
        { u"../../etc/x y"_s, u".._.._etc_x_y.sqa"_s },
    };
    for (const auto& test : cases) {
        session->ActiveProfile()->Username = test.user;
        // Shown again so that each row starts from a fresh form with the new user name.
        recorder->FormShow();
        recorder->btnRecordClick();
        Capture(QByteArray(160, '\x03'));
        recorder->btnRecordClick();
        EXPECT_EQ(recorder->SavedPath(), session->Prefs().Environment().DataFolder() + test.file);
        EXPECT_TRUE(QFile::exists(recorder->SavedPath())) << test.file.toStdString();
    }
}

TEST_F(LeaveWordRecorderTest, ChosenRecipientsBecomeLinesNotSentYet)
{
    UseRecordingAuth();
    Connect();
    Receive(u"<iq type='set' id='push'><query xmlns='jabber:iq:roster'>"
            u"<item jid='amy@example.net' name='Amy Lee' subscription='both'/>"
            u"<item jid='bob@example.net' subscription='both'/></query></iq>"_s);
    ASSERT_NE(session->Roster().Find(u"amy@example.net"_s), nullptr);
    // The own card's names go into every line; the request asks for the service's fields.
    sent.clear();
    // The form shown in SetUp had no connection yet. Showing it again asks for the own card, and
    // because the list was just cleared that request is the one entry in it.
    recorder->FormShow();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"<VCARD xmlns=\"vcard-temp\"><fn/><nickname/>"_s)) << sent[0].toStdString();
    // Cuts out the text between the first id=" and the next quote. The reply has to carry the same
    // id to be matched with the request.
    const QString id = sent[0].section(u"id=\""_s, 1).section(u'"', 0, 0);
    Receive(u"<iq type='result' id='%1'><vCard xmlns='vcard-temp'><fn>Alice Smith</fn>"
            u"<nickname>ali</nickname></vCard></iq>"_s.arg(id));
    recorder->btnRecordClick();
    Capture(QByteArray(160, '\x04'));
    recorder->btnRecordClick();

    // Three ways to a display name: amy has one in the roster, bob has none and shows the part
    // before the @, and example.org has no such part and shows whole.
    services.choice = { u"amy@example.net"_s, u"bob@example.net"_s, u"example.org"_s };
    recorder->btnRecipientsClick();
    // The click merely queues the picker, so nothing has been asked before the event loop runs.
    EXPECT_TRUE(services.calls.Of(u"ChooseRecipients"_s).isEmpty());
    ASSERT_TRUE(test::PumpUntil([&] { return !services.calls.Of(u"ChooseRecipients"_s).isEmpty(); }));
    ASSERT_EQ(recorder->lstRecipients->count(), 3);
    const QString notSent = Text("013_fac");
    EXPECT_EQ(recorder->lstRecipients->item(0)->text(), u"Amy Lee"_s + notSent);
    EXPECT_EQ(recorder->lstRecipients->item(1)->text(), u"bob"_s + notSent);
    EXPECT_EQ(recorder->lstRecipients->item(2)->text(), u"example.org"_s + notSent);
    EXPECT_EQ(recorder->Recipients()[0].Jid, u"amy@example.net"_s);
    EXPECT_EQ(recorder->Recipients()[0].OwnBareJid, u"alice@example.net"_s);
    EXPECT_EQ(recorder->Recipients()[0].OwnFullName, u"Alice Smith"_s);
    EXPECT_EQ(recorder->Recipients()[0].OwnNickname, u"ali"_s);
    EXPECT_EQ(Buttons(), u"01111"_s);

    // The picker pre-checks from the lines it is given; a cancel leaves none.
    recorder->Recipients()[1].SendState = 1;
    services.accept = false;
    recorder->btnRecipientsClick();
    ASSERT_TRUE(test::PumpUntil([&] { return services.calls.Of(u"ChooseRecipients"_s).size() == 2; }));
    EXPECT_EQ(services.calls.Of(u"ChooseRecipients"_s)[1],
        (QStringList { u"amy@example.net:0"_s, u"bob@example.net:1"_s, u"example.org:0"_s }));
    EXPECT_EQ(recorder->lstRecipients->count(), 0);
    EXPECT_FALSE(recorder->btnSend->isEnabled());
}

TEST_F(LeaveWordRecorderTest, TheSendButtonStartsAndBreaksOffTheUpload)
{
    recorder->btnRecordClick();
    Capture(QByteArray(160, '\x05'));
    recorder->btnRecordClick();
    services.choice = { u"amy@example.net"_s };
    recorder->btnRecipientsClick();
    ASSERT_TRUE(test::PumpUntil([&] { return recorder->btnSend->isEnabled(); }));

    // From here the test acts as the sender, reporting the steps of an upload in the order the
    // recorder expects them.
    recorder->btnSendClick();
    EXPECT_TRUE(recorder->IsSending());
    EXPECT_EQ(recorder->btnSend->text(), Text("003_msg"));
    recorder->SendingStarted();
    // While sending, the send button alone stays on, since it now breaks the upload off.
    EXPECT_EQ(Buttons(), u"00001"_s);
    recorder->UploadBegan();
    recorder->UploadProgress(40);
    EXPECT_FALSE(recorder->pbSend->isHidden());
    EXPECT_EQ(recorder->pbSend->value(), 40);
    recorder->UploadEnded();
    EXPECT_TRUE(recorder->pbSend->isHidden());
    // The new text takes the place of the "not sent" one, while the name in front of it is kept.
    recorder->SetRecipientLine(0, Text("015_fac"));
    EXPECT_EQ(recorder->lstRecipients->item(0)->text(), u"amy"_s + Text("015_fac"));
    // A click during sending asks the sender to stop instead of starting a second upload.
    recorder->btnSendClick();
    EXPECT_EQ(
        sender.calls.Names(), (QStringList { u"RecorderCreated"_s, u"StartSending"_s, u"StopSending"_s }));
    EXPECT_EQ(sender.calls.Of(u"StartSending"_s)[0], QStringList { u"alice.sqa"_s });
    EXPECT_EQ(recorder->btnSend->text(), Text("010_fac"));

    // Every line served: the send button goes off.
    recorder->SendingEnded(true);
    EXPECT_EQ(Buttons(), u"01110"_s);
    // Choosing again creates lines that are not sent yet, which turns the send button back on.
    // Ending with false then leaves it on, so the rest can be sent again.
    recorder->btnRecipientsClick();
    ASSERT_TRUE(test::PumpUntil([&] { return recorder->btnSend->isEnabled(); }));
    recorder->SendingEnded(false);
    EXPECT_TRUE(recorder->btnSend->isEnabled());
}

TEST_F(LeaveWordRecorderTest, ClosingStopsEverythingAndDeletesTheRecording)
{
    recorder->btnRecordClick();
    Capture(QByteArray(160 * 20, '\x06'));
    recorder->btnRecordClick();
    const QString path = recorder->SavedPath();
    ASSERT_TRUE(QFile::exists(path));
    recorder->btnReplayClick();
    // None of the buffers is finished here, so the replay is still running when the form closes.
    QCoreApplication::processEvents();
    ASSERT_TRUE(AudioDeviceBusy().IsSet());
    EXPECT_TRUE(recorder->FormClose());
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(sound.devices.outCloses, 1);

    // A recording under way is saved first, then deleted with the rest.
    recorder->FormShow();
    recorder->btnRecordClick();
    Capture(QByteArray(160, '\x07'));
    EXPECT_TRUE(recorder->FormClose());
    // The first close came from stopping the earlier recording, the second from FormClose.
    EXPECT_EQ(sound.devices.inCloses, 2);
    EXPECT_FALSE(QFile::exists(recorder->RecordFilePath()));
    EXPECT_FALSE(AudioDeviceBusy().IsSet());
}

TEST_F(LeaveWordRecorderTest, TheWheelTurnsTheMainWindowsPage)
{
    // 120 is the angle of one wheel notch. Turning up is forwarded as 1 and turning down as 2.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(recorder.get(), &up);
    QCoreApplication::sendEvent(recorder.get(), &down);
    EXPECT_EQ(services.calls.Of(u"ForwardWheel"_s), (QList<QStringList> { { u"1"_s }, { u"2"_s } }));
}

} // namespace
} // namespace rilo

namespace rilo {
namespace {

TEST_F(LeaveWordRecorderTest, TheCodingsNotOfferedStillRecordTheirOwnFiles)
{
    // Plain PCM: the blocks as captured, in a ".wav" file the player does not replay.
    recorder->SetCoding(TRecordCoding::Pcm);
    // 480 bytes are three whole blocks, so Capture delivers them without a rest and the file can
    // be compared with the complete input.
    QByteArray pcm;
    for (int i = 0; i < 480; ++i)
        pcm.append(char(i * 5));
    recorder->btnRecordClick();
    Capture(pcm);
    recorder->btnRecordClick();
    EXPECT_EQ(recorder->SavedPath(), session->Prefs().Environment().DataFolder() + u"alice.wav"_s);
    EXPECT_EQ(ReadFile(recorder->SavedPath()), RecordFileBytes(TRecordCoding::Pcm, pcm));
    // Refused without opening an output, and the device flag has to be free afterwards.
    recorder->btnReplayClick();
    EXPECT_TRUE(sound.devices.outOpens.isEmpty());
    EXPECT_EQ(Buttons(), u"01110"_s);
    EXPECT_FALSE(AudioDeviceBusy().IsSet());

    // GSM asks the device for GSM blocks.
    recorder->btnReRecordClick();
    // The coding is set before the record click, because that click opens the device in the
    // coding's capture format.
    recorder->SetCoding(TRecordCoding::Gsm);
    recorder->btnRecordClick();
    ASSERT_EQ(sound.devices.inOpens.size(), 2);
    EXPECT_EQ(sound.devices.inOpens[1].format.FormatTag, 0x31);
}

} // namespace
} // namespace rilo
