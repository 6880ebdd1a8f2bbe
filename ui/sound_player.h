#pragma once

#include <QString>

#include <memory>

class QSoundEffect;

namespace rilo {

// Plays WAV files without waiting for them; the program's sound card, a recorder in tests.
class TWavePlayer {
public:
    virtual ~TWavePlayer() = default;
    // Starts the file and returns; a sound still playing stops. With onlyWhenQuiet nothing
    // happens while another sound plays.
    virtual void PlayWave(const QString& file, bool onlyWhenQuiet) = 0;
};

// The sound card, through Qt Multimedia.
class TQtWavePlayer : public TWavePlayer {
public:
    TQtWavePlayer();
    ~TQtWavePlayer() override;
    void PlayWave(const QString& file, bool onlyWhenQuiet) override;

private:
    std::unique_ptr<QSoundEffect> effect_;
};

} // namespace rilo
