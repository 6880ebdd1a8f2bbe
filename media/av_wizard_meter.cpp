/*
 * Reduces a buffer of raw samples to one peak per channel, and turns a level into a painted bar of
 * segments. PaintMeter takes its segment count from MeterSegments, and nothing is kept between
 * calls.
 */
#include "media/av_wizard_meter.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace rilo {

std::pair<int, int> PeakSample(const QByteArray& data, const TWaveFormat& format)
{
    const int channels = std::max<int>(1, format.Channels);
    int peak[2] = { 0, 0 };
    if (format.BitsPerSample == 16) {
        const qsizetype samples = data.size() / 2;
        for (qsizetype i = 0; i < samples; ++i) {
            // The low byte comes first, whatever the byte order of the machine. Bytes 00 80 give
            // -32768, whose magnitude 32768 is then capped at 32767.
            const auto value = static_cast<qint16>(
                static_cast<quint8>(data[2 * i]) | static_cast<quint8>(data[2 * i + 1]) << 8);
            const int channel = channels > 1 ? static_cast<int>(i % 2) : 0;
            peak[channel] = std::max(peak[channel], std::min(std::abs(static_cast<int>(value)), 32767));
        }
    } else {
        for (qsizetype i = 0; i < data.size(); ++i) {
            const int value = static_cast<quint8>(data[i]) - 128;
            const int channel = channels > 1 ? static_cast<int>(i % 2) : 0;
            peak[channel] = std::max(peak[channel], std::min(std::abs(value), 127));
        }
        // Silence and an empty buffer both end at 128 here, where the 16-bit branch ends at 0.
        peak[0] += 128;
        peak[1] += 128;
    }
    if (channels == 1)
        peak[1] = peak[0];
    return { peak[0], peak[1] };
}

int MeterSegments(int level)
{
    // Rounds up: 0 gives 0, 1 and 1024 give 1, 1025 gives 2.
    return std::clamp((level + 1023) / 1024, 0, 32);
}

QImage PaintMeter(QSize size, int level, bool microphone)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::black);
    painter.fillRect(image.rect().adjusted(1, 1, -1, -1), Qt::white);
    const int segments = MeterSegments(level);
    for (int i = 0; i < segments; ++i) {
        QColor colour(0, 0, 128);
        if (microphone)
            colour = i >= 26 ? QColor(Qt::red) : i >= 19 ? QColor(Qt::yellow) : QColor(Qt::green);
        painter.fillRect(QRect(8 * i + 1, 1, 8, size.height() - 2), colour);
    }
    return image;
}

} // namespace rilo
