#include "media/audio_form_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace rilo {

namespace {

QColor BaseColour(TAudioButtonGlyph glyph)
{
    switch (glyph) {
    case TAudioButtonGlyph::Hangup:
        return QColor(214, 58, 48);
    case TAudioButtonGlyph::Pickup:
        return QColor(52, 168, 83);
    case TAudioButtonGlyph::Close:
        return QColor(90, 120, 160);
    default:
        return QColor(70, 110, 170);
    }
}

// A telephone handset across the square, turned down for the hang-up.
void DrawHandset(QPainter& painter, const QRectF& box, bool down)
{
    painter.save();
    painter.translate(box.center());
    painter.rotate(down ? 135 : -45);
    const qreal w = box.width() * 0.62;
    const qreal h = box.height() * 0.2;
    QPainterPath path;
    path.addRoundedRect(QRectF(-w / 2, -h / 2, w, h), h / 2, h / 2);
    path.addEllipse(QPointF(-w / 2 + h * 0.5, h * 0.35), h * 0.62, h * 0.62);
    path.addEllipse(QPointF(w / 2 - h * 0.5, h * 0.35), h * 0.62, h * 0.62);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(path.simplified());
    painter.restore();
}

void DrawMicrophone(QPainter& painter, const QRectF& box, bool struck)
{
    const qreal unit = box.width() / 10;
    const QPointF c = box.center();
    painter.setPen(QPen(Qt::white, unit * 0.7, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(c.x() - unit, c.y() - unit * 3, unit * 2, unit * 4), unit, unit);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(c.x() - unit * 2, c.y() - unit * 2, unit * 4, unit * 4), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(c.x(), c.y() + unit * 2), QPointF(c.x(), c.y() + unit * 3));
    if (struck) {
        painter.setPen(QPen(QColor(255, 220, 80), unit * 0.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(
            QPointF(c.x() - unit * 3, c.y() - unit * 3), QPointF(c.x() + unit * 3, c.y() + unit * 3));
    }
}

void DrawCross(QPainter& painter, const QRectF& box)
{
    const qreal m = box.width() * 0.3;
    painter.setPen(QPen(Qt::white, box.width() / 7, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(box.topLeft() + QPointF(m, m), box.bottomRight() - QPointF(m, m));
    painter.drawLine(box.topRight() + QPointF(-m, m), box.bottomLeft() + QPointF(m, -m));
}

QImage GradientImage(QSize size, const QColor& top, const QColor& bottom)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    return image;
}

} // namespace

QImage AudioButtonStrip(TAudioButtonGlyph glyph, int size)
{
    QImage strip(size * 4, size, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = BaseColour(glyph);
    // Leave, disabled, down, enter.
    const QColor fills[] = { base, QColor(170, 170, 170), base.darker(130), base.lighter(120) };
    for (int i = 0; i < 4; ++i) {
        const QRectF box(i * size + 1, 1, size - 2, size - 2);
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, fills[i].lighter(125));
        gradient.setColorAt(1, fills[i]);
        painter.setPen(QPen(fills[i].darker(140), 1));
        painter.setBrush(gradient);
        if (glyph == TAudioButtonGlyph::Close)
            painter.drawRoundedRect(box, 3, 3);
        else
            painter.drawEllipse(box);
        switch (glyph) {
        case TAudioButtonGlyph::Hangup:
            DrawHandset(painter, box, true);
            break;
        case TAudioButtonGlyph::Pickup:
            DrawHandset(painter, box, false);
            break;
        case TAudioButtonGlyph::Silence:
            DrawMicrophone(painter, box, false);
            break;
        case TAudioButtonGlyph::NoSilence:
            DrawMicrophone(painter, box, true);
            break;
        case TAudioButtonGlyph::Close:
            DrawCross(painter, box);
            break;
        }
    }
    return strip;
}

QImage AudioBackground(QSize size)
{
    QImage image = GradientImage(size, QColor(232, 241, 252), QColor(200, 218, 240));
    QPainter painter(&image);
    painter.setPen(QColor(140, 165, 200));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    return image;
}

QImage AudioTitleBackground(QSize size)
{
    return GradientImage(size, QColor(96, 140, 200), QColor(60, 100, 165));
}

} // namespace rilo
