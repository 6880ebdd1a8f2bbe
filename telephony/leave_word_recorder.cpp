/*
 * Records mono microphone audio block by block into memory, writes it to one file when recording
 * stops, and replays, sends or deletes that file. One state value, shown in the status label,
 * decides what a click or an arriving block does, and a shared hold on the audio device keeps
 * recording and replay apart. The usual order is FormShow, record, stop and save, choose
 * recipients, send, FormClose. The sender is called when sending starts or stops and reports back
 * through the Sending and Upload methods. The volume slider serves both directions and doubles as
 * the level meter.
 */
#include "telephony/leave_word_recorder.h"

#include "core/app_folders.h"
#include "core/jabber_id.h"
#include "core/jabber_iq.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_utils.h"
#include "core/xml_vcard.h"
#include "media/g729a.h"
#include "media/sound_volume.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "ui/rx_slider.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The own card's request waits this long for its answer.
constexpr int kVCardTimeout = 300;
// The slider shows half the mixer's 0..65,535.
constexpr int kSliderMax = 32767;

} // namespace

// The controls come first because the volume setup and the callbacks write to them. The sender may
// be null and is not owned. It is told of the recorder last, when a call back into it finds
// everything connected.
TMsgAudioRecord::TMsgAudioRecord(
    TJabberSession& session, TMsgAudioRecordServices& services, TLeaveWordSender* sender, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , services_(services)
    , sender_(sender)
{
    CreateControls();
    waveIn_.OnData = [this](const QByteArray& data) { WaveInData(data); };
    player_.OnBeginPlayer = [this](int, int) { PlayerBegin(); };
    player_.OnPlayProcessChange = [this](int current, int total) { PlayerProgress(current, total); };
    // The left peak is enough, since mono gives the same peak twice. It is widened to int before
    // the sign is dropped.
    player_.OnPeakLAndPeakR = [this](std::int16_t left, std::int16_t) { SetLevel(std::abs(int(left))); };
    player_.OnPlayComplete = [this](TPlayResult result) { PlayerComplete(result); };
    DriveVolume(true);
    if (sender_)
        sender_->RecorderCreated(*this);
}

// Nothing is saved here: audio still being captured is lost, and a file already saved stays on
// disk, because only FormClose removes it.
TMsgAudioRecord::~TMsgAudioRecord()
{
    *alive_ = false;
    // No completion report may touch the widgets once destruction has begun.
    player_.OnPlayComplete = nullptr;
    if (state_ == rsRecording)
        waveIn_.Close();
}

QString TMsgAudioRecord::StateText() const
{
    // Indexed by TRecordState, so the keys must keep the enum's order: rsRecording is 2 and gives
    // "004_msg".
    static const char* const keys[] = { "002_msg", "003_msg", "004_msg", "005_msg" };
    return LangStr("MsgAudioRecorder", keys[state_]);
}

void TMsgAudioRecord::SetState(TRecordState state)
{
    state_ = state;
    lblStatus->setText(StateText());
}

// Two decimals and the translated unit: 12.5 becomes "12.50" plus the suffix.
QString TMsgAudioRecord::Seconds(double seconds) const
{
    return QString::number(seconds, 'f', 2) + LangStr("MsgAudioRecorder", "007_fac");
}

QString TMsgAudioRecord::RecordFilePath(TRecordCoding coding) const
{
    // The data folder, under a name that cannot leave it.
    const QString folder = session_.Prefs().Environment().DataFolder();
    // An empty path means there is nowhere to write: SaveAudio then fails, and a replay ends with
    // pr_FileNotExist.
    if (folder.isEmpty() || fileNameBase_.isEmpty())
        return QString();
    // Joined without a separator, so the data folder has to end with one.
    return folder + SafeFileName(fileNameBase_) + RecordFileExtension(coding);
}

void TMsgAudioRecord::SetButtons(bool record, bool replay, bool recipients, bool reRecord)
{
    btnRecord->setEnabled(record);
    btnReplay->setEnabled(replay);
    btnRecipients->setEnabled(recipients);
    btnReRecord->setEnabled(reRecord);
}

void TMsgAudioRecord::FormShow()
{
    fileNameBase_ = Trim(session_.GetUsername());
    btnRecord->setText(LangStr("MsgAudioRecorder", "001_fac"));
    btnReplay->setText(LangStr("MsgAudioRecorder", "002_fac"));
    btnSend->setText(LangStr("MsgAudioRecorder", "010_fac"));
    SetButtons(true, false, false, false);
    btnSend->setEnabled(false);
    FreeRecipients();
    RequestOwnVCard();
}

// The bare JID stands in for both names until the answer arrives, and stays when the session is
// inactive or no usable answer comes. Recipient lines copy the names when they are made, so a
// later answer does not change existing lines.
void TMsgAudioRecord::RequestOwnVCard()
{
    ownFullName_ = ownNickname_ = session_.GetBareJid();
    if (!session_.Active())
        return;
    std::weak_ptr<bool> alive = alive_;
    TJabberIQ* iq = TJabberIQ::Create(
        session_, kVCardTimeout,
        [this, alive](const QString& event, TXMLTag* tag) {
            // The answer can come after the recorder is gone. The weak pointer expires with it and
            // is tested before any member is used.
            if (!alive.lock() || event != u"xml"_s || !tag)
                return;
            TXMLVCard card;
            card.Parse(*tag);
            ownFullName_ = card.FullName;
            ownNickname_ = card.Nickname;
        },
        session_.NewID());
    iq->Namespace = u"vcard-temp"_s;
    iq->Type = u"get"_s;
    // The own card is asked without an address: the server answers such a request itself.
    TXMLTag* card = iq->Query();
    card->SetName(u"VCARD"_s);
    for (const char* field : { "fn", "nickname", "email", "role", "bday", "gender", "desc", "sign", "street",
             "region", "country", "portraitid" })
        card->AddChild(QString::fromLatin1(field));
    iq->Send();
}

// ---- recording ----

void TMsgAudioRecord::btnRecordClick()
{
    if (!HasSoundCard()) {
        ShowNoSoundCardMessage(session_.Prefs().Environment());
        return;
    }
    // The same button starts and stops. After a good stop it is disabled, so a new recording has
    // to go through btnReRecordClick; after a failed save it stays usable for another try.
    if (state_ == rsRecording) {
        btnRecord->setText(LangStr("MsgAudioRecorder", "001_fac"));
        if (!StopRecording()) {
            FailureLayout();
            return;
        }
        btnRecord->setEnabled(false);
        SetLevel(0);
        return;
    }
    if (AudioDeviceBusy().IsSet()) {
        services_.ShowToast(LangStr("MsgAudioRecorder", "008_msg"));
        return;
    }
    btnRecord->setText(LangStr("MsgAudioRecorder", "024_fac"));
    StartRecording();
}

// The caller has already checked that the audio device is not busy. The counters, the buffer and
// the encoder are reset before the device opens, because blocks may arrive from then on and must
// not mix with the previous recording.
void TMsgAudioRecord::StartRecording()
{
    busy_ = AudioDeviceBusy().TryHold();
    SetState(rsRecording);
    duration_ = 0;
    dataSize_ = 0;
    data_.clear();
    limitReached_ = false;
    if (fileNameBase_.isEmpty())
        fileNameBase_ = u"VOICEMSG1"_s;
    savedPath_.clear();
    DriveVolume(true);
    pbRecord->setValue(0);
    SetButtons(true, false, false, false);
    const TWaveFormat format = CaptureFormat(coding_);
    va_g729a_init_encoder();
    if (!waveIn_.Open(&format, session_.Prefs().GetInt(u"WavInDriver"_s))) {
        // The device said why in its message box: back to where the recording began.
        SetState(rsReady);
        busy_.Release();
        btnRecord->setText(LangStr("MsgAudioRecorder", "001_fac"));
    }
}

// Adds one captured block to the recording and updates time, progress and level. In G.729A a block
// yields at most one frame, and one shorter than kG729PcmBytes adds nothing to the data.
void TMsgAudioRecord::WaveInData(const QByteArray& data)
{
    if (state_ != rsRecording)
        return;
    // Position divided by 8 gives milliseconds: 80,000 becomes 10,000 ms, shown as 10.00 seconds,
    // and the bar gets int(10 / 600 * 100) = 1.
    duration_ = waveIn_.GetPosition() / 8;
    const double seconds = double(duration_) / 1000.0;
    // Exactly 600 seconds is still recorded; later blocks are dropped. The flag lets only the
    // first of them start the timer, and the timer moves the stop out of the device's own data
    // callback.
    if (seconds > kMaxSeconds) {
        if (!limitReached_) {
            limitReached_ = true;
            pbRecord->setValue(100);
            QTimer::singleShot(1, this, [this] { LimitReached(); });
        }
        return;
    }
    lblTotalTime->setText(Seconds(seconds));
    dataSize_ = data_.size();
    const int percent = int(seconds / kMaxSeconds * 100);
    if (pbRecord->value() != percent)
        pbRecord->setValue(percent);
    if (coding_ == TRecordCoding::G729A && data.size() >= qsizetype(kG729PcmBytes)) {
        char frame[kG729FrameBytes];
        va_g729a_encoder(data.constData(), frame);
        data_.append(frame, kG729FrameBytes);
    } else if (coding_ != TRecordCoding::G729A) {
        data_.append(data);
    }
    SetLevel(std::abs(int(BufferPeaks(data, 1, 16).first)));
}

void TMsgAudioRecord::LimitReached()
{
    // The user may have stopped the recording before the timer fired, and a click would then not
    // mean stop.
    if (state_ != rsRecording)
        return;
    btnRecordClick();
    services_.ShowToast(LangStr("MsgAudioRecorder", "016_msg"));
}

// The state changes only after the device is closed, so a block delivered during the closing would
// still be added. The slider then turns to the speakers for the replay. Without a recording under
// way it returns true and saves nothing.
bool TMsgAudioRecord::StopRecording()
{
    waveIn_.Close();
    busy_.Release();
    DriveVolume(false);
    if (state_ != rsRecording)
        return true;
    SetState(rsStopped);
    if (!SaveAudio())
        return false;
    SetButtons(btnRecord->isEnabled(), true, true, true);
    return true;
}

// The buffer is emptied whatever the outcome, so a failed save cannot be repeated. The path is
// noted for deletion before the first check, which lets FormClose remove an earlier file of that
// name too.
bool TMsgAudioRecord::SaveAudio()
{
    const QString path = RecordFilePath();
    deletePath_ = path;
    const QByteArray data = std::exchange(data_, QByteArray());
    if (path.isEmpty())
        return false;
    // The service asks for more than twice the number it is given, hence the halving: 1,000 bytes
    // are passed as 502 and need more than 1,004 free.
    if (!services_.HasFreeDiskSpace(path, dataSize_ / 2 + 2)) {
        services_.ShowToast(LangStr("MsgAudioRecorder", "012_msg"));
        return false;
    }
    // The bytes go to a temporary file that replaces the target only on commit, so a failed write
    // leaves an earlier recording whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(RecordFileBytes(coding_, data)) < 0 || !file.commit())
        return false;
    savedPath_ = path;
    return true;
}

void TMsgAudioRecord::FailureLayout()
{
    btnRecord->setText(LangStr("MsgAudioRecorder", "001_fac"));
    SetButtons(true, false, false, false);
    btnSend->setEnabled(false);
}

// ---- replay ----

void TMsgAudioRecord::btnReplayClick()
{
    // Stopping reports pr_CoerceEnd at once, so PlayerComplete has already restored the state and
    // the buttons when SetActive returns.
    if (player_.Active()) {
        btnReplay->setText(LangStr("MsgAudioRecorder", "010_msg"));
        player_.SetActive(false);
        SetLevel(0);
        busy_.Release();
        return;
    }
    if (AudioDeviceBusy().IsSet()) {
        services_.ShowToast(LangStr("MsgAudioRecorder", "008_msg"));
        return;
    }
    btnReplay->setText(LangStr("MsgAudioRecorder", "009_msg"));
    btnRecipients->setEnabled(false);
    btnReRecord->setEnabled(false);
    busy_ = AudioDeviceBusy().TryHold();
    SetState(rsPlaying);
    // The player plays frames: only a G.729A recording is replayed.
    player_.SetFileName(RecordFilePath(TRecordCoding::G729A));
    // Must come last: a missing file is reported inside this call, and PlayerComplete has to undo
    // the playing state set above rather than be overwritten by it.
    player_.SetActive(true);
}

void TMsgAudioRecord::PlayerBegin()
{
    pbRecord->setValue(0);
}

void TMsgAudioRecord::PlayerProgress(int current, int total)
{
    if (total <= 0)
        return;
    // Frame 250 of 1,000 in a 20,000 ms recording gives 25 percent and 5.00 seconds.
    const double part = double(current) / double(total);
    pbRecord->setValue(int(std::lround(part * 100)));
    lblCurrentTime->setText(Seconds(part * double(duration_) / 1000.0));
}

// Every result is treated alike: played to the end, stopped or failed, the recorder returns to
// rsStopped and gives up the audio device.
void TMsgAudioRecord::PlayerComplete(TPlayResult)
{
    busy_.Release();
    SetState(rsStopped);
    btnRecipients->setEnabled(true);
    btnReRecord->setEnabled(true);
    btnReplay->setText(LangStr("MsgAudioRecorder", "010_msg"));
    SetLevel(0);
    pbRecord->setValue(0);
    lblCurrentTime->setText(Seconds(0));
}

// Only the panel is reset. The old file stays until the next save replaces it or FormClose deletes
// it.
void TMsgAudioRecord::btnReRecordClick()
{
    lblTotalTime->setText(LangStr("MsgAudioRecorder", "025_fac"));
    SetButtons(true, false, false, false);
    btnSend->setEnabled(false);
    SetLevel(0);
    pbRecord->setValue(0);
    FreeRecipients();
}

// ---- recipients and sending ----

void TMsgAudioRecord::btnRecipientsClick()
{
    // The picker is modal: it opens once the click is over.
    QTimer::singleShot(0, this, [this] { OpenRecipientPicker(); });
}

// The old lines are copied for the picker, with their send states, before they are cleared.
// Cancelling therefore leaves no recipients and a disabled send button. New lines start as not
// sent.
void TMsgAudioRecord::OpenRecipientPicker()
{
    std::vector<TPickerRecipient> current;
    for (const TSendAudioInfo& recipient : recipients_)
        current.push_back({ recipient.RosterJid, recipient.SendState });
    FreeRecipients();
    QStringList chosen;
    std::weak_ptr<bool> alive = alive_;
    const bool accepted = services_.ChooseRecipients(current, chosen);
    // The modal picker runs its own event loop, in which the recorder may be destroyed; no member
    // may be used before this test.
    if (!alive.lock())
        return;
    if (accepted) {
        for (const QString& jid : chosen) {
            // A contact no longer in the roster is still accepted, using the picker's JID alone.
            const TJabberRosterItem* item = session_.Roster().Find(jid);
            const TJabberID id(item ? item->jid->Jid() : jid);
            TSendAudioInfo recipient;
            recipient.DisplayName = item ? Trim(item->name) : QString();
            if (recipient.DisplayName.isEmpty())
                recipient.DisplayName = id.User().isEmpty() ? id.BareJid() : id.User();
            recipient.OwnFullName = ownFullName_;
            recipient.OwnNickname = ownNickname_;
            recipient.OwnBareJid = session_.GetBareJid();
            recipient.Jid = id.FullJid();
            recipient.RosterJid = id.BareJid();
            recipients_.push_back(recipient);
            lstRecipients->addItem(recipient.DisplayName + LangStr("MsgAudioRecorder", "013_fac"));
        }
    }
    btnSend->setEnabled(!recipients_.empty());
}

// The vector and the list widget are parallel: line n shows recipient n, so they are filled and
// cleared together.
void TMsgAudioRecord::FreeRecipients()
{
    recipients_.clear();
    lstRecipients->clear();
}

void TMsgAudioRecord::SetRecipientLine(int index, const QString& suffix)
{
    if (index < 0 || index >= int(recipients_.size()) || index >= lstRecipients->count())
        return;
    lstRecipients->item(index)->setText(recipients_[std::size_t(index)].DisplayName + suffix);
}

bool TMsgAudioRecord::IsRecipientSelected(int index) const
{
    // The list returns null for an index out of range, which counts as not selected.
    const QListWidgetItem* line = lstRecipients->item(index);
    return line && line->isSelected();
}

// The flag is set before the sender is called, so a sender that ends at once through SendingEnded
// leaves it false. Stopping restores only this button; the ones SendingStarted disabled come back
// in SendingEnded.
void TMsgAudioRecord::btnSendClick()
{
    if (sending_) {
        sending_ = false;
        btnSend->setText(LangStr("MsgAudioRecorder", "010_fac"));
        if (sender_)
            sender_->StopSending();
        return;
    }
    if (!sender_)
        return;
    sending_ = true;
    btnSend->setText(LangStr("MsgAudioRecorder", "003_msg"));
    sender_->StartSending(*this);
}

void TMsgAudioRecord::SendingStarted()
{
    btnReplay->setEnabled(false);
    btnRecipients->setEnabled(false);
    btnReRecord->setEnabled(false);
}

void TMsgAudioRecord::SendingEnded(bool allSent)
{
    sending_ = false;
    btnSend->setText(LangStr("MsgAudioRecorder", "010_fac"));
    // After a full success, sending needs a new choice of recipients. Otherwise the button stays
    // as it was, so the remaining lines can be tried again.
    if (allSent)
        btnSend->setEnabled(false);
    btnReplay->setEnabled(true);
    btnRecipients->setEnabled(true);
    btnReRecord->setEnabled(true);
}

void TMsgAudioRecord::UploadBegan()
{
    pbSend->setValue(0);
    pbSend->show();
    lblSendState->show();
}

void TMsgAudioRecord::UploadProgress(int percent)
{
    pbSend->setValue(percent);
}

void TMsgAudioRecord::UploadEnded()
{
    pbSend->setValue(0);
    pbSend->hide();
    lblSendState->hide();
}

// ---- volume, level, closing ----

void TMsgAudioRecord::DriveVolume(bool microphone)
{
    volumeMicrophone_ = microphone;
    std::vector<std::uint32_t> channels;
    const TSoundDeviceKind kind = microphone ? TSoundDeviceKind::Source : TSoundDeviceKind::Sink;
    std::uint32_t value = 0;
    if (SoundServerVolumes().GetVolume(kind, QString(), channels) == TSoundServerVolumes::TResult::Ok
        && !channels.empty())
        value = std::min<std::uint32_t>(channels.front(), 65535);
    // The handler is taken off while the value is set, so that showing the volume does not count
    // as the user changing it.
    const auto onChange = std::exchange(sldVolume->OnChange, nullptr);
    sldVolume->SetValue(int(value / 2));
    sldVolume->OnChange = onChange;
}

void TMsgAudioRecord::SetLevel(int level)
{
    sldVolume->SetSelStart(std::min(level, kSliderMax));
}

void TMsgAudioRecord::wheelEvent(QWheelEvent* event)
{
    services_.ForwardWheel(event->angleDelta().y() > 0 ? 1 : 2);
    // Accepting keeps Qt from passing the same turn on to the parent widget.
    event->accept();
}

// A recording under way is saved first, then deleted with the rest. If that save fails, the panel
// is only hidden and the steps below are skipped.
bool TMsgAudioRecord::FormClose()
{
    if (state_ == rsRecording && !StopRecording()) {
        FailureLayout();
        hide();
        return false;
    }
    if (player_.Active())
        player_.SetActive(false);
    if (sending_) {
        sending_ = false;
        if (sender_)
            sender_->StopSending();
    }
    waveIn_.Close();
    busy_.Release();
    // Deleted last, after the player and the sender were told to stop using it.
    if (!deletePath_.isEmpty())
        QFile::remove(deletePath_);
    savedPath_.clear();
    return true;
}

} // namespace rilo
