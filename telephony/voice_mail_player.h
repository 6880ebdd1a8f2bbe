#pragma once

// The voice-mail list's player: the recorder's frame player on the sound device.

#include "telephony/leave_word_player.h"
#include "telephony/voice_mail_list.h"

namespace rilo {

class TLeaveWordVoiceMailPlayer : public TVoiceMailPlayer {
public:
    explicit TLeaveWordVoiceMailPlayer(int deviceId = 0);

    void SetEvents(TEvents events) override;
    void Play(const QString& file) override;
    // A play under way ends at once, reported as complete.
    void Stop() override;
    void Seek(int frame) override { player_.Seek(frame); }
    void Pause(bool paused) override { player_.Pause(paused); }

    const TLeaveWordPlayer& Player() const { return player_; }

private:
    TLeaveWordPlayer player_;
    TEvents events_;
};

} // namespace rilo
