#pragma once

// The recorder's sending side: the voice-mail service's addresses are looked up when a recorder
// is made, and each send uploads the saved recording to the recipient lines not served yet,
// with the notice to each recipient.

#include "telephony/leave_word_recorder.h"
#include "telephony/leave_word_upload.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace rilo {

class TJabberSession;

class TLeaveWordSending : public TLeaveWordSender, private TLeaveWordUploadHost {
public:
    // The host of the built-in addresses, used when the server names no service.
    TLeaveWordSending(TJabberSession& session, QString voiceMailHost);
    ~TLeaveWordSending() override;
    TLeaveWordSending(const TLeaveWordSending&) = delete;
    TLeaveWordSending& operator=(const TLeaveWordSending&) = delete;

    // TLeaveWordSender
    void RecorderCreated(TMsgAudioRecord& recorder) override;
    // Before the service has answered, the send waits for its answer.
    void StartSending(TMsgAudioRecord& recorder) override;
    void StopSending() override;

    // The looked-up addresses; none while the service has not answered.
    const std::optional<TLeaveWordAddresses>& Addresses() const { return addresses_; }
    bool Sending() const { return waiting_ || (uploader_ && uploader_->Sending()); }

private:
    void AddressesFound(const TLeaveWordAddresses& addresses);
    void Upload();
    template <class... TArgs> void ToRecorder(void (TMsgAudioRecord::*call)(TArgs...), TArgs... args);

    // TLeaveWordUploadHost
    void UploadStarted() override;
    void RecipientChanged(int index, const QString& text, int state) override;
    void SendBarBegin() override;
    void SendBarProgress(int percent) override;
    void SendBarEnd() override;
    void UploadFinished(bool allSent) override;

    TJabberSession& session_;
    QString voiceMailHost_;
    QPointer<TMsgAudioRecord> recorder_;
    std::unique_ptr<TLeaveWordService> service_;
    std::optional<TLeaveWordAddresses> addresses_;
    std::unique_ptr<TLeaveWordUploader> uploader_;
    // A send asked for before the addresses were known.
    bool waiting_ = false;
};

} // namespace rilo
