/*
 * Passes the voice-mail list's player calls on to a frame player and hands that player's reports
 * back through whichever event set is current. Playing means naming a file and switching the
 * player on; stopping means switching it off.
 */
#include "telephony/voice_mail_player.h"

namespace rilo {

TLeaveWordVoiceMailPlayer::TLeaveWordVoiceMailPlayer(int deviceId)
{
    player_.SetDeviceId(deviceId);
    // The events are read when they fire, so that new ones take effect at once.
    player_.OnBeginPlayer = [this](int first, int total) {
        if (events_.Begin)
            events_.Begin(first, total);
    };
    player_.OnPlayProcessChange = [this](int frame, int total) {
        if (events_.Progress)
            events_.Progress(frame, total);
    };
    player_.OnPeakLAndPeakR = [this](std::int16_t left, std::int16_t right) {
        if (events_.Peaks)
            events_.Peaks(left, right);
    };
    player_.OnPlayComplete = [this](TPlayResult result) {
        if (events_.Complete)
            events_.Complete(static_cast<int>(result));
    };
}

void TLeaveWordVoiceMailPlayer::SetEvents(TEvents events)
{
    events_ = std::move(events);
}

void TLeaveWordVoiceMailPlayer::Play(const QString& file)
{
    // The name goes in before the switch-on, so that activation meets this file.
    player_.SetFileName(file);
    player_.SetActive(true);
}

void TLeaveWordVoiceMailPlayer::Stop()
{
    player_.SetActive(false);
}

} // namespace rilo
