#pragma once

// The voice-message part of the program's main window: the message recorder on the voice-mail
// page (opened by the page's voice-message button, and so by the contact list's voice-message
// commands and the "AudioInfo" toasts) with its recipient picker, and the voice-mail item view
// that the voice-mail list opens.

#include "telephony/leave_word_item.h"
#include "telephony/leave_word_recorder.h"
#include "telephony/leave_word_sending.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace rilo {

class TImageList;
class TJabberSession;
class TMainWindow;
class TModalFormManager;
class TXMLTag;

class TVoiceMessagePart : public TMsgAudioRecordServices, public TSeeAudioInfoServices {
public:
    struct TLinks {
        // The main window's recorder panel (panShowRecordWord); null while there is none.
        std::function<QWidget*()> RecorderPanel;
        // The contact profile window of a JID.
        std::function<QWidget*(const QString& jid)> ShowProfile;
        TModalFormManager* Modals = nullptr;
        // The pictures of the picker's rows.
        const TImageList* StatusImages = nullptr;
    };

    TVoiceMessagePart(TMainWindow& window, TJabberSession& session, TLinks links);
    ~TVoiceMessagePart() override;
    TVoiceMessagePart(const TVoiceMessagePart&) = delete;
    TVoiceMessagePart& operator=(const TVoiceMessagePart&) = delete;

    // The upload side of the recorder (not owned; none: the send button does nothing). The part
    // starts with its own, over the voice-mail service of the session's server.
    void SetSender(TLeaveWordSender* sender) { sender_ = sender; }
    TLeaveWordSending& Sending() { return *sending_; }

    // ShowMessageRecorder: the recorder, made when missing, filling the recorder panel.
    void ShowMessageRecorder();
    // CloseMessageRecorder: closes the recorder and its picker and forgets them.
    void CloseMessageRecorder();
    TMsgAudioRecord* Recorder() const { return recorder_; }

    // The item view of a voice-mail message for the list; its action goes to the handler. One
    // view at a time: an open one shows the new message.
    TSeeAudioInfoForm* ShowVoiceMailItem(
        const TXMLTag* message, std::function<void(TSeeAudioInfoForm::TAction)> onAction);
    void CloseVoiceMailItem();
    TSeeAudioInfoForm* VoiceMailItem() const { return itemView_; }

    // TMsgAudioRecordServices
    void ShowToast(const QString& text) override;
    bool HasFreeDiskSpace(const QString& path, qint64 bytes) override;
    bool ChooseRecipients(const std::vector<TPickerRecipient>& current, QStringList& chosen) override;
    void ForwardWheel(int direction) override;

    // TSeeAudioInfoServices
    QWidget* ShowProfile(const QString& jid, const QPoint* position) override;

private:
    TMainWindow& window_;
    TJabberSession& session_;
    TLinks links_;
    std::unique_ptr<TLeaveWordSending> sending_;
    TLeaveWordSender* sender_ = nullptr;
    QPointer<TMsgAudioRecord> recorder_;
    QPointer<QDialog> picker_;
    QPointer<TSeeAudioInfoForm> itemView_;
};

} // namespace rilo
