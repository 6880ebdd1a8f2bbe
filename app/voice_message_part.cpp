/*
 * Manages the voice message recorder, the window that shows a single voice mail, and the recipient
 * picker. The recorder is made on first use in its dock panel and uses this part as its services,
 * through which it reaches toasts, the disk space check, the picker and profiles. The item view is
 * a separate window that is reused while visible. Closing has to cope with a picker still running
 * its own event loop and with a recording that could not be saved.
 */
#include "app/voice_message_part.h"

#include "contacts/contact_pickers.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window.h"
#include "telephony/leave_word_upload.h"
#include "text/language_strings.h"
#include "ui/public_function.h"

#include <QLayout>
#include <QVBoxLayout>

namespace rilo {

TVoiceMessagePart::TVoiceMessagePart(TMainWindow& window, TJabberSession& session, TLinks links)
    : window_(window)
    , session_(session)
    , links_(std::move(links))
    , sending_(std::make_unique<TLeaveWordSending>(session, DefaultVoiceMailHost()))
    , sender_(sending_.get())
{
}

TVoiceMessagePart::~TVoiceMessagePart()
{
    // Both windows were given this part as their services, so they are closed before its members
    // go.
    CloseVoiceMailItem();
    CloseMessageRecorder();
}

void TVoiceMessagePart::ShowMessageRecorder()
{
    // Remembered because a new recorder needs FormShow whatever its hidden state. For an existing
    // one isHidden looks at the widget itself: a recorder whose page is merely not in front does
    // not count as hidden and keeps its message.
    const bool made = !recorder_;
    if (made) {
        QWidget* panel = links_.RecorderPanel ? links_.RecorderPanel() : nullptr;
        // Nothing has been made yet, so a later call can try again once there is a panel.
        if (!panel)
            return;
        if (!panel->layout()) {
            auto* layout = new QVBoxLayout(panel);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        recorder_ = new TMsgAudioRecord(session_, *this, sender_, panel);
        panel->layout()->addWidget(recorder_);
    }
    // A recorder coming into view starts a new message; one in view is left as it is.
    if (made || recorder_->isHidden())
        recorder_->FormShow();
    recorder_->show();
}

void TVoiceMessagePart::CloseMessageRecorder()
{
    // Rejecting the picker ends the exec call in ChooseRecipients, which then returns false.
    if (picker_)
        picker_->reject();
    if (!recorder_)
        return;
    TMsgAudioRecord* recorder = recorder_;
    // Forgotten before FormClose, so the next ShowMessageRecorder makes a fresh recorder even if
    // this one stays behind. One left behind still belongs to its panel, which frees it in the
    // end.
    recorder_ = nullptr;
    // A recording that could not be saved leaves the recorder hidden, not freed.
    if (recorder->FormClose())
        delete recorder;
}

TSeeAudioInfoForm* TVoiceMessagePart::ShowVoiceMailItem(
    const TXMLTag* message, std::function<void(TSeeAudioInfoForm::TAction)> onAction)
{
    // A view whose window is gone is not reused.
    if (!itemView_ || !itemView_->isVisible()) {
        CloseVoiceMailItem();
        itemView_ = new TSeeAudioInfoForm(this, window_.Form());
    }
    // Replaced before the new message is filled in, so a reused view does not report actions to
    // the previous message's handler.
    itemView_->OnAction = std::move(onAction);
    itemView_->Fill(message);
    itemView_->show();
    itemView_->raise();
    return itemView_;
}

void TVoiceMessagePart::CloseVoiceMailItem()
{
    if (!itemView_)
        return;
    // Dropped first, so that closing the view from here reports no action back to the caller.
    itemView_->OnAction = nullptr;
    // The view may be closing already: it is freed once its events are over.
    itemView_->close();
    itemView_->deleteLater();
    itemView_.clear();
}

void TVoiceMessagePart::ShowToast(const QString& text)
{
    window_.ShowToast(text);
}

bool TVoiceMessagePart::HasFreeDiskSpace(const QString& path, qint64 bytes)
{
    // Qualified to reach the free function; the bare name would call this member again.
    return rilo::HasFreeDiskSpace(path, bytes);
}

bool TVoiceMessagePart::ChooseRecipients(const std::vector<TPickerRecipient>& current, QStringList& chosen)
{
    TfrmSelAudioRoster picker(
        TPickerContext { session_, links_.StatusImages }, nullptr, current, links_.Modals, window_.Form());
    picker.setWindowTitle(LangStr("MsgAudioRecorder", "017_fac"));
    picker.Toast = [this](const QString& text) { window_.ShowToast(text); };
    // The picker lives on the stack while exec runs; this lets CloseMessageRecorder reach it from
    // inside that loop.
    picker_ = &picker;
    const bool accepted = picker.exec() == QDialog::Accepted;
    // Filled in after a cancel as well, so callers must go by the returned value before they use
    // chosen.
    chosen = picker.ChosenJids();
    return accepted;
}

void TVoiceMessagePart::ForwardWheel(int direction)
{
    window_.ScrollVoiceMailPage(0, direction);
}

QWidget* TVoiceMessagePart::ShowProfile(const QString& jid, const QPoint* position)
{
    QWidget* profile = links_.ShowProfile ? links_.ShowProfile(jid) : nullptr;
    // Without a position the profile stays where it opened.
    if (profile && position)
        profile->move(*position);
    return profile;
}

} // namespace rilo
