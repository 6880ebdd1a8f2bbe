/*
 * Keeps the last picture it was given and paints it centred in its own proportions, with black
 * around it.
 */
#include "media/video_view.h"

#include <QPainter>

namespace rilo {

TVideoView::TVideoView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TVideoView::SetFrame(const QImage& frame)
{
    if (!frame.isNull())
        frame_ = frame;
    update();
}

void TVideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull())
        return;
    // A 160 by 120 picture in a 200 by 200 view becomes 200 by 150, starting at y 25.
    const QSize size = frame_.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame_);
}

} // namespace rilo
