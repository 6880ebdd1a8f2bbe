/*
 * Joins the recorder, the address lookup and the uploader. A new recorder starts a lookup; a send
 * needs both its recorder and the addresses, and whichever of the send request and the lookup
 * comes second sets off Upload. The uploader then reports back through the host methods, which
 * pass the news to the recorder and keep its recipient states current for the next send.
 */
#include "telephony/leave_word_sending.h"

#include <QListWidget>

namespace rilo {

TLeaveWordSending::TLeaveWordSending(TJabberSession& session, QString voiceMailHost)
    : session_(session)
    , voiceMailHost_(std::move(voiceMailHost))
{
}

TLeaveWordSending::~TLeaveWordSending() = default;

void TLeaveWordSending::RecorderCreated(TMsgAudioRecord& recorder)
{
    // One recorder at a time: a new one drops what the last one left.
    uploader_.reset();
    waiting_ = false;
    recorder_ = &recorder;
    // Forgetting the old addresses makes a send wait for the new lookup. Replacing service_ also
    // silences a reply still due to the previous one.
    addresses_.reset();
    service_ = std::make_unique<TLeaveWordService>(
        session_, voiceMailHost_, [this](const TLeaveWordAddresses& found) { AddressesFound(found); });
    service_->Start();
}

void TLeaveWordSending::AddressesFound(const TLeaveWordAddresses& addresses)
{
    addresses_ = addresses;
    // The flag is cleared before uploading, so one waiting request starts one send.
    if (std::exchange(waiting_, false))
        Upload();
}

void TLeaveWordSending::StartSending(TMsgAudioRecord& recorder)
{
    recorder_ = &recorder;
    if (!addresses_) {
        waiting_ = true;
        return;
    }
    Upload();
}

void TLeaveWordSending::Upload()
{
    // recorder_ is a QPointer and turns null when the recorder is destroyed, which can happen
    // while the lookup runs.
    TMsgAudioRecord* recorder = recorder_;
    if (!recorder || !addresses_)
        return;
    std::vector<TLeaveWordRecipient> lines;
    const std::vector<TSendAudioInfo>& recipients = recorder->Recipients();
    // One line for each recipient in the same order, served ones included: RecipientChanged uses
    // the index for both the recorder's data and its list box.
    for (size_t i = 0; i < recipients.size(); ++i)
        lines.push_back({ recipients[i].Jid, recipients[i].DisplayName, recipients[i].SendState,
            recorder->IsRecipientSelected(static_cast<int>(i)) });
    // A fresh uploader per send: a stopped one may still be ending its last upload.
    TLeaveWordUploadHost& host = *this;
    uploader_ = std::make_unique<TLeaveWordUploader>(session_, host);
    // Without a saved file nothing is started, and the recorder is told at once that the send
    // ended.
    if (recorder->SavedPath().isEmpty()
        || !uploader_->Start(
            *addresses_, recorder->SavedPath(), RecordFileExtension(recorder->Coding()), std::move(lines)))
        recorder->SendingEnded(false);
}

// Clearing waiting_ keeps a late lookup from starting a cancelled send. The uploader is kept, so
// its closing reports still reach the recorder.
void TLeaveWordSending::StopSending()
{
    waiting_ = false;
    if (uploader_)
        uploader_->Stop();
}

// What the uploader reports goes to the recorder while it is there.
template <class... TArgs>
void TLeaveWordSending::ToRecorder(void (TMsgAudioRecord::*call)(TArgs...), TArgs... args)
{
    if (TMsgAudioRecord* recorder = recorder_)
        (recorder->*call)(args...);
}

void TLeaveWordSending::UploadStarted()
{
    ToRecorder(&TMsgAudioRecord::SendingStarted);
}

void TLeaveWordSending::RecipientChanged(int index, const QString& text, int state)
{
    TMsgAudioRecord* recorder = recorder_;
    if (!recorder || index < 0 || index >= static_cast<int>(recorder->Recipients().size()))
        return;
    // Stored in the recorder, not just shown: the next Upload copies these states and so passes
    // over the lines already sent.
    recorder->Recipients()[static_cast<size_t>(index)].SendState = state;
    if (QListWidgetItem* line = recorder->lstRecipients->item(index))
        line->setText(text);
}

void TLeaveWordSending::SendBarBegin()
{
    ToRecorder(&TMsgAudioRecord::UploadBegan);
}

void TLeaveWordSending::SendBarProgress(int percent)
{
    ToRecorder(&TMsgAudioRecord::UploadProgress, percent);
}

void TLeaveWordSending::SendBarEnd()
{
    ToRecorder(&TMsgAudioRecord::UploadEnded);
}

void TLeaveWordSending::UploadFinished(bool allSent)
{
    ToRecorder(&TMsgAudioRecord::SendingEnded, allSent);
}

} // namespace rilo
