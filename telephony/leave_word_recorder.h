#pragma once

// The voice-message recorder: a panel on the main window's voice-mail page that records up to
// 600 seconds from the microphone into a file, plays it back, takes up to five recipients from
// the contact list and hands the file to the voice-mail upload.

#include "contacts/contact_pickers.h"
#include "media/acm_wave_in.h"
#include "media/audio_device_busy.h"
#include "telephony/leave_word_player.h"
#include "telephony/leave_word_recorder_file.h"

#include <QByteArray>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace rilo {

class TJabberSession;
class TRxSlider;
class TMsgAudioRecord;

// One recipient line of the recorder.
struct TSendAudioInfo {
    // The roster name, else the JID's user part, else the bare JID.
    QString DisplayName;
    // The own card's names and the own bare JID, copied in when the line is made.
    QString OwnFullName;
    QString OwnNickname;
    QString OwnBareJid;
    // Where the message goes: the contact's JID (full form when it has a resource).
    QString Jid;
    // 0 not sent, 1 sent, 2 failed.
    int SendState = 0;
    // The roster item's key (bare JID).
    QString RosterJid;
};

// What the recorder calls outside itself.
class TMsgAudioRecordServices {
public:
    virtual ~TMsgAudioRecordServices() = default;
    // The plain toast.
    virtual void ShowToast(const QString& text) = 0;
    // Whether the disk of the path has more than twice the bytes free.
    virtual bool HasFreeDiskSpace(const QString& path, qint64 bytes) = 0;
    // The recipient picker, modal, pre-checking the recipients not sent yet: false when it was
    // cancelled, else the chosen contacts' bare JIDs.
    virtual bool ChooseRecipients(const std::vector<TPickerRecipient>& current, QStringList& chosen) = 0;
    // A mouse-wheel turn for the main window's page: 1 up, 2 down.
    virtual void ForwardWheel(int direction) = 0;
};

// The upload of a recording to its recipients and the voice-mail service it goes to. The
// recorder calls it; it reports back through the recorder's sending calls, on the GUI thread.
class TLeaveWordSender {
public:
    virtual ~TLeaveWordSender() = default;
    // The recorder was made: the service's addresses are looked up.
    virtual void RecorderCreated(TMsgAudioRecord& recorder) = 0;
    // The send button: the recording goes to every recipient line not served yet.
    virtual void StartSending(TMsgAudioRecord& recorder) = 0;
    // The send button again, or the recorder closing: the upload under way is broken off.
    virtual void StopSending() = 0;
};

class TMsgAudioRecord : public QWidget {
public:
    enum TRecordState { rsReady, rsStopped, rsRecording, rsPlaying };
    // The longest recording, in seconds.
    static constexpr int kMaxSeconds = 600;

    TMsgAudioRecord(TJabberSession& session, TMsgAudioRecordServices& services, TLeaveWordSender* sender,
        QWidget* parent = nullptr);
    ~TMsgAudioRecord() override;

    // Ready for a new message: the file name, the buttons, the recipients and the own card.
    void FormShow();
    // Stops what runs and deletes the recording; false when a recording could not be saved
    // (the recorder then stays, hidden).
    bool FormClose();

    void btnRecordClick();
    void btnReplayClick();
    void btnReRecordClick();
    void btnRecipientsClick();
    void btnSendClick();
    // The captured block of the wave-in device.
    void WaveInData(const QByteArray& data);

    // The recording's coding (G.729A unless changed; the others are not offered to the user).
    TRecordCoding Coding() const { return coding_; }
    void SetCoding(TRecordCoding coding) { coding_ = coding; }
    TRecordState State() const { return state_; }
    QString StateText() const;
    // The file name base, without folder and extension.
    const QString& FileNameBase() const { return fileNameBase_; }
    // Where the recording is written (the data folder, a safe name), in its coding or another.
    QString RecordFilePath() const { return RecordFilePath(coding_); }
    QString RecordFilePath(TRecordCoding coding) const;
    // The saved recording's path; empty before it was saved.
    const QString& SavedPath() const { return savedPath_; }
    // The data's length before the last captured block was added, in bytes.
    qint64 DataSize() const { return dataSize_; }
    // The recording's length in milliseconds.
    std::int64_t Duration() const { return duration_; }
    bool HoldsAudioDevice() const { return busy_.Held(); }

    // The sending side's view of the recipient lines.
    std::vector<TSendAudioInfo>& Recipients() { return recipients_; }
    // Line index := display name + the suffix.
    void SetRecipientLine(int index, const QString& suffix);
    bool IsRecipientSelected(int index) const;
    // The send button is in its sending state.
    bool IsSending() const { return sending_; }
    void SendingStarted();
    void SendingEnded(bool allSent);
    // The send bar: an upload began, its percentage, it ended.
    void UploadBegan();
    void UploadProgress(int percent);
    void UploadEnded();

    QLabel* lblTitle;
    QLabel* lblTotalTime;
    QLabel* lblCurrentTime;
    QLabel* lblStatus;
    QProgressBar* pbRecord;
    TRxSlider* sldVolume;
    QPushButton* btnRecord;
    QPushButton* btnReplay;
    QPushButton* btnReRecord;
    QPushButton* btnRecipients;
    QPushButton* btnSend;
    QListWidget* lstRecipients;
    QLabel* lblSendState;
    QProgressBar* pbSend;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void CreateControls();
    void SetState(TRecordState state);
    void SetButtons(bool record, bool replay, bool recipients, bool reRecord);
    void StartRecording();
    // False when the recording could not be saved.
    bool StopRecording();
    bool SaveAudio();
    void FailureLayout();
    void LimitReached();
    void OpenRecipientPicker();
    void FreeRecipients();
    void RequestOwnVCard();
    // The volume slider drives the microphone (true) or the speakers.
    void DriveVolume(bool microphone);
    void SetLevel(int level);
    void PlayerBegin();
    void PlayerProgress(int current, int total);
    void PlayerComplete(TPlayResult result);
    QString Seconds(double seconds) const;

    TJabberSession& session_;
    TMsgAudioRecordServices& services_;
    TLeaveWordSender* sender_;
    TACMWaveIn waveIn_;
    TLeaveWordPlayer player_;
    TAudioDeviceBusy::THold busy_;
    TRecordCoding coding_ = TRecordCoding::G729A;
    TRecordState state_ = rsReady;
    QString fileNameBase_;
    QString savedPath_;
    QString deletePath_;
    QByteArray data_;
    bool limitReached_ = false;
    qint64 dataSize_ = 0;
    std::int64_t duration_ = 0;
    bool sending_ = false;
    bool volumeMicrophone_ = true;
    std::vector<TSendAudioInfo> recipients_;
    QString ownFullName_;
    QString ownNickname_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace rilo
