/*
 * Draws twelve 100x100 portraits from a table of looks and writes them as numbered JPEG files into
 * the Face folder under gFolder. Portraits() walks the table and hands each look to
 * PortraitFace(), which paints from back to front: background, shoulders, hair behind the head,
 * face, hair in front, then the features. The sixth entry is empty and gets the plain figure from
 * Person() instead. A file that cannot be written is reported and counted in gFailures, and the
 * loop goes on.
 */
#include "pictures.h"
#include "signs.h"

#include <QDir>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace rilo::gen_pictures {

namespace {

// the default portrait, is a plain figure

enum class Hair { Short, Long, Spiky, Bun, Cap, Curly, Ponytail, Beard, Bob, Headphones, Bangs };

// The table in Portraits() fills this by position, so the order of the fields matters: shirt comes
// before background, and swapping the two would still compile.
struct Portrait {
    Hair hair;
    QColor hairColour, skin, shirt, background;
    bool glasses;
};

void PortraitFace(QPainter& p, const Portrait& look)
{
    QRadialGradient back(QPointF(50, 35), 80);
    back.setColorAt(0, look.background.lighter(120));
    back.setColorAt(1, look.background);
    p.fillRect(QRectF(0, 0, 100, 100), back);

    // Shoulders.
    QPainterPath body;
    body.moveTo(12, 100);
    body.cubicTo(12, 78, 30, 70, 50, 70);
    body.cubicTo(70, 70, 88, 78, 88, 100);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Vertical(70, 100, look.shirt.lighter(120), look.shirt));
    p.drawPath(body);
    p.setBrush(look.skin.darker(110));
    p.drawRect(QRectF(43, 60, 14, 13));

    const QRectF head(29, 22, 42, 46);
    p.setBrush(look.hairColour);
    // First hair pass, for parts the head must partly cover. Bun, Ponytail, Long, Bob and Bangs
    // also get a front part in the second pass; Curly is complete here.
    switch (look.hair) {
    case Hair::Long:
    case Hair::Bangs:
        p.drawRoundedRect(QRectF(24, 18, 52, 60), 24, 24);
        break;
    case Hair::Bun:
        p.drawEllipse(QPointF(50, 14), 10, 9);
        break;
    case Hair::Curly:
        for (int k = 0; k < 9; ++k)
            p.drawEllipse(QPointF(29 + k * 5.3, 22 + (k % 2) * 3 - (k > 1 && k < 7 ? 4 : 0)), 8, 8);
        break;
    case Hair::Ponytail:
        p.drawEllipse(QPointF(76, 40), 8, 15);
        break;
    case Hair::Bob:
        p.drawRoundedRect(QRectF(25, 18, 50, 44), 20, 20);
        break;
    default:
        break;
    }
    p.setBrush(look.skin);
    p.drawEllipse(head);
    p.setBrush(look.hairColour);
    // Second pass, over the face. It names every style and has no default, so a compiler can warn
    // when a new style is missing.
    switch (look.hair) {
    case Hair::Short:
    case Hair::Bun:
    case Hair::Ponytail:
    case Hair::Long:
    case Hair::Bob:
    case Hair::Headphones: {
        QPainterPath top;
        top.moveTo(28.5, 44);
        top.cubicTo(25, 8, 75, 8, 71.5, 44);
        top.cubicTo(66, 30, 40, 26, 28.5, 44);
        p.drawPath(top);
        break;
    }
    case Hair::Bangs: {
        QPainterPath fringe;
        fringe.moveTo(28, 44);
        fringe.cubicTo(26, 14, 74, 14, 72, 44);
        fringe.lineTo(66, 36);
        fringe.lineTo(58, 39);
        fringe.lineTo(50, 34);
        fringe.lineTo(42, 39);
        fringe.lineTo(34, 35);
        fringe.closeSubpath();
        p.drawPath(fringe);
        break;
    }
    case Hair::Spiky: {
        QPolygonF spikes;
        spikes << QPointF(28, 40);
        // Tips alternate between y 16 and y 24, with a notch at y 28 after each: k = 1 gives a tip
        // at (36, 24) and a notch at (39.5, 28).
        for (int k = 0; k <= 6; ++k)
            spikes << QPointF(29 + k * 7, 16 + (k % 2) * 8) << QPointF(32.5 + k * 7, 28);
        spikes << QPointF(72, 40) << QPointF(60, 31) << QPointF(40, 31);
        p.drawPolygon(spikes);
        break;
    }
    case Hair::Cap: {
        // The cap takes a darker shirt colour, so this style's hairColour never shows.
        p.setBrush(look.shirt.darker(120));
        QPainterPath cap;
        cap.moveTo(28, 38);
        cap.cubicTo(27, 12, 73, 12, 72, 38);
        cap.closeSubpath();
        p.drawPath(cap);
        p.drawRoundedRect(QRectF(50, 33, 30, 6), 3, 3);
        break;
    }
    case Hair::Beard: {
        QPainterPath beard;
        beard.moveTo(30, 48);
        beard.cubicTo(32, 74, 68, 74, 70, 48);
        beard.cubicTo(62, 60, 38, 60, 30, 48);
        p.drawPath(beard);
        p.drawRoundedRect(QRectF(32, 21, 36, 9), 4, 4);
        break;
    }
    case Hair::Curly:
        break;
    }
    if (look.hair == Hair::Headphones) {
        p.setPen(QPen(QColor(0x33, 0x3a, 0x44), 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: 20 to
        // 160 degrees passes over the top of the head.
        p.drawArc(QRectF(25, 16, 50, 50), 20 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x33, 0x3a, 0x44));
        p.drawRoundedRect(QRectF(22, 38, 9, 16), 4, 4);
        p.drawRoundedRect(QRectF(69, 38, 9, 16), 4, 4);
    }

    // Eyes, cheeks and smile.
    const QColor ink(0x3a, 0x2a, 0x20);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(42, 46), 2.6, 3.3);
    p.drawEllipse(QPointF(58, 46), 2.6, 3.3);
    p.setBrush(QColor(0xf0, 0x80, 0x80, 90));
    p.drawEllipse(QPointF(37, 54), 4, 2.6);
    p.drawEllipse(QPointF(63, 54), 4, 2.6);
    p.setPen(Pen(ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(43, 50, 14, 9), 200 * 16, 140 * 16);
    if (look.glasses) {
        // The brush is still empty from the smile, so the lenses leave the eyes visible; the
        // bridge joins their inner edges at 42 + 6.5 and 58 - 6.5.
        p.setPen(QPen(QColor(0x2a, 0x2f, 0x38), 1.8));
        p.drawEllipse(QPointF(42, 46), 6.5, 6);
        p.drawEllipse(QPointF(58, 46), 6.5, 6);
        p.drawLine(QPointF(48.5, 46), QPointF(51.5, 46));
    }
}

} // namespace

void Portraits()
{
    const QColor skinLight(0xf6, 0xd5, 0xb8), skinWarm(0xe8, 0xb9, 0x8e), skinDeep(0xb9, 0x80, 0x56);
    const QColor brown(0x5a, 0x3a, 0x22), black(0x25, 0x22, 0x24), blond(0xe0, 0xb4, 0x5a),
        auburn(0x9a, 0x45, 0x25);
    const std::vector<Portrait> looks = {
        { Hair::Short, brown, skinLight, QColor(0x3b, 0x7d, 0xd8), QColor(0xbf, 0xdc, 0xf7), false },
        { Hair::Long, black, skinLight, QColor(0xe0, 0x5f, 0x9a), QColor(0xfb, 0xd6, 0xc2), false },
        { Hair::Spiky, black, skinWarm, QColor(0x2f, 0xa8, 0x5a), QColor(0xc8, 0xef, 0xd9), true },
        { Hair::Bun, brown, skinLight, QColor(0x86, 0x6c, 0xc8), QColor(0xde, 0xd6, 0xf5), false },
        { Hair::Cap, brown, skinWarm, QColor(0xf0, 0x88, 0x20), QColor(0xfb, 0xe9, 0xa8), false },
        {},
        { Hair::Curly, black, skinDeep, QColor(0x1f, 0x9a, 0x9a), QColor(0xbf, 0xee, 0xec), false },
        { Hair::Ponytail, auburn, skinLight, QColor(0xd6, 0x43, 0x39), QColor(0xf9, 0xcf, 0xd8), false },
        { Hair::Beard, brown, skinWarm, QColor(0x24, 0x3f, 0x78), QColor(0xc9, 0xd9, 0xf2), false },
        { Hair::Bob, black, skinWarm, QColor(0xe8, 0xc2, 0x20), QColor(0xd5, 0xf0, 0xc4), true },
        { Hair::Headphones, black, skinDeep, QColor(0x6b, 0x77, 0x88), QColor(0xe6, 0xd8, 0xf2), false },
        { Hair::Bangs, blond, skinLight, QColor(0x4a, 0x9b, 0xf5), QColor(0xfa, 0xf0, 0xd8), false },
    };
    QDir(gFolder).mkpath(QStringLiteral("Face"));
    for (int i = 0; i < static_cast<int>(looks.size()); ++i) {
        // The pixels start uninitialised; both branches below first fill the whole image.
        QImage image(100, 100, QImage::Format_RGB32);
        {
            // The inner scope ends the painter before the image is saved.
            Painter p(image);
            // Must match the position of the empty entry in looks, whose colours are invalid.
            if (i == 5) {
                p.fillRect(
                    image.rect(), Vertical(0, 100, QColor(0xe4, 0xec, 0xf6), QColor(0xc2, 0xd2, 0xe6)));
                p.scale(100 / 24.0, 100 / 24.0);
                // After the scaling these are grid units: the figure's middle at x 10 moves to 12,
                // the centre of 24, and its lower edge at 21.5 reaches 24, the bottom of the
                // picture.
                p.translate(2, 2.5);
                Person(p, Figure::Boy, QColor(0x8f, 0xa7, 0xc6));
            } else {
                PortraitFace(p, looks[static_cast<size_t>(i)]);
            }
        }
        // Padded to two digits: index 0 gives 01.jpg and index 11 gives 12.jpg.
        const QString file
            = QDir(gFolder).filePath(QStringLiteral("Face/%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')));
        if (!image.save(file, "JPG", 92)) {
            std::fprintf(stderr, "gen_pictures: cannot write %s\n", qPrintable(file));
            ++gFailures;
        }
    }
}

} // namespace rilo::gen_pictures
