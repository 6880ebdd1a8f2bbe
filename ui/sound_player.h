#pragma once

#include <QString>

namespace rilo {

// Plays WAV files without waiting for them; the program's sound card, a recorder in tests.
class TWavePlayer {
public:
    virtual ~TWavePlayer() = default;
    // Starts the file and returns; a sound still playing stops. With onlyWhenQuiet nothing
    // happens while another sound plays.
    virtual void PlayWave(const QString& file, bool onlyWhenQuiet) = 0;
    // Stops the sound playing, if any.
    virtual void StopWave() = 0;
};

} // namespace rilo
