#include "ui/sound_player.h"

#include <QSoundEffect>
#include <QUrl>

namespace rilo {

TQtWavePlayer::TQtWavePlayer()
    : effect_(std::make_unique<QSoundEffect>())
{
}

TQtWavePlayer::~TQtWavePlayer() = default;

void TQtWavePlayer::PlayWave(const QString& file, bool onlyWhenQuiet)
{
    if (onlyWhenQuiet && effect_->isPlaying())
        return;
    effect_->stop();
    effect_->setSource(QUrl::fromLocalFile(file));
    // Plays as soon as the file has loaded.
    effect_->play();
}

} // namespace rilo
