/*
 * Paints the small signs the pictures are built from, as vector shapes on the caller's painter.
 * Those with fixed coordinates are laid out on a 24-unit grid, so the caller scales the painter;
 * others take a centre, radius or box. Larger signs are assembled from smaller ones, back to
 * front: PresenceIcon() paints a Person() and lays a PresenceBadge() on it, SendFile() a
 * Document() and an Arrival(). Functions that move or scale the painter restore it, but pen, brush
 * and font may stay changed, so each function sets what it draws with.
 */
#include "signs.h"

#include <QFont>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>

namespace rilo::gen_pictures {

void Cross(QPainter& p, const QPointF& centre, qreal half, const QColor& color)
{
    p.setPen(Pen(color, 1.7));
    p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

void Mark(QPainter& p, qreal size, const QColor& bubble, const QColor& wave)
{
    // One grid unit in the caller's size: at size 48 u is 2, so the bubble runs from 4 to 44
    // across.
    const qreal u = size / 24.0;
    QPainterPath shape;
    shape.addEllipse(QRectF(2 * u, 2.5 * u, 20 * u, 16.5 * u));
    QPainterPath tail;
    tail.moveTo(6 * u, 15 * u);
    tail.lineTo(4 * u, 22 * u);
    tail.lineTo(11.5 * u, 17.5 * u);
    tail.closeSubpath();
    // United into one outline, because a path's default odd-even rule would leave the overlap of
    // bubble and tail unfilled.
    shape = shape.united(tail);
    p.setPen(Qt::NoPen);
    p.setBrush(bubble);
    p.drawPath(shape);
    p.setBrush(Qt::NoBrush);
    const QPointF centre(9 * u, 10.75 * u);
    p.setBrush(wave);
    p.drawEllipse(centre, 1.6 * u, 1.6 * u);
    p.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= 2; ++ring) {
        // Ring radii are 4.8 and 8 units; each arc covers 50 degrees either side of three o'clock,
        // so the waves spread to the right of the dot.
        const qreal r = (1.6 + 3.2 * ring) * u;
        p.setPen(Pen(wave, 1.7 * u));
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}

void Disc(QPainter& p, const QPointF& centre, qreal radius, const QColor& color)
{
    // The highlight sits a third of the radius up and to the left, and the gradient reaches the
    // plain colour at 1.4 radii, close to the lower right rim, which is about 1.47 radii away.
    QRadialGradient fill(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    fill.setColorAt(0, color.lighter(135));
    fill.setColorAt(1, color);
    p.setPen(QPen(color.darker(125), 0.8));
    p.setBrush(fill);
    p.drawEllipse(centre, radius, radius);
}

void Tick(QPainter& p, const QPointF& c)
{
    p.setPen(Pen(Qt::white, 1.5));
    p.drawPolyline(QPolygonF({ c + QPointF(-2.4, 0.1), c + QPointF(-0.6, 1.9), c + QPointF(2.5, -1.7) }));
}

// Paints a badge around c. Only the backing, discs, rings and the question mark's box follow r;
// the other signs keep fixed offsets, so a much smaller r would let them spill over the rim. None
// returns before anything is drawn, leaving the picture beneath untouched.
void PresenceBadge(QPainter& p, Badge badge, const QPointF& c, qreal r)
{
    if (badge == Badge::None)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A white backing 1.2 units wider than the badge keeps it apart from the figure or envelope
    // beneath.
    p.drawEllipse(c, r + 1.2, r + 1.2);
    const QPen sign = Pen(Qt::white, 1.5);
    switch (badge) {
    case Badge::Online:
        Disc(p, c, r, kGreen);
        Tick(p, c);
        break;
    case Badge::Connected:
        Disc(p, c, r, kBlue);
        Tick(p, c);
        break;
    case Badge::Away:
        Disc(p, c, r, kAmber);
        p.setPen(sign);
        p.drawPolyline(QPolygonF({ c + QPointF(0, -3), c, c + QPointF(2.2, 1.2) }));
        break;
    case Badge::Busy:
        Disc(p, c, r, kRed);
        p.setPen(Pen(Qt::white, 1.8));
        p.drawLine(c + QPointF(-2.6, 0), c + QPointF(2.6, 0));
        break;
    case Badge::Chat:
        Disc(p, c, r, kGreen);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int k = -1; k <= 1; ++k)
            p.drawEllipse(c + QPointF(2.3 * k, 0), 0.95, 0.95);
        break;
    case Badge::ExtendedAway: {
        Disc(p, c, r, kPurple);
        QPainterPath moon;
        moon.addEllipse(c + QPointF(-0.4, 0), 3, 3);
        QPainterPath bite;
        bite.addEllipse(c + QPointF(1.3, -1.2), 2.6, 2.6);
        // Cutting the second circle, shifted up and to the right, out of the first leaves a
        // crescent.
        p.fillPath(moon.subtracted(bite), Qt::white);
        break;
    }
    case Badge::Pending: {
        Disc(p, c, r, kBlue);
        QFont font(QStringLiteral("DejaVu Sans"));
        // A pixel size counts in the painter's own units, so the text scales with the grid.
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Badge::Blocked:
        p.setPen(Pen(kRed, 1.7));
        p.setBrush(Qt::white);
        p.drawEllipse(c, r - 0.6, r - 0.6);
        p.drawLine(c + QPointF(-3.1, 3.1), c + QPointF(3.1, -3.1));
        break;
    case Badge::Offline:
        p.setPen(QPen(kOffline.darker(115), 1.4));
        p.setBrush(Qt::white);
        // The pen is 1.4 wide, so half of it, 0.7, lies outside the path and the ring ends exactly
        // at r.
        p.drawEllipse(c, r - 0.7, r - 0.7);
        break;
    case Badge::None:
        break;
    }
}

// The figure spans x 2.5 to 17.5, leaving the right side of the 24-unit grid to a badge. Body,
// hair and head are drawn in that order, so the filled head hides the middle of the hair and only
// a frame of it shows. With outlined set, dashed contours over a translucent white fill are drawn
// instead.
void Person(QPainter& p, Figure figure, const QColor& color, bool outlined)
{
    QPainterPath body;
    body.moveTo(2.5, 21.5);
    body.lineTo(2.5, 19.5);
    body.cubicTo(2.5, 15, 6, 13, 10, 13);
    body.cubicTo(14, 13, 17.5, 15, 17.5, 19.5);
    body.lineTo(17.5, 21.5);
    body.closeSubpath();
    QPainterPath head;
    head.addEllipse(QPointF(10, 7.6), 4.6, 4.8);
    QPainterPath hair;
    // For other figures the path stays empty, and the isEmpty() tests below skip it.
    if (figure == Figure::Girl) {
        // Long hair around the head, down to the shoulders.
        hair.moveTo(4.3, 13.8);
        hair.cubicTo(3.6, 10, 3.8, 2.2, 10, 2.2);
        hair.cubicTo(16.2, 2.2, 16.4, 10, 15.7, 13.8);
        hair.closeSubpath();
    }
    if (outlined) {
        QPen pen(color, 1.5, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
        // Dash lengths count in pen widths: 1.6 * 1.5 gives dashes of 2.4 units and 1.1 * 1.5 gaps
        // of 1.65, before the round caps add to the dashes.
        pen.setDashPattern({ 1.6, 1.1 });
        p.setPen(pen);
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawPath(body);
        if (!hair.isEmpty())
            p.drawPath(hair);
        p.drawPath(head);
        return;
    }
    const QPen edge(color.darker(135), 0.8);
    p.setPen(edge);
    p.setBrush(Vertical(13, 21.5, color.lighter(130), color));
    p.drawPath(body);
    if (!hair.isEmpty()) {
        p.setBrush(color.darker(115));
        p.drawPath(hair);
    }
    p.setBrush(Vertical(3, 12.4, color.lighter(145), color.lighter(105)));
    p.drawPath(head);
}

void Envelope(QPainter& p, const QRectF& box)
{
    p.setPen(QPen(QColor(0x3f, 0x72, 0xb5), 1));
    p.setBrush(Vertical(box.top(), box.bottom(), Qt::white, QColor(0xe3, 0xed, 0xfa)));
    p.drawRoundedRect(box, 1.5, 1.5);
    p.setPen(Pen(QColor(0x3f, 0x72, 0xb5), 1));
    p.drawPolyline(QPolygonF({ box.topLeft() + QPointF(0.8, 0.8),
        QPointF(box.center().x(), box.top() + box.height() * 0.58), box.topRight() + QPointF(-0.8, 0.8) }));
}

void Information(QPainter& p)
{
    Disc(p, QPointF(12, 12), 10, QColor(0x2f, 0x74, 0xd6));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 6.9), 1.7, 1.7);
    p.drawRoundedRect(QRectF(10.5, 9.6, 3, 8.8), 1, 1);
}

// The tail reaches 3.5 units below the box, so the caller must leave that room. The front box in
// Chat() ends at y 19; its left tail starts between x 4.5 and 9 and ends at (4, 22.5).
void Bubble(QPainter& p, const QRectF& box, bool tailLeft, const QColor& color)
{
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    QPainterPath tail;
    const qreal x = tailLeft ? box.left() + 4 : box.right() - 4;
    const qreal tip = tailLeft ? box.left() + 1.5 : box.right() - 1.5;
    // The root starts 1 unit inside the box, so that the two shapes overlap and united() gives one
    // outline without a seam.
    tail.moveTo(x - 2, box.bottom() - 1);
    tail.lineTo(tip, box.bottom() + 3.5);
    tail.lineTo(x + 2.5, box.bottom() - 1);
    tail.closeSubpath();
    p.setPen(QPen(color.darker(130), 0.9));
    p.setBrush(Vertical(box.top(), box.bottom(), color.lighter(135), color));
    p.drawPath(shape.united(tail));
}

void Chat(QPainter& p)
{
    // The paler bubble comes first, so the blue one in front covers its lower left part.
    Bubble(p, QRectF(8.5, 3.5, 13, 10), false, QColor(0x8d, 0xc2, 0xf2));
    Bubble(p, QRectF(2.5, 8.5, 14, 10.5), true, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int k = -1; k <= 1; ++k)
        p.drawEllipse(QPointF(9.5 + 3 * k, 13.7), 1.1, 1.1);
}

void Document(QPainter& p)
{
    QPainterPath page;
    page.moveTo(4.5, 2.5);
    page.lineTo(13.5, 2.5);
    page.lineTo(18.5, 7.5);
    page.lineTo(18.5, 21.5);
    page.lineTo(4.5, 21.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x6b, 0x80, 0x9c), 1));
    p.setBrush(Vertical(2, 22, Qt::white, QColor(0xe8, 0xee, 0xf5)));
    p.drawPath(page);
    p.setBrush(QColor(0xd5, 0xdf, 0xeb));
    p.drawPolygon(QPolygonF({ QPointF(13.5, 2.5), QPointF(13.5, 7.5), QPointF(18.5, 7.5) }));
    p.setPen(QPen(QColor(0xb0, 0xbe, 0xcf), 1));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(7, 10.5 + 2.5 * line), QPointF(14, 10.5 + 2.5 * line));
}

void Arrival(QPainter& p, bool up)
{
    const QPointF c(17.5, 17.5);
    // y grows downwards, so d = -1 turns the arrow up: the shaft then runs from 2.8 below the
    // centre to 2.4 above it, and the tip lies 2.6 above.
    const qreal d = up ? -1 : 1;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 6.2, 6.2);
    Disc(p, c, 5.2, kGreen);
    p.setPen(Pen(Qt::white, 1.6));
    p.drawLine(c + QPointF(0, -2.8 * d), c + QPointF(0, 2.4 * d));
    p.drawPolyline(
        QPolygonF({ c + QPointF(-2.4, 0.2 * d), c + QPointF(0, 2.6 * d), c + QPointF(2.4, 0.2 * d) }));
}

void Chevron(QPainter& p, bool expanded)
{
    p.setPen(Pen(kInk, 2.2));
    if (expanded)
        p.drawPolyline(QPolygonF({ QPointF(7, 9.5), QPointF(12, 14.5), QPointF(17, 9.5) }));
    else
        p.drawPolyline(QPolygonF({ QPointF(9.5, 7), QPointF(14.5, 12), QPointF(9.5, 17) }));
}

const std::map<int, Presence>& PresenceIcons()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The keys are not contiguous: nothing stands between 6 and 14, so a lookup must allow
    // for a missing entry.
    static const std::map<int, Presence> icons = {
        { 0, { false, Badge::None } },
        { 1, { true, Badge::Online } },
        { 2, { true, Badge::Away } },
        { 3, { true, Badge::Busy } },
        { 4, { true, Badge::Chat } },
        { 5, { false, Badge::Pending } },
        { 6, { true, Badge::ExtendedAway } },
        { 14, { true, Badge::Blocked } },
        { 15, { false, Badge::Blocked } },
    };
    return icons;
}

// The colour tells the kind of figure only while online; offline both kinds are grey and just the
// hair tells them apart. The badge comes last so that its white backing cuts into the figure.
void PresenceIcon(QPainter& p, Figure figure, const Presence& presence)
{
    Person(p, figure, presence.online ? (figure == Figure::Girl ? kGirl : kBoy) : kOffline);
    PresenceBadge(p, presence.badge);
}

void Alert(QPainter& p, Badge badge)
{
    Envelope(p, QRectF(1.5, 4.5, 18, 13));
    PresenceBadge(p, badge);
}

void Invisible(QPainter& p, Figure figure)
{
    Person(p, figure, QColor(0x5a, 0x73, 0x96), true);
    PresenceBadge(p, Badge::Offline);
}

void Gear(QPainter& p, const QPointF& c, qreal r, const QColor& color)
{
    QPainterPath gear;
    gear.addEllipse(c, r * 0.72, r * 0.72);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        turn.translate(c.x(), c.y());
        // The transform turns a point about the origin first and then moves it to c, although
        // translate() is called first. So each tooth is described once, pointing up from the
        // origin.
        turn.rotate(tooth * 45);
        QPainterPath t;
        // With r = 10 a tooth spans 5 to 10 units from the centre and the body reaches 7.2, so
        // they overlap and join without a gap.
        t.addRoundedRect(QRectF(-r * 0.2, -r, r * 0.4, r * 0.5), 0.6, 0.6);
        gear = gear.united(turn.map(t));
    }
    QPainterPath hole;
    hole.addEllipse(c, r * 0.3, r * 0.3);
    p.setPen(QPen(color.darker(140), 0.9));
    p.setBrush(Vertical(c.y() - r, c.y() + r, color.lighter(140), color));
    // The hole is cut out of the path, not painted over, so what lies beneath shows through it.
    p.drawPath(gear.subtracted(hole));
}

void Magnifier(QPainter& p)
{
    p.setPen(Pen(QColor(0x6b, 0x4a, 0x2a), 3.2));
    // The handle starts about 6.4 units from the lens centre, inside its 6.5 radius, so the lens
    // drawn afterwards covers its end.
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
    p.setPen(QPen(QColor(0x4a, 0x5d, 0x78), 2));
    QRadialGradient glass(QPointF(8, 8), 8);
    glass.setColorAt(0, Qt::white);
    glass.setColorAt(1, QColor(0xbf, 0xdc, 0xfa));
    p.setBrush(glass);
    p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
}

void Cube(QPainter& p)
{
    const QPointF top(12, 3), left(3.5, 7.5), right(20.5, 7.5), centre(12, 12), bottom(12, 21.5);
    const QPointF leftBottom(3.5, 17), rightBottom(20.5, 17);
    p.setPen(QPen(kBlueDark, 0.9));
    p.setBrush(QColor(0x9c, 0xc8, 0xf7));
    p.drawPolygon(QPolygonF({ top, right, centre, left }));
    p.setBrush(QColor(0x4a, 0x90, 0xe8));
    p.drawPolygon(QPolygonF({ left, centre, bottom, leftBottom }));
    p.setBrush(QColor(0x2a, 0x6c, 0xc8));
    p.drawPolygon(QPolygonF({ centre, right, rightBottom, bottom }));
}

void Newspaper(QPainter& p)
{
    p.setPen(QPen(QColor(0x6b, 0x80, 0x9c), 1));
    p.setBrush(Vertical(3, 21, Qt::white, QColor(0xe8, 0xee, 0xf5)));
    p.drawRoundedRect(QRectF(2.5, 3.5, 19, 17), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRectF(5, 6, 14, 3.2));
    p.setBrush(QColor(0xc6, 0xd3, 0xe3));
    p.drawRect(QRectF(5, 11, 6, 6.5));
    p.setPen(QPen(QColor(0x9a, 0xab, 0xc0), 1));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(13, 11.5 + 2.8 * line), QPointF(19, 11.5 + 2.8 * line));
}

void AppWindow(QPainter& p)
{
    p.setPen(QPen(kBlueDark, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(2.5, 3.5, 19, 17), 2, 2);
    QPainterPath title;
    title.addRoundedRect(QRectF(2.5, 3.5, 19, 5), 2, 2);
    title.addRect(QRectF(2.5, 6, 19, 2.5));
    p.fillPath(title, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(18.6, 6), 0.9, 0.9);
    p.setBrush(QColor(0xc6, 0xd3, 0xe3));
    p.drawRect(QRectF(5, 11, 5, 7));
    p.drawRect(QRectF(12, 11, 7, 2));
    p.drawRect(QRectF(12, 15, 7, 2));
}

void Conference(QPainter& p)
{
    // The rear figure, smaller and paler, is drawn first. Each save and restore pair keeps its
    // scaling from reaching the next figure.
    p.save();
    p.translate(7, -1);
    p.scale(0.75, 0.75);
    Person(p, Figure::Boy, QColor(0x7f, 0xaf, 0xe8));
    p.restore();
    p.save();
    p.translate(0, 2);
    p.scale(0.92, 0.92);
    Person(p, Figure::Boy, kBoy);
    p.restore();
}

void Rendering(QPainter& p)
{
    Document(p);
    const QColor dots[] = { kRed, kAmber, kGreen, kBlue };
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 4; ++k) {
        p.setBrush(dots[k]);
        // k % 2 picks the column and k / 2 the row: k = 3 gives (17.5, 18.5).
        p.drawEllipse(QPointF(13 + (k % 2) * 4.5, 14 + (k / 2) * 4.5), 2.1, 2.1);
    }
}

void Handset(QPainter& p, const QColor& color, qreal turn)
{
    p.save();
    // Moving the grid centre to the origin and back makes the turn go around (12, 12); positive
    // degrees turn clockwise on screen.
    p.translate(12, 12);
    p.rotate(turn);
    p.translate(-12, -12);
    QPainterPath grip;
    grip.moveTo(7, 5.5);
    grip.cubicTo(2.5, 11, 9, 20.5, 18.5, 17);
    p.setPen(QPen(color, 3.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(grip);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Each end piece is tilted about its own centre; the inner restore returns to the turned grid
    // for the next one.
    p.save();
    p.translate(7.2, 5.2);
    p.rotate(-35);
    p.drawRoundedRect(QRectF(-3.6, -2.2, 7.2, 4.4), 2, 2);
    p.restore();
    p.save();
    p.translate(18.8, 16.8);
    p.rotate(-55);
    p.drawRoundedRect(QRectF(-3.6, -2.2, 7.2, 4.4), 2, 2);
    p.restore();
    p.restore();
}

void Microphone(QPainter& p, const QColor& color, bool muted)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(9, 2.5, 6, 11), 3, 3);
    p.setPen(Pen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    // The lower arc of a circle about (12, 10) with radius 6.5, so its lowest point is y 16.5,
    // where the stand begins.
    p.drawArc(QRectF(5.5, 3.5, 13, 13), 200 * 16, 140 * 16);
    p.drawLine(QPointF(12, 16.5), QPointF(12, 20));
    p.drawLine(QPointF(8.5, 20.5), QPointF(15.5, 20.5));
    if (muted) {
        // A white stroke with a dark rim, readable on any face colour.
        p.setPen(Pen(QColor(0, 0, 0, 110), 4.2));
        p.drawLine(QPointF(4.5, 3.5), QPointF(19.5, 19.5));
        p.setPen(Pen(color, 2));
        p.drawLine(QPointF(4.5, 3.5), QPointF(19.5, 19.5));
    }
}

void Arrow(QPainter& p, bool right, const QColor& color)
{
    p.save();
    if (!right) {
        // Mirrors x to 24 - x, so one path serves both directions: the tip at 20.5 lands at 3.5.
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    QPainterPath arrow;
    arrow.moveTo(3.5, 9.5);
    arrow.lineTo(12, 9.5);
    arrow.lineTo(12, 4.5);
    arrow.lineTo(20.5, 12);
    arrow.lineTo(12, 19.5);
    arrow.lineTo(12, 14.5);
    arrow.lineTo(3.5, 14.5);
    arrow.closeSubpath();
    p.setPen(QPen(color.darker(130), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Vertical(4, 20, color.lighter(135), color));
    p.drawPath(arrow);
    p.restore();
}

void Home(QPainter& p)
{
    p.setPen(QPen(kBlueDark, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Vertical(10, 21, Qt::white, QColor(0xdc, 0xe8, 0xf7)));
    p.drawRect(QRectF(5.5, 11, 13, 9.5));
    p.setBrush(kRed);
    p.drawPolygon(QPolygonF({ QPointF(2.5, 12), QPointF(12, 3.5), QPointF(21.5, 12) }));
    p.setBrush(kBlue);
    p.drawRect(QRectF(10, 14.5, 4, 6));
}

void Refresh(QPainter& p)
{
    p.setPen(Pen(kGreen, 2.6));
    p.setBrush(Qt::NoBrush);
    // From 60 degrees anticlockwise to 340, which leaves a gap on the right. The arc's start, near
    // (15.8, 5.5), lies under the arrowhead drawn next.
    p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPolygon(QPolygonF({ QPointF(13, 1.5), QPointF(19.5, 5.5), QPointF(13, 9.5) }));
}

void StopSign(QPainter& p)
{
    QPolygonF octagon;
    for (int k = 0; k < 8; ++k) {
        // The half step of 22.5 degrees puts flat sides, not corners, at the top, bottom, left and
        // right.
        const qreal angle = (22.5 + 45 * k) * 3.14159265358979 / 180;
        octagon << QPointF(12 + 9.5 * std::cos(angle), 12 + 9.5 * std::sin(angle));
    }
    p.setPen(QPen(kRed.darker(130), 1));
    p.setBrush(Vertical(2, 22, kRed.lighter(125), kRed));
    p.drawPolygon(octagon);
    Cross(p, QPointF(12, 12), 3.6, Qt::white);
}

void HelpMark(QPainter& p)
{
    Disc(p, QPointF(12, 12), 10, QColor(0x2f, 0x74, 0xd6));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
}

void MenuLines(QPainter& p)
{
    p.setPen(Pen(kInk, 2.6));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(5, 6.5 + 5.5 * line), QPointF(19, 6.5 + 5.5 * line));
}

void Message(QPainter& p)
{
    Bubble(p, QRectF(2.5, 4.5, 19, 13), true, kBlue);
    p.setPen(QPen(Qt::white, 1.4));
    p.drawLine(QPointF(6.5, 9), QPointF(17.5, 9));
    p.drawLine(QPointF(6.5, 13), QPointF(14, 13));
}

void VoiceMail(QPainter& p)
{
    p.setPen(Pen(kBlueDark, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7, 12), 4, 4);
    p.drawEllipse(QPointF(17, 12), 4, 4);
    // The line touches both circles at their lowest point, 12 + 4.
    p.drawLine(QPointF(7, 16), QPointF(17, 16));
}

void AddressBook(QPainter& p)
{
    p.setPen(QPen(QColor(0x8a, 0x4b, 0x1f), 1));
    p.setBrush(Vertical(2, 22, QColor(0xe0, 0x8a, 0x3c), QColor(0xb8, 0x62, 0x20)));
    p.drawRoundedRect(QRectF(4.5, 2.5, 15, 19), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xfb, 0xf3, 0xe6));
    p.drawRoundedRect(QRectF(8, 5, 9, 14), 1, 1);
    p.save();
    // At half size the figure covers x 8.85 to 16.35, inside the page that runs from 8 to 17.
    p.translate(7.6, 6);
    p.scale(0.5, 0.5);
    Person(p, Figure::Boy, kBoy);
    p.restore();
}

void Clock(QPainter& p, const QPointF& c, qreal r)
{
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawEllipse(c, r, r);
    p.setPen(Pen(kInk, 1.4));
    p.drawPolyline(QPolygonF({ c + QPointF(0, -r * 0.6), c, c + QPointF(r * 0.5, r * 0.3) }));
}

void CallBadge(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(17.5, 17.5), 6.2, 6.2);
    Disc(p, QPointF(17.5, 17.5), 5.4, kGreen);
    p.save();
    // The 24-unit handset at scale 0.37 is about 8.9 wide, so stepping back 4.4 centres it on the
    // disc.
    p.translate(17.5 - 4.4, 17.5 - 4.4);
    p.scale(0.37, 0.37);
    Handset(p, Qt::white);
    p.restore();
}

void AddContact(QPainter& p)
{
    Person(p, Figure::Boy, kBoy);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(18, 18), 6.2, 6.2);
    Disc(p, QPointF(18, 18), 5.2, kGreen);
    p.setPen(Pen(Qt::white, 1.8));
    p.drawLine(QPointF(18, 15), QPointF(18, 21));
    p.drawLine(QPointF(15, 18), QPointF(21, 18));
}

void Smiley(QPainter& p)
{
    Disc(p, QPointF(12, 12), 9.5, QColor(0xf5, 0xc2, 0x2a));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x3a, 0x10));
    p.drawEllipse(QPointF(8.6, 9.5), 1.3, 1.8);
    p.drawEllipse(QPointF(15.4, 9.5), 1.3, 1.8);
    p.setPen(Pen(QColor(0x5a, 0x3a, 0x10), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(6.5, 7, 11, 10), 200 * 16, 140 * 16);
}

void FontSign(QPainter& p)
{
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(19);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kInk);
    p.drawText(QRectF(2, 0, 20, 19), Qt::AlignCenter, QStringLiteral("A"));
    p.fillRect(QRectF(4, 19.5, 16, 2.5), kRed);
}

void SendFile(QPainter& p)
{
    Document(p);
    // The arrow badge goes over the page's lower right corner, so the page must be drawn first.
    Arrival(p, true);
}

void DownTriangle(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({ QPointF(5, 8), QPointF(19, 8), QPointF(12, 17) }));
}

} // namespace rilo::gen_pictures
