/*
 * Shapes self-framed windows and hands their moving and sizing to the window system. CornerRegion
 * starts from the client rectangle, turns the four corner labels into images and lets CutKeyPixels
 * subtract their key-coloured pixels; ApplyCornerRegion sets the result as the form's mask.
 * ApplyPanelRegion does the same for one picture on a panel. A mask is computed for the size of
 * the moment, so it has to be applied again after a resize or a change of picture.
 */
#include "ui/window_frame.h"

#include <QLabel>
#include <QWidget>
#include <QWindow>

namespace rilo {

namespace {

// Cuts the key-coloured pixels of the picture, placed at the origin, out of the region.
void CutKeyPixels(QRegion& region, const QImage& picture, const QPoint& origin, QRgb key)
{
    // Alpha is masked off on both sides of the comparison, so 0xFFFF00FF and 0x00FF00FF count as
    // the same key.
    const QRgb keyColour = key & 0xFFFFFF;
    for (int y = 0; y < picture.height(); ++y) {
        int x = 0;
        while (x < picture.width()) {
            if ((picture.pixel(x, y) & 0xFFFFFF) != keyColour) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < picture.width() && (picture.pixel(x, y) & 0xFFFFFF) == keyColour)
                ++x;
            // One rectangle per run saves a region operation per pixel: key pixels at x 3 to 7
            // with the origin at x 10 cut a strip from x 13, 5 wide and 1 high.
            region -= QRect(origin.x() + start, origin.y() + y, x - start, 1);
        }
    }
}

QImage PictureOf(const QLabel* label)
{
    // A null image has height 0, so a missing label or pixmap cuts nothing.
    return label ? label->pixmap().toImage() : QImage();
}

} // namespace

QRegion CornerRegion(const QSize& client, const QLabel* topLeft, const QLabel* topRight,
    const QLabel* bottomLeft, const QLabel* bottomRight, QRgb key)
{
    QRegion region(QRect(QPoint(0, 0), client));
    const QImage pictures[]
        = { PictureOf(topLeft), PictureOf(topRight), PictureOf(bottomLeft), PictureOf(bottomRight) };
    // Same order as pictures, since the loop pairs the two by index. In a client area 300 high, a
    // bottom picture 20 high starts at y 280.
    const QPoint origins[] = {
        topLeft ? topLeft->pos() : QPoint(),
        topRight ? topRight->pos() : QPoint(),
        QPoint(bottomLeft && bottomLeft->parentWidget() ? bottomLeft->parentWidget()->x() : 0,
            client.height() - pictures[2].height()),
        QPoint(client.width() - pictures[3].width(), client.height() - pictures[3].height()),
    };
    for (int i = 0; i < 4; ++i)
        CutKeyPixels(region, pictures[i], origins[i], key);
    return region;
}

void ApplyCornerRegion(QWidget& form, const QLabel* topLeft, const QLabel* topRight, const QLabel* bottomLeft,
    const QLabel* bottomRight, QRgb key)
{
    form.setMask(CornerRegion(form.size(), topLeft, topRight, bottomLeft, bottomRight, key));
}

void ApplyPanelRegion(QWidget& panel, const QImage& picture, QRgb key)
{
    QRegion region(panel.rect());
    CutKeyPixels(region, picture, QPoint(0, 0), key);
    panel.setMask(region);
}

bool RunFrameCommand(QWidget& window, int command)
{
    // The handle is null until the native window has been created, so a command given earlier
    // returns false.
    QWindow* handle = window.windowHandle();
    if (!handle)
        return false;
    switch (command) {
    case SC_MOVE_CAPTION:
        return handle->startSystemMove();
    case SC_SIZE_LEFT:
        return handle->startSystemResize(Qt::LeftEdge);
    case SC_SIZE_RIGHT:
        return handle->startSystemResize(Qt::RightEdge);
    case SC_SIZE_TOP:
        return handle->startSystemResize(Qt::TopEdge);
    case SC_SIZE_BOTTOM:
        return handle->startSystemResize(Qt::BottomEdge);
    case SC_SIZE_TOPLEFT:
        return handle->startSystemResize(Qt::TopEdge | Qt::LeftEdge);
    case SC_SIZE_TOPRIGHT:
        return handle->startSystemResize(Qt::TopEdge | Qt::RightEdge);
    case SC_SIZE_BOTTOMLEFT:
        return handle->startSystemResize(Qt::BottomEdge | Qt::LeftEdge);
    case SC_SIZE_BOTTOMRIGHT:
        return handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    default:
        return false;
    }
}

} // namespace rilo
