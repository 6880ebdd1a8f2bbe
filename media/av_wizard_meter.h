#pragma once

// The level meters of the audio and video set-up wizard: the peak of a captured buffer and
// the meter's segments.

#include "media/wave_devices.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <utility>

namespace rilo {

// The peak of each channel: for 16-bit samples the largest magnitude (at most 32,767); for
// 8-bit samples the same around 128 (at most 127), offset back by 128. One channel gives the
// same value twice.
std::pair<int, int> PeakSample(const QByteArray& data, const TWaveFormat& format);

// Segments drawn for a level: one per 1,024 started, at most 32.
int MeterSegments(int level);

// The meter (frame, white inside, 8-pixel segments); the microphone's is green turning yellow
// at segment 19 and red at 26, the speaker's navy.
QImage PaintMeter(QSize size, int level, bool microphone);

} // namespace rilo
