// The phone panel's two animations, as strips of frames shown one after the other.

#include "pictures.h"
#include "signs.h"

#include <QPainterPath>

#include <cmath>

namespace rilo::gen_pictures {

namespace {

constexpr int kFrames = 4;

// Sound waves beside the handset: the first count arcs lit, the others faint.
void Waves(QPainter& p, int count)
{
    for (int arc = 0; arc < 3; ++arc) {
        QColor colour = kBlue;
        colour.setAlphaF(arc < count ? 1.0 : 0.18);
        p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const qreal r = 3.5 + arc * 2.6;
        p.drawArc(QRectF(13 - r, 11 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}

} // namespace

void CallAnimations()
{
    // A calling handset: it rocks to and fro while the waves beside it grow.
    const QSize phoneCell(24, 24);
    Save("calls", "gifPhone",
        Strip(phoneCell, kFrames, OnGrid(phoneCell, [](QPainter& p, int frame) {
            static const qreal kTurns[kFrames] = { -8, 0, 8, 0 };
            p.save();
            p.translate(1, 4);
            p.scale(15 / 24.0, 15 / 24.0);
            p.translate(12, 12);
            p.rotate(kTurns[frame]);
            p.translate(-12, -12);
            Handset(p, kGreen);
            p.restore();
            Waves(p, frame);
        })),
        phoneCell);

    // Dialling: three dots, none lit in the first frame and one more in each after it.
    const QSize dotsCell(24, 24);
    Save("calls", "gifDialing",
        Strip(dotsCell, kFrames, OnGrid(dotsCell, [](QPainter& p, int frame) {
            for (int dot = 0; dot < 3; ++dot) {
                const bool lit = dot < frame;
                p.setPen(QPen(lit ? kBlueDark : kInkDisabled, 1));
                p.setBrush(lit ? kBlue : QColor(0xe6, 0xef, 0xfb));
                p.drawEllipse(QPointF(5 + dot * 7, 12), 2.6, 2.6);
            }
        })),
        dotsCell);
}

} // namespace rilo::gen_pictures
