/*
 * Produces a moving test picture on a timer, in place of a camera. Each tick calls EmitFrame,
 * which draws the pattern for the current frame number and hands it to OnFrame. The device list
 * offers this source as its single driver, index 0.
 */
#include "media/video_frame_source.h"

#include <QPainter>

namespace rilo {

TSyntheticFrameSource::TSyntheticFrameSource(TTimerSource timers)
    : timer_(MakeTimer(timers))
{
    timer_->SetHandler([this] { EmitFrame(); });
}

bool TSyntheticFrameSource::Start(QSize size)
{
    if (size.isEmpty())
        return false;
    size_ = size;
    running_ = true;
    timer_->Start(FrameIntervalMs);
    return true;
}

void TSyntheticFrameSource::Stop()
{
    running_ = false;
    timer_->Stop();
}

void TSyntheticFrameSource::EmitFrame()
{
    if (!running_)
        return;
    const QImage picture = Pattern(size_, frame_++);
    if (OnFrame)
        OnFrame(picture);
}

QImage TSyntheticFrameSource::Pattern(QSize size, int n)
{
    QImage picture(size, QImage::Format_RGB888);
    static const QColor bars[]
        = { Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black };
    QPainter painter(&picture);
    const int count = std::size(bars);
    for (int i = 0; i < count; ++i) {
        // Both edges come from the full width, so rounding leaves no gap between bars: at width
        // 100 the first edges are 0, 12, 25 and 37.
        const int left = size.width() * i / count;
        const int right = size.width() * (i + 1) / count;
        painter.fillRect(left, 0, right - left, size.height(), bars[i]);
    }
    // A square that crosses the picture diagonally, one step per frame.
    const int side = std::max(8, size.height() / 4);
    const int span = std::max(1, size.width() - side);
    // At 160 by 120 the side is 30 and the span 130, so frame 33 wraps round to x 2 (132 % 130).
    const int x = (n * 4) % span;
    const int y = (n * 3) % std::max(1, size.height() - side);
    painter.fillRect(x, y, side, side, QColor(255, 128, 0));
    painter.fillRect(x + side / 4, y + side / 4, side / 2, side / 2, Qt::black);
    return picture;
}

QStringList TSyntheticVideoDevices::DriverNames()
{
    return { QStringLiteral("测试图像") };
}

std::unique_ptr<TVideoFrameSource> TSyntheticVideoDevices::OpenDriver(int index)
{
    if (index != 0)
        return nullptr;
    return std::make_unique<TSyntheticFrameSource>(timers_);
}

} // namespace rilo
