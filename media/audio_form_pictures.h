#pragma once

// The built-in look of the voice chat panel, drawn at start: the button strips (leave,
// disabled, down and enter pictures of each button) and the backgrounds.

#include <QImage>
#include <QSize>

namespace rilo {

enum class TAudioButtonGlyph { Hangup, Pickup, Silence, NoSilence, Close };

// Four pictures of the button side by side.
QImage AudioButtonStrip(TAudioButtonGlyph glyph, int size);
// The speaker or the microphone beside its volume.
QImage AudioVolumeIcon(bool microphone, int size);
QImage AudioBackground(QSize size);
QImage AudioTitleBackground(QSize size);

} // namespace rilo
