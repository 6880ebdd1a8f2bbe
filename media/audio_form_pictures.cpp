/*
 * Draws the voice chat panel's built-in pictures with QPainter. AudioButtonStrip picks a base
 * colour for the glyph, derives the fills of the four button states from it, and draws shape and
 * symbol into each cell; AudioVolumeIcon reuses the speaker and microphone drawing on a clear
 * square. The symbol helpers take their measures from the box they are given, so the same code
 * serves small and large pictures. Both backgrounds go through GradientImage. Nothing is kept
 * between calls.
 */
#include "media/audio_form_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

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
    // Silence and NoSilence share this colour, so switching between the two changes only the
    // yellow stroke over the microphone.
    default:
        return QColor(70, 110, 170);
    }
}

// A telephone handset: a thick curved grip with the ear and mouth pieces at its ends, turned
// down for the hang-up.
void DrawHandset(QPainter& painter, const QRectF& box, bool down)
{
    // The save and the restore at the end bracket the move and the turn; without them the next
    // cell of the strip would be drawn from a shifted, rotated origin.
    painter.save();
    painter.translate(box.center());
    painter.rotate(down ? 135 : 0);
    const qreal r = box.width() * 0.26;
    const QRectF arc(-r, -r * 0.7, 2 * r, 2 * r);
    painter.setPen(QPen(Qt::white, box.width() * 0.1, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
    // starts at 200 degrees and spans 140, ending at 340, so the grip sags like a bowl before the
    // turn.
    painter.drawArc(arc, 200 * 16, 140 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const qreal piece = box.width() * 0.11;
    for (const qreal angle : { 200.0, 340.0 }) {
        const qreal rad = qDegreesToRadians(angle);
        // Sine is subtracted because y grows downwards. At 200 degrees it is about -0.34, which
        // puts the piece 0.34 r below the arc's centre, on the grip's end.
        const QPointF end(arc.center().x() + r * std::cos(rad), arc.center().y() - r * std::sin(rad));
        painter.drawEllipse(end, piece * 1.25, piece);
    }
    painter.restore();
}

void DrawSpeaker(QPainter& painter, const QRectF& box, const QColor& colour)
{
    // Coordinates are tenths of the box width, so a 20-pixel icon has u = 2 and the cone runs from
    // x = 3 to x = 12.
    const qreal u = box.width() / 10;
    const QPointF o = box.topLeft();
    QPainterPath cone;
    cone.moveTo(o + QPointF(u * 1.5, u * 3.5));
    cone.lineTo(o + QPointF(u * 3.5, u * 3.5));
    cone.lineTo(o + QPointF(u * 6, u * 1.5));
    cone.lineTo(o + QPointF(u * 6, u * 8.5));
    cone.lineTo(o + QPointF(u * 3.5, u * 6.5));
    cone.lineTo(o + QPointF(u * 1.5, u * 6.5));
    cone.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(cone);
    painter.setPen(QPen(colour, u * 0.7, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(o + QPointF(u * 4.5, u * 3), QSizeF(u * 4, u * 4)), -50 * 16, 100 * 16);
}

void DrawMicrophone(QPainter& painter, const QRectF& box, bool struck, const QColor& colour = Qt::white)
{
    const qreal unit = box.width() / 10;
    const QPointF c = box.center();
    painter.setPen(QPen(colour, unit * 0.7, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(c.x() - unit, c.y() - unit * 3, unit * 2, unit * 4), unit, unit);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(c.x() - unit * 2, c.y() - unit * 2, unit * 4, unit * 4), 180 * 16, 180 * 16);
    // The stem starts two units below the centre, where the half circle of radius two has its
    // lowest point.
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
    // A new QImage holds undefined pixels, so the corners around the round buttons must be cleared
    // to stay see-through.
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = BaseColour(glyph);
    // Leave, disabled, down, enter.
    const QColor fills[] = { base, QColor(170, 170, 170), base.darker(130), base.lighter(120) };
    for (int i = 0; i < 4; ++i) {
        // The one-pixel inset leaves room for the outline, whose pen straddles the edge. With size
        // 36 the third cell (i = 2) covers x 73 to 107, inside its slice of 72 to 108.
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

QImage AudioVolumeIcon(bool microphone, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour(60, 90, 140);
    if (microphone)
        DrawMicrophone(painter, QRectF(0, 0, size, size), false, colour);
    else
        DrawSpeaker(painter, QRectF(0, 0, size, size), colour);
    return image;
}

QImage AudioBackground(QSize size)
{
    QImage image = GradientImage(size, QColor(232, 241, 252), QColor(200, 218, 240));
    QPainter painter(&image);
    painter.setPen(QColor(140, 165, 200));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height; for a 190-pixel width the -1 puts the right border on column 189, the last one.
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    return image;
}

QImage AudioTitleBackground(QSize size)
{
    return GradientImage(size, QColor(96, 140, 200), QColor(60, 100, 165));
}

} // namespace rilo
