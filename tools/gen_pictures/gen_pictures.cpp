// Draws the built-in "Default" look's pictures into a folder (resources/pictures/ of the tree):
// one soft blue palette, rounded shapes, drawn at the size they are shown so that they stay sharp
// at 100 %. Strips of equal cells carry their cell size in the PNG text "cell" ("24x24"), which the
// picture sheet of the window renderer reads.
//
// Needs qt6-base-dev, fonts-dejavu-core and fonts-noto-color-emoji; see CMakeLists.txt of this folder for the commands.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

QString gFolder;
int gFailures = 0;

// Palette of the look.
const QColor kFrame(0x4f, 0x86, 0xc6);
const QColor kTitleTop(0xe6, 0xf0, 0xfd);
const QColor kTitleBottom(0xb3, 0xcf, 0xf2);
const QColor kTitleLine(0x8f, 0xb2, 0xe0);
const QColor kBodyBottom(0xe6, 0xef, 0xfb);
const QColor kInk(0x3d, 0x5f, 0x8c);
const QColor kInkDisabled(0xa9, 0xb7, 0xc9);
const QColor kBlue(0x2f, 0x7b, 0xe0);
const QColor kBlueDark(0x1d, 0x56, 0xb5);
const QColor kBoy(0x3b, 0x7d, 0xd8);
const QColor kGirl(0xe0, 0x5f, 0x9a);
const QColor kOffline(0x9a, 0xa4, 0xb0);
const QColor kGreen(0x2f, 0xb3, 0x44);
const QColor kAmber(0xf0, 0xa0, 0x20);
const QColor kRed(0xe0, 0x44, 0x3a);
const QColor kPurple(0x86, 0x6c, 0xc8);
const QColor kMagenta(255, 0, 255);

QImage Blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

class Painter : public QPainter {
public:
    explicit Painter(QImage& image)
        : QPainter(&image)
    {
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::TextAntialiasing);
        setRenderHint(QPainter::SmoothPixmapTransform);
    }
};

void Save(const QString& area, const QString& name, QImage image, QSize cell = {})
{
    QDir folder(gFolder);
    folder.mkpath(area);
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (cell.isValid())
        image.setText(QStringLiteral("cell"), QStringLiteral("%1x%2").arg(cell.width()).arg(cell.height()));
    const QString file = folder.filePath(area + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (!image.save(file)) {
        std::fprintf(stderr, "gen_pictures: cannot write %s\n", qPrintable(file));
        ++gFailures;
    }
}

using CellDraw = std::function<void(QPainter&, int index)>;

// count cells side by side; each is drawn in its own clipped box with the origin at its corner.
QImage Strip(QSize cell, int count, const CellDraw& draw)
{
    QImage image = Blank(cell.width() * count, cell.height());
    Painter painter(image);
    for (int i = 0; i < count; ++i) {
        painter.save();
        painter.translate(i * cell.width(), 0);
        painter.setClipRect(0, 0, cell.width(), cell.height());
        draw(painter, i);
        painter.restore();
    }
    return image;
}

// A cell drawn on a 24-unit design grid, scaled to the cell.
CellDraw OnGrid(QSize cell, const std::function<void(QPainter&, int)>& draw)
{
    return [cell, draw](QPainter& painter, int index) {
        painter.scale(cell.width() / 24.0, cell.height() / 24.0);
        draw(painter, index);
    };
}

QLinearGradient Vertical(qreal top, qreal bottom, const QColor& from, const QColor& to)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QLinearGradient Horizontal(qreal left, qreal right, const QColor& from, const QColor& to)
{
    QLinearGradient gradient(left, 0, right, 0);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QPen Pen(const QColor& color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Pixels mostly outside a shape take the given colour, the rest become opaque: for windows shaped
// by the key colour and for controls that key on a pixel of the picture.
QImage Thresholded(const QImage& piece, const QColor& outside)
{
    QImage out = piece.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, y);
            out.setPixelColor(x, y, c.alpha() < 128 ? outside : QColor(c.red(), c.green(), c.blue()));
        }
    }
    return out;
}

QImage Keyed(const QImage& piece)
{
    return Thresholded(piece, kMagenta);
}

// ---------------------------------------------------------------------------------------------
// Toast

// The whole 195x125 toast; its pictures are cut from it so that they join without seams.
QImage ToastMaster()
{
    QImage image = Blank(195, 125);
    Painter p(image);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, 194, 124), 6, 6);
    p.fillPath(shape, Vertical(28, 125, Qt::white, kBodyBottom));
    p.save();
    p.setClipRect(0, 0, 195, 27);
    p.fillPath(shape, Vertical(0, 27, kTitleTop, kTitleBottom));
    p.restore();
    p.setPen(QPen(kTitleLine, 1));
    p.drawLine(QPointF(1, 27.5), QPointF(194, 27.5));
    p.setPen(QPen(QColor(255, 255, 255, 160), 1));
    p.drawLine(QPointF(6, 1.5), QPointF(189, 1.5));
    p.setPen(QPen(kFrame, 1));
    p.drawPath(shape);
    return image;
}

void Cross(QPainter& p, const QPointF& centre, qreal half, const QColor& color)
{
    p.setPen(Pen(color, 1.7));
    p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

// Small title-bar buttons of 17x15, four pictures each: leave, disabled, down, enter.
enum class Caption { Close, Maximise, Minimise, Restore, Narrow, Widen };
const QSize kCaptionCell(17, 15);

void CaptionGlyph(QPainter& p, Caption glyph, const QPointF& c, const QColor& ink)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(ink, 1.5));
    switch (glyph) {
    case Caption::Close:
        Cross(p, c, 3, ink);
        break;
    case Caption::Maximise:
        p.drawRect(QRectF(c.x() - 3.5, c.y() - 3, 7, 6));
        p.drawLine(QPointF(c.x() - 3.5, c.y() - 2.5), QPointF(c.x() + 3.5, c.y() - 2.5));
        break;
    case Caption::Minimise:
        p.drawLine(QPointF(c.x() - 3.5, c.y() + 2.5), QPointF(c.x() + 3.5, c.y() + 2.5));
        break;
    case Caption::Restore:
        p.setPen(Pen(ink, 1.2));
        p.drawRect(QRectF(c.x() - 1.5, c.y() - 4, 5.5, 4.5));
        p.setBrush(ink == Qt::white ? QColor(0x3a, 0x7c, 0xd0) : QColor(0xe6, 0xf0, 0xfd));
        p.drawRect(QRectF(c.x() - 4, c.y() - 1.5, 5.5, 4.5));
        break;
    case Caption::Narrow:
    case Caption::Widen: {
        const qreal d = glyph == Caption::Narrow ? -1 : 1;
        for (const qreal shift : {-2.0, 2.0})
            p.drawPolyline(QPolygonF({QPointF(c.x() + shift - 1.5 * d, c.y() - 3), QPointF(c.x() + shift + 1.5 * d, c.y()),
                QPointF(c.x() + shift - 1.5 * d, c.y() + 3)}));
        break;
    }
    }
}

// The glyphs' pictures one after the other; the close glyph lights red, the others blue.
QImage CaptionButtons(const std::vector<Caption>& glyphs)
{
    return Strip(kCaptionCell, static_cast<int>(glyphs.size()) * 4, [&glyphs](QPainter& p, int index) {
        const Caption glyph = glyphs[index / 4];
        const int i = index % 4;
        const QRectF box(1.5, 1.5, 14, 12);
        QPointF centre = box.center();
        QColor ink = i == 1 ? kInkDisabled : kInk;
        if (i == 2 || i == 3) {
            const bool down = i == 2;
            if (glyph == Caption::Close) {
                p.setPen(QPen(down ? QColor(0x8e, 0x2a, 0x20) : QColor(0xb8, 0x3a, 0x30), 1));
                p.setBrush(Vertical(1, 14, down ? QColor(0xc2, 0x3b, 0x2e) : QColor(0xf2, 0x6c, 0x62),
                    down ? QColor(0xa3, 0x30, 0x25) : QColor(0xd6, 0x43, 0x39)));
            } else {
                p.setPen(QPen(down ? kBlueDark : QColor(0x3a, 0x7c, 0xd0), 1));
                p.setBrush(Vertical(1, 14, down ? QColor(0x2a, 0x66, 0xc0) : QColor(0x6c, 0xaa, 0xf2),
                    down ? QColor(0x1d, 0x56, 0xb5) : QColor(0x3a, 0x84, 0xe0)));
            }
            p.drawRoundedRect(box, 3, 3);
            ink = Qt::white;
            if (down)
                centre += QPointF(0.5, 0.5);
        }
        CaptionGlyph(p, glyph, centre, ink);
    });
}

void ToastPictures()
{
    const QImage master = ToastMaster();
    Save("riser", "back", Keyed(master.copy(0, 0, 195, 118)));
    Save("riser", "top_center", master.copy(23, 3, 145, 22));
    Save("riser", "corner_lt", Keyed(master.copy(0, 0, 7, 7)));
    Save("riser", "corner_rt", Keyed(master.copy(188, 0, 7, 7)));
    Save("riser", "corner_rb", Keyed(master.copy(188, 118, 7, 7)));
    Save("riser", "corner_lb", Keyed(master.copy(0, 118, 7, 7)));
    Save("riser", "bottom_center", Keyed(master.copy(7, 118, 181, 7)));

    Save("riser", "close_buttons", CaptionButtons({Caption::Close}), kCaptionCell);
}

// ---------------------------------------------------------------------------------------------
// Window frame of the self-framed windows: 5 pixels at the top and the sides, 7 at the bottom

void FramePictures()
{
    const int w = 40, h = 40, side = 5, bottom = 7;
    QImage master = Blank(w, h);
    {
        Painter p(master);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5, 5);
        p.fillPath(outline, Vertical(0, h, QColor(0xd6, 0xe6, 0xfa), QColor(0xb9, 0xd2, 0xf2)));
        p.setPen(QPen(kFrame, 1));
        p.drawPath(outline);
        p.setPen(QPen(QColor(0x9d, 0xbd, 0xe6), 1));
        p.drawRect(QRectF(side - 0.5, side - 0.5, w - 2 * side + 1, h - side - bottom + 1));
    }
    const int middle = 16;
    Save("frame", "FramLeftTopCorner", Keyed(master.copy(0, 0, side, side)));
    Save("frame", "FramRightTopCorner", Keyed(master.copy(w - side, 0, side, side)));
    Save("frame", "FramLeftBottomCorner", Keyed(master.copy(0, h - bottom, side, bottom)));
    Save("frame", "FramRightBottomCorner", Keyed(master.copy(w - side, h - bottom, side, bottom)));
    Save("frame", "FramTopCenter", master.copy(side + 4, 0, middle, side));
    Save("frame", "FramBottomCenter", master.copy(side + 4, h - bottom, middle, bottom));
    Save("frame", "FramLeftCenter", master.copy(0, side + 4, side, middle));
    Save("frame", "FramRightCenter", master.copy(w - side, side + 4, side, middle));
}

// ---------------------------------------------------------------------------------------------
// Product and application pictures

// The mark: a speech bubble with sound waves in it, in a box of the given size at the origin.
void Mark(QPainter& p, qreal size, const QColor& bubble, const QColor& wave)
{
    const qreal u = size / 24.0;
    QPainterPath shape;
    shape.addEllipse(QRectF(2 * u, 2.5 * u, 20 * u, 16.5 * u));
    QPainterPath tail;
    tail.moveTo(6 * u, 15 * u);
    tail.lineTo(4 * u, 22 * u);
    tail.lineTo(11.5 * u, 17.5 * u);
    tail.closeSubpath();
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
        const qreal r = (1.6 + 3.2 * ring) * u;
        p.setPen(Pen(wave, 1.7 * u));
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}

QImage AppIcon(int size)
{
    QImage image = Blank(size, size);
    Painter p(image);
    const qreal radius = size / 5.0;
    const QRectF box(0.5, 0.5, size - 1, size - 1);
    p.setPen(QPen(kBlueDark, 1));
    QLinearGradient fill(0, 0, size, size);
    fill.setColorAt(0, QColor(0x4a, 0x9b, 0xf5));
    fill.setColorAt(1, kBlueDark);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    const qreal inset = size / 10.0;
    p.translate(inset, inset * 1.1);
    Mark(p, size - 2 * inset, Qt::white, kBlue);
    return image;
}

void ProductPictures()
{
    QImage product = Blank(171, 73);
    {
        Painter p(product);
        QLinearGradient fill(0, 0, 171, 73);
        fill.setColorAt(0, QColor(0x4a, 0x9b, 0xf5));
        fill.setColorAt(1, kBlueDark);
        p.setPen(QPen(kBlueDark, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0.5, 0.5, 170, 72), 9, 9);
        // A soft gloss over the upper half.
        QPainterPath gloss;
        gloss.addRoundedRect(QRectF(1.5, 1.5, 168, 34), 8, 8);
        p.fillPath(gloss, Vertical(1, 36, QColor(255, 255, 255, 70), QColor(255, 255, 255, 10)));
        p.save();
        p.translate(10, 11);
        Mark(p, 50, Qt::white, kBlue);
        p.restore();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        font.setBold(true);
        p.setFont(font);
        const QRectF text(68, 6, 100, 61);
        p.setPen(QColor(0, 0, 0, 70));
        p.drawText(text.translated(1, 2), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Rilo"));
        p.setPen(Qt::white);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Rilo"));
    }
    Save("about", "product", product);
    Save("app", "rilo", AppIcon(48));
    Save("app", "rilo16", AppIcon(16));
}

// ---------------------------------------------------------------------------------------------
// Slider

// One thumb glyph in the box; the grip lines run across the axis.
void Thumb(QPainter& p, const QRectF& box, bool pressed, bool horizontal)
{
    p.setPen(QPen(pressed ? QColor(0x2f, 0x66, 0xb0) : QColor(0x5b, 0x87, 0xbf), 1));
    const QColor top = pressed ? QColor(0xcf, 0xe0, 0xf7) : Qt::white;
    const QColor bottom = pressed ? QColor(0x9f, 0xc0, 0xea) : QColor(0xd6, 0xe4, 0xf6);
    if (horizontal)
        p.setBrush(Vertical(box.top(), box.bottom(), top, bottom));
    else
        p.setBrush(Horizontal(box.left(), box.right(), top, bottom));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(QPen(pressed ? QColor(0x3f, 0x6f, 0xb0) : QColor(0x7d, 0x9c, 0xc4), 1));
    const QPointF c = box.center();
    for (int k = -1; k <= 1; ++k) {
        if (horizontal)
            p.drawLine(QPointF(c.x() - 2, c.y() + 2 * k), QPointF(c.x() + 2, c.y() + 2 * k));
        else
            p.drawLine(QPointF(c.x() + 2 * k, c.y() - 2), QPointF(c.x() + 2 * k, c.y() + 2));
    }
}

// A sunken groove with ends of 2 pixels, so that the middle tiles along the axis.
QImage Ruler(bool horizontal)
{
    const int length = 100;
    const int across = 6;
    QImage image = horizontal ? Blank(length, across) : Blank(across, length);
    {
        Painter p(image);
        const QRectF box(0.5, 0.5, image.width() - 1, image.height() - 1);
        const QColor shade(0xb4, 0xc1, 0xd2);
        const QColor light(0xe8, 0xee, 0xf5);
        p.setBrush(horizontal ? QBrush(Vertical(0, across, shade, light)) : QBrush(Horizontal(0, across, shade, light)));
        p.setPen(QPen(QColor(0x86, 0x98, 0xb0), 1));
        p.drawRoundedRect(box, 1.5, 1.5);
    }
    image = Thresholded(image, Qt::transparent);
    // The corners stay clear: the slider may key on the bottom-left pixel.
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
             QPoint(image.width() - 1, image.height() - 1)})
        image.setPixelColor(corner, Qt::transparent);
    return image;
}

QImage Band(bool horizontal)
{
    QImage image = horizontal ? Blank(100, 4) : Blank(4, 100);
    Painter p(image);
    QLinearGradient fill = horizontal ? Vertical(0, 4, QColor(0x8c, 0xc8, 0xff), QColor(0x1f, 0x6c, 0xe0))
                                      : Horizontal(0, 4, QColor(0x8c, 0xc8, 0xff), QColor(0x1f, 0x6c, 0xe0));
    fill.setColorAt(0.45, QColor(0x3d, 0x93, 0xf5));
    p.fillRect(image.rect(), fill);
    return image;
}

void SliderPictures()
{
    const QSize hCell(11, 20);
    Save("slider", "W95_HTB", Strip(hCell, 2, [](QPainter& p, int i) {
        Thumb(p, QRectF(1.5, 1.5, 8, 17), i == 1, true);
    }), hCell);
    const QSize vCell(20, 11);
    Save("slider", "W95_VTB", Strip(vCell, 2, [](QPainter& p, int i) {
        Thumb(p, QRectF(1.5, 1.5, 17, 8), i == 1, false);
    }), vCell);
    Save("slider", "W95_HRL", Ruler(true));
    Save("slider", "W95_VRL", Ruler(false));
    Save("slider", "X05_HPS", Band(true));
    Save("slider", "X05_VPS", Band(false));
}

// ---------------------------------------------------------------------------------------------
// Presence and event icons, drawn on the 24-unit grid

enum class Badge { None, Online, Connected, Away, Busy, Chat, ExtendedAway, Pending, Blocked, Offline };

void Disc(QPainter& p, const QPointF& centre, qreal radius, const QColor& color)
{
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
    p.drawPolyline(QPolygonF({c + QPointF(-2.4, 0.1), c + QPointF(-0.6, 1.9), c + QPointF(2.5, -1.7)}));
}

// The presence mark at the lower right: a coloured disc on a white ring with a white sign.
void PresenceBadge(QPainter& p, Badge badge, const QPointF& c = QPointF(18, 18), qreal r = 5.2)
{
    if (badge == Badge::None)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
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
        p.drawPolyline(QPolygonF({c + QPointF(0, -3), c, c + QPointF(2.2, 1.2)}));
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
        p.fillPath(moon.subtracted(bite), Qt::white);
        break;
    }
    case Badge::Pending: {
        Disc(p, c, r, kBlue);
        QFont font(QStringLiteral("DejaVu Sans"));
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
        p.drawEllipse(c, r - 0.7, r - 0.7);
        break;
    case Badge::None:
        break;
    }
}

enum class Figure { Boy, Girl };

// A person: head and shoulders, filled with the colour, or only outlined (invisible).
void Person(QPainter& p, Figure figure, const QColor& color, bool outlined = false)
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
    if (figure == Figure::Girl) {
        // Long hair around the head, down to the shoulders.
        hair.moveTo(4.3, 13.8);
        hair.cubicTo(3.6, 10, 3.8, 2.2, 10, 2.2);
        hair.cubicTo(16.2, 2.2, 16.4, 10, 15.7, 13.8);
        hair.closeSubpath();
    }
    if (outlined) {
        QPen pen(color, 1.1, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setDashPattern({2.0, 1.6});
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
    p.drawPolyline(QPolygonF({box.topLeft() + QPointF(0.8, 0.8), QPointF(box.center().x(), box.top() + box.height() * 0.58),
        box.topRight() + QPointF(-0.8, 0.8)}));
}

void Information(QPainter& p)
{
    Disc(p, QPointF(12, 12), 10, QColor(0x2f, 0x74, 0xd6));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 6.9), 1.7, 1.7);
    p.drawRoundedRect(QRectF(10.5, 9.6, 3, 8.8), 1, 1);
}

void Bubble(QPainter& p, const QRectF& box, bool tailLeft, const QColor& color)
{
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    QPainterPath tail;
    const qreal x = tailLeft ? box.left() + 4 : box.right() - 4;
    const qreal tip = tailLeft ? box.left() + 1.5 : box.right() - 1.5;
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
    p.drawPolygon(QPolygonF({QPointF(13.5, 2.5), QPointF(13.5, 7.5), QPointF(18.5, 7.5)}));
    p.setPen(QPen(QColor(0xb0, 0xbe, 0xcf), 1));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(7, 10.5 + 2.5 * line), QPointF(14, 10.5 + 2.5 * line));
}

// A green disc with a white arrow pointing down: something arrives.
// A green disc with a white arrow pointing down (something arrives) or up (it is sent).
void Arrival(QPainter& p, bool up = false)
{
    const QPointF c(17.5, 17.5);
    const qreal d = up ? -1 : 1;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 6.2, 6.2);
    Disc(p, c, 5.2, kGreen);
    p.setPen(Pen(Qt::white, 1.6));
    p.drawLine(c + QPointF(0, -2.8 * d), c + QPointF(0, 2.4 * d));
    p.drawPolyline(QPolygonF({c + QPointF(-2.4, 0.2 * d), c + QPointF(0, 2.6 * d), c + QPointF(2.4, 0.2 * d)}));
}

void Chevron(QPainter& p, bool expanded)
{
    p.setPen(Pen(kInk, 2.2));
    if (expanded)
        p.drawPolyline(QPolygonF({QPointF(7, 9.5), QPointF(12, 14.5), QPointF(17, 9.5)}));
    else
        p.drawPolyline(QPolygonF({QPointF(9.5, 7), QPointF(14.5, 12), QPointF(9.5, 17)}));
}

// What a presence index shows: the figure's colour state and its badge.
struct Presence {
    bool online;
    Badge badge;
};

const std::map<int, Presence>& PresenceIcons()
{
    static const std::map<int, Presence> icons = {
        {0, {false, Badge::None}},
        {1, {true, Badge::Online}},
        {2, {true, Badge::Away}},
        {3, {true, Badge::Busy}},
        {4, {true, Badge::Chat}},
        {5, {false, Badge::Pending}},
        {6, {true, Badge::ExtendedAway}},
        {14, {true, Badge::Blocked}},
        {15, {false, Badge::Blocked}},
    };
    return icons;
}

void PresenceIcon(QPainter& p, Figure figure, const Presence& presence)
{
    Person(p, figure, presence.online ? (figure == Figure::Girl ? kGirl : kBoy) : kOffline);
    PresenceBadge(p, presence.badge);
}

// The tray's alert picture: an envelope with the presence's badge.
void Alert(QPainter& p, Badge badge)
{
    Envelope(p, QRectF(1.5, 4.5, 18, 13));
    PresenceBadge(p, badge);
}

void Invisible(QPainter& p, Figure figure)
{
    Person(p, figure, QColor(0x6f, 0x85, 0xa3), true);
    PresenceBadge(p, Badge::Offline);
}

using Icon = std::function<void(QPainter&)>;
using IconTable = std::map<int, Icon>;

// A strip of count cells; cells without an icon stay empty.
void SaveIcons(const QString& area, const QString& name, int size, int count, const IconTable& icons)
{
    const QSize cell(size, size);
    Save(area, name, Strip(cell, count, OnGrid(cell, [&icons](QPainter& p, int i) {
        if (const auto found = icons.find(i); found != icons.end())
            found->second(p);
    })), cell);
}

Icon PresenceOf(Figure figure, int presence)
{
    return [figure, presence](QPainter& p) { PresenceIcon(p, figure, PresenceIcons().at(presence)); };
}

Icon AlertOf(Badge badge)
{
    return [badge](QPainter& p) { Alert(p, badge); };
}

Icon InvisibleOf(Figure figure)
{
    return [figure](QPainter& p) { Invisible(p, figure); };
}

// The main window's 24-pixel list.
void ContactList24()
{
    IconTable icons;
    for (const auto& [index, presence] : PresenceIcons()) {
        icons[index] = PresenceOf(Figure::Boy, index);
        // The girl's pictures: 68 + the index, except the two blocked ones at 78 and 79.
        if (index <= 6)
            icons[68 + index] = PresenceOf(Figure::Girl, index);
    }
    icons[78] = PresenceOf(Figure::Girl, 14);
    icons[79] = PresenceOf(Figure::Girl, 15);
    const Badge alerts[] = {Badge::Offline, Badge::Online, Badge::Away, Badge::Busy, Badge::Chat, Badge::ExtendedAway};
    for (int k = 0; k < 6; ++k)
        icons[8 + k] = AlertOf(alerts[k]);
    icons[16] = InvisibleOf(Figure::Boy);
    icons[18] = [](QPainter& p) { Envelope(p, QRectF(2.5, 5.5, 19, 13)); };
    icons[22] = Information;
    icons[29] = Chat;
    icons[31] = [](QPainter& p) {
        Document(p);
        Arrival(p);
    };
    icons[36] = [](QPainter& p) { Chevron(p, true); };
    icons[37] = [](QPainter& p) { Chevron(p, false); };
    SaveIcons("lists", "ImgLst24b", 24, 80, icons);
}

// The main window's 16-pixel list: the tray icon by presence and the own status button's
// two icon sets (the girl's set at 19 to 24).
void StatusList16()
{
    const Icon connected = [](QPainter& p) {
        Person(p, Figure::Boy, kBoy);
        PresenceBadge(p, Badge::Connected);
    };
    IconTable icons = {
        {0, PresenceOf(Figure::Boy, 0)},
        {1, PresenceOf(Figure::Boy, 1)},
        {2, PresenceOf(Figure::Boy, 2)},
        {3, PresenceOf(Figure::Boy, 3)},
        {4, PresenceOf(Figure::Boy, 1)},
        {5, PresenceOf(Figure::Boy, 0)},
        {6, PresenceOf(Figure::Boy, 6)},
        {7, PresenceOf(Figure::Boy, 3)},
        {8, connected},
        {9, PresenceOf(Figure::Boy, 6)},
        {10, connected},
        {11, AlertOf(Badge::Busy)},
        {12, AlertOf(Badge::Chat)},
        {13, AlertOf(Badge::ExtendedAway)},
        {14, PresenceOf(Figure::Boy, 14)},
        {15, PresenceOf(Figure::Boy, 15)},
        {16, InvisibleOf(Figure::Boy)},
        {17, InvisibleOf(Figure::Boy)},
        {18, PresenceOf(Figure::Boy, 2)},
        {19, PresenceOf(Figure::Girl, 1)},
        {20, PresenceOf(Figure::Girl, 3)},
        {21, PresenceOf(Figure::Girl, 2)},
        {22, PresenceOf(Figure::Girl, 6)},
        {24, InvisibleOf(Figure::Girl)},
    };
    SaveIcons("lists", "imglst16", 16, 25, icons);
}

// Three-state check boxes of the contact tree: 1 unchecked, 2 checked, 3 partly checked.
void CheckStates16()
{
    const auto box = [](QPainter& p, int state) {
        p.setPen(QPen(QColor(0x5b, 0x7f, 0xad), 1.3));
        p.setBrush(Vertical(4, 20, Qt::white, QColor(0xe4, 0xec, 0xf6)));
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        if (state == 2) {
            p.setPen(Pen(kBlueDark, 2.6));
            p.drawPolyline(QPolygonF({QPointF(7.5, 12), QPointF(10.8, 15.5), QPointF(16.5, 8.5)}));
        } else if (state == 3) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(7.5, 7.5, 9, 9), 1.5, 1.5);
        }
    };
    IconTable icons;
    for (int state = 1; state <= 3; ++state)
        icons[state] = [box, state](QPainter& p) { box(p, state); };
    SaveIcons("lists", "ImgListState", 16, 4, icons);
}

// ---------------------------------------------------------------------------------------------
// Service browser categories

void Gear(QPainter& p, const QPointF& c, qreal r, const QColor& color)
{
    QPainterPath gear;
    gear.addEllipse(c, r * 0.72, r * 0.72);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        turn.translate(c.x(), c.y());
        turn.rotate(tooth * 45);
        QPainterPath t;
        t.addRoundedRect(QRectF(-r * 0.2, -r, r * 0.4, r * 0.5), 0.6, 0.6);
        gear = gear.united(turn.map(t));
    }
    QPainterPath hole;
    hole.addEllipse(c, r * 0.3, r * 0.3);
    p.setPen(QPen(color.darker(140), 0.9));
    p.setBrush(Vertical(c.y() - r, c.y() + r, color.lighter(140), color));
    p.drawPath(gear.subtracted(hole));
}

void Magnifier(QPainter& p)
{
    p.setPen(Pen(QColor(0x6b, 0x4a, 0x2a), 3.2));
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
    p.drawPolygon(QPolygonF({top, right, centre, left}));
    p.setBrush(QColor(0x4a, 0x90, 0xe8));
    p.drawPolygon(QPolygonF({left, centre, bottom, leftBottom}));
    p.setBrush(QColor(0x2a, 0x6c, 0xc8));
    p.drawPolygon(QPolygonF({centre, right, rightBottom, bottom}));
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
    const QColor dots[] = {kRed, kAmber, kGreen, kBlue};
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 4; ++k) {
        p.setBrush(dots[k]);
        p.drawEllipse(QPointF(13 + (k % 2) * 4.5, 14 + (k / 2) * 4.5), 2.1, 2.1);
    }
}

// The categories of browsed entities, small (16) and large (32).
void BrowseCategories()
{
    const IconTable icons = {
        {0, [](QPainter& p) { Person(p, Figure::Boy, kBoy); }},
        {1, Conference},
        {2, Rendering},
        {3, Magnifier},
        {4, Cube},
        {5, [](QPainter& p) { Gear(p, QPointF(12, 12), 9.5, QColor(0x7d, 0x8c, 0xa3)); }},
        {6, Newspaper},
        {7, AppWindow},
    };
    SaveIcons("browse", "categories16", 16, 8, icons);
    SaveIcons("browse", "categories32", 32, 8, icons);
}

// ---------------------------------------------------------------------------------------------
// Button faces that carry a label on them: leave, disabled, down, enter

// Flat: no face while the mouse is outside or the button is disabled (a label on a title bar).
enum class Shape { Button, Tab, Flat };

void ButtonFaces(const QString& area, const QString& name, QSize cell, Shape shape = Shape::Button)
{
    Save(area, name, Strip(cell, 4, [cell, shape](QPainter& p, int i) {
        struct Face {
            QColor top, bottom, edge;
        };
        const Face faces[] = {
            {QColor(0xfd, 0xfe, 0xff), QColor(0xd8, 0xe6, 0xf7), QColor(0x7f, 0xa3, 0xd1)},
            {QColor(0xf4, 0xf6, 0xf9), QColor(0xe2, 0xe7, 0xee), QColor(0xbf, 0xc8, 0xd4)},
            {QColor(0xa9, 0xc9, 0xf0), QColor(0xd6, 0xe5, 0xf8), QColor(0x2f, 0x62, 0xa8)},
            {QColor(0xf2, 0xf8, 0xff), QColor(0xa6, 0xca, 0xf6), QColor(0x3a, 0x7c, 0xd0)},
        };
        if (shape == Shape::Flat && i < 2)
            return;
        const Face& face = faces[i];
        const QRectF box(0.5, 0.5, cell.width() - 1, cell.height() - (shape == Shape::Tab ? 0.5 : 1));
        QPainterPath outline;
        outline.addRoundedRect(box, 4, 4);
        if (shape == Shape::Tab) // square lower corners: the tab stands on the page below it
            outline = outline.united([&box] {
                QPainterPath lower;
                lower.addRect(box.adjusted(0, box.height() / 2, 0, 0));
                return lower;
            }());
        p.setPen(QPen(face.edge, 1));
        p.setBrush(Vertical(0, cell.height(), face.top, face.bottom));
        p.drawPath(outline);
        if (i != 2) {
            p.setPen(QPen(QColor(255, 255, 255, 170), 1));
            p.drawLine(QPointF(4, 1.5), QPointF(cell.width() - 4, 1.5));
        }
    }), cell);
}

void LabelledButtons()
{
    ButtonFaces("buttons", "login", QSize(38, 23));
    ButtonFaces("buttons", "logining_cancel", QSize(75, 28));
    ButtonFaces("buttons", "add_roster", QSize(60, 21));
    ButtonFaces("buttons", "web_page_title", QSize(87, 26), Shape::Tab);
}

// ---------------------------------------------------------------------------------------------
// Icon buttons: leave, disabled, down, enter for each icon, drawn on the 24-unit grid

void Handset(QPainter& p, const QColor& color, qreal turn = 0)
{
    p.save();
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
    p.drawPolygon(QPolygonF({QPointF(2.5, 12), QPointF(12, 3.5), QPointF(21.5, 12)}));
    p.setBrush(kBlue);
    p.drawRect(QRectF(10, 14.5, 4, 6));
}

void Refresh(QPainter& p)
{
    p.setPen(Pen(kGreen, 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPolygon(QPolygonF({QPointF(13, 1.5), QPointF(19.5, 5.5), QPointF(13, 9.5)}));
}

void StopSign(QPainter& p)
{
    QPolygonF octagon;
    for (int k = 0; k < 8; ++k) {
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

// The voice-mail sign: two reels joined below.
void VoiceMail(QPainter& p)
{
    p.setPen(Pen(kBlueDark, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7, 12), 4, 4);
    p.drawEllipse(QPointF(17, 12), 4, 4);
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
    p.drawPolyline(QPolygonF({c + QPointF(0, -r * 0.6), c, c + QPointF(r * 0.5, r * 0.3)}));
}

// A small green handset in a white disc at the lower right.
void CallBadge(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(17.5, 17.5), 6.2, 6.2);
    Disc(p, QPointF(17.5, 17.5), 5.4, kGreen);
    p.save();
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

// An icon greyed and faded for the disabled picture.
QImage Greyed(const QImage& icon)
{
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, y);
            const int grey = 150 + qGray(c.rgb()) * 90 / 255;
            out.setPixelColor(x, y, QColor(grey, grey, grey, c.alpha() * 3 / 5));
        }
    }
    return out;
}

// Each icon's four pictures: the icon alone, greyed, on a pressed face, on a lit face.
void IconButtons(const QString& area, const QString& name, QSize cell, const std::vector<Icon>& icons)
{
    const qreal side = std::min(cell.width(), cell.height()) - 4;
    const auto drawIcon = [&](QPainter& p, const Icon& icon, const QPointF& offset) {
        p.save();
        p.translate((cell.width() - side) / 2 + offset.x(), (cell.height() - side) / 2 + offset.y());
        p.scale(side / 24.0, side / 24.0);
        icon(p);
        p.restore();
    };
    Save(area, name, Strip(cell, static_cast<int>(icons.size()) * 4, [&](QPainter& p, int index) {
        const Icon& icon = icons[index / 4];
        const int i = index % 4;
        const QRectF box(0.5, 0.5, cell.width() - 1, cell.height() - 1);
        if (i == 1) {
            QImage plain = Blank(cell.width(), cell.height());
            {
                Painter painter(plain);
                drawIcon(painter, icon, {});
            }
            p.drawImage(0, 0, Greyed(plain));
            return;
        }
        if (i == 2) {
            p.setPen(QPen(QColor(0x3f, 0x72, 0xb5), 1));
            p.setBrush(Vertical(0, cell.height(), QColor(0xa9, 0xc9, 0xf0), QColor(0xd6, 0xe5, 0xf8)));
            p.drawRoundedRect(box, 3, 3);
        } else if (i == 3) {
            p.setPen(QPen(QColor(0x7f, 0xa8, 0xdc), 1));
            p.setBrush(Vertical(0, cell.height(), QColor(0xf4, 0xf9, 0xff), QColor(0xcf, 0xe2, 0xfa)));
            p.drawRoundedRect(box, 3, 3);
        }
        drawIcon(p, icon, i == 2 ? QPointF(0.5, 0.5) : QPointF());
    }), cell);
}

void MainWindowButtons()
{
    Save("main", "ilsSystemButtons",
        CaptionButtons({Caption::Close, Caption::Maximise, Caption::Minimise, Caption::Restore}), kCaptionCell);
    Save("main", "ilsMode", CaptionButtons({Caption::Narrow, Caption::Widen}), kCaptionCell);
    Save("main", "ilsWebPageClose", CaptionButtons({Caption::Close}), kCaptionCell);
    Save("main", "ilsRecentCalledClose", CaptionButtons({Caption::Close}), kCaptionCell);

    const QSize cell(24, 24);
    const Icon back = [](QPainter& p) { Arrow(p, false, kBlue); };
    const Icon forward = [](QPainter& p) { Arrow(p, true, kBlue); };
    IconButtons("main", "ilsMenus", cell, {MenuLines, Conference, HelpMark});
    IconButtons("main", "ilsCallRelator", cell, {[](QPainter& p) { Handset(p, kGreen); }});
    IconButtons("main", "ilsPersonSet", cell, {[](QPainter& p) {
        Clock(p, QPointF(10, 10), 8);
        CallBadge(p);
    }});
    IconButtons("main", "ilsCalledRecord", cell, {[](QPainter& p) {
        Document(p);
        CallBadge(p);
    }});
    IconButtons("main", "ilsRecentCalled", cell, {AddContact});
    IconButtons("main", "ilsWebBack", cell, {back});
    IconButtons("main", "ilsWebButtons1", cell, {forward, Home, Refresh, StopSign});
    IconButtons("main", "ilsWebButtons2", cell, {Message, VoiceMail, AddressBook, HelpMark});
    IconButtons("main", "ilsWebMoves", cell, {[](QPainter& p) {
        p.save();
        p.translate(24, 0);
        p.scale(-1, 1);
        Chevron(p, false);
        p.restore();
    }, [](QPainter& p) { Chevron(p, false); }});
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
    Arrival(p, true);
}

void DownTriangle(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(5, 8), QPointF(19, 8), QPointF(12, 17)}));
}

// The chat window's own strips; its window buttons are those of the main window.
void ChatButtons()
{
    ButtonFaces("chat", "MemuButton", QSize(40, 20), Shape::Flat);
    IconButtons("chat", "buttons", QSize(22, 22), {Smiley, FontSign, SendFile});
    IconButtons("chat", "Arrow", QSize(14, 14), {DownTriangle});
    ButtonFaces("chat", "ButSend", QSize(64, 24));
}

// The phone panel's keypad: digits 0 to 9, then "*" and "#", in their normal and pressed pictures.
void Keypad()
{
    const QString keys = QStringLiteral("0123456789*#");
    const char* letters[] = {"", "", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", "", ""};
    const QSize cell(40, 28);
    for (const bool down : {false, true}) {
        Save("calls", down ? "keys_down" : "keys", Strip(cell, 12, [&](QPainter& p, int i) {
            const QRectF box(1.5, 1.5, cell.width() - 3, cell.height() - 3);
            p.setPen(QPen(down ? kBlueDark : QColor(0x8f, 0xa9, 0xcc), 1));
            p.setBrush(down ? Vertical(0, cell.height(), QColor(0x4a, 0x90, 0xe8), kBlueDark)
                            : Vertical(0, cell.height(), Qt::white, QColor(0xe0, 0xeb, 0xf8)));
            p.drawRoundedRect(box, 5, 5);
            const QColor ink = down ? Qt::white : kInk;
            QFont digit(QStringLiteral("DejaVu Sans"));
            digit.setPixelSize(keys[i] == QLatin1Char('*') ? 20 : 15);
            digit.setBold(true);
            p.setFont(digit);
            p.setPen(ink);
            const bool lettered = letters[i][0] != 0;
            p.drawText(QRectF(0, lettered ? 1 : 2, cell.width(), lettered ? 18 : cell.height() - 3),
                Qt::AlignCenter, QString(keys[i]));
            if (lettered) {
                QFont small(QStringLiteral("DejaVu Sans"));
                small.setPixelSize(7);
                p.setFont(small);
                p.drawText(QRectF(0, 17, cell.width(), 8), Qt::AlignCenter, QString::fromLatin1(letters[i]));
            }
        }), cell);
    }
}

// The call buttons of the voice-chat panel and the phone panel: a coloured face with a white
// sign, four pictures each (leave, disabled, down, enter).
void CallButtons()
{
    struct Button {
        QColor face;
        Icon sign;
    };
    const std::vector<Button> buttons = {
        {kRed, [](QPainter& p) { Handset(p, Qt::white, 135); }},
        {kGreen, [](QPainter& p) { Handset(p, Qt::white); }},
        {QColor(0x4a, 0x86, 0xd0), [](QPainter& p) { Microphone(p, Qt::white, false); }},
        {kAmber, [](QPainter& p) { Microphone(p, Qt::white, true); }},
    };
    const QSize cell(48, 30);
    Save("calls", "ilsButtons", Strip(cell, 16, [&buttons, cell](QPainter& p, int index) {
        const Button& button = buttons[index / 4];
        const int i = index % 4;
        QColor face = button.face;
        if (i == 1)
            face = QColor(0xb8, 0xc0, 0xca);
        else if (i == 2)
            face = face.darker(120);
        else if (i == 3)
            face = face.lighter(115);
        const QRectF box(1.5, 1.5, cell.width() - 3, cell.height() - 3);
        p.setPen(QPen(face.darker(130), 1));
        p.setBrush(Vertical(0, cell.height(), face.lighter(125), face));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        p.save();
        const qreal side = 20;
        p.translate((cell.width() - side) / 2 + (i == 2 ? 0.5 : 0), (cell.height() - side) / 2 + (i == 2 ? 0.5 : 0));
        p.scale(side / 24.0, side / 24.0);
        button.sign(p);
        p.restore();
    }), cell);
    Save("calls", "ilsClose", CaptionButtons({Caption::Close}), kCaptionCell);
}

// ---------------------------------------------------------------------------------------------
// Emoticons, from the emoji font

void SaveEmoticons(const QString& name, int size, int count, const std::map<int, const char*>& emoji)
{
    const QSize cell(size, size);
    Save("emoticons", name, Strip(cell, count, [&emoji, size](QPainter& p, int i) {
        const auto found = emoji.find(i);
        if (found == emoji.end())
            return;
        QFont font(QStringLiteral("Noto Color Emoji"));
        font.setPixelSize(size - 3);
        p.setFont(font);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUtf8(found->second));
    }), cell);
}

void Emoticons()
{
    SaveEmoticons("imgMSNEmoticons", 19, 79,
        {{0, "😊"}, {1, "😆"}, {2, "😎"}, {3, "🤭"}, {4, "🙄"}, {5, "😲"}, {6, "😣"}, {7, "😍"}, {8, "🤨"},
            {9, "🤔"}, {10, "😓"}, {11, "🤢"}, {12, "🥶"}, {13, "😱"}, {14, "❓"}, {15, "😳"}, {16, "😵"},
            {17, "😴"}, {18, "😭"}, {19, "🥲"}, {20, "❗"}, {21, "🥚"}, {22, "😠"}, {23, "🍺"}, {24, "❤️"},
            {25, "💔"}, {26, "💡"}, {27, "🚗"}, {28, "💣"}, {29, "👻"}, {30, "🌹"}, {31, "🥀"}, {32, "😮"},
            {33, "😁"}, {34, "😤"}, {35, "😅"}, {36, "😬"}, {37, "😘"}, {38, "🍙"}, {39, "🎸"}, {40, "👍"},
            {41, "👎"}, {42, "🦇"}, {43, "🙋"}, {44, "🔗"}, {45, "🤐"}, {46, "🌈"}, {47, "🤫"}, {51, "💋"},
            {53, "🐌"}, {54, "🐢"}, {55, "🍽️"}, {56, "😶"}, {57, "🍕"}, {58, "⚽"}, {59, "🚙"}, {60, "✈️"},
            {61, "☂️"}, {62, "🏝️"}, {63, "💻"}, {64, "📱"}, {65, "🏃"}, {66, "⛈️"}, {67, "🤞"}, {68, "🙌"},
            {69, "💰"}, {70, "🐑"}, {71, "🤷"}, {73, "⚡"}, {76, "🚬"}, {78, "🎮"}});
    SaveEmoticons("imgYahooEmoticons", 18, 26,
        {{0, "🤡"}, {5, "😕"}, {6, "🥰"}, {7, "🤐"}, {13, "😈"}, {14, "😢"}, {17, "😇"}, {18, "🤓"}, {19, "🤚"},
            {20, "💤"}, {25, "💀"}});
}

// ---------------------------------------------------------------------------------------------
// Built-in portraits: "Face/01.jpg" to "Face/12.jpg" of the program folder, 100x100; "06.jpg",
// the default portrait, is a plain figure

enum class Hair { Short, Long, Spiky, Bun, Cap, Curly, Ponytail, Beard, Bob, Headphones, Bangs };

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
        for (int k = 0; k <= 6; ++k)
            spikes << QPointF(29 + k * 7, 16 + (k % 2) * 8) << QPointF(32.5 + k * 7, 28);
        spikes << QPointF(72, 40) << QPointF(60, 31) << QPointF(40, 31);
        p.drawPolygon(spikes);
        break;
    }
    case Hair::Cap: {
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
        p.setPen(QPen(QColor(0x2a, 0x2f, 0x38), 1.8));
        p.drawEllipse(QPointF(42, 46), 6.5, 6);
        p.drawEllipse(QPointF(58, 46), 6.5, 6);
        p.drawLine(QPointF(48.5, 46), QPointF(51.5, 46));
    }
}

void Portraits()
{
    const QColor skinLight(0xf6, 0xd5, 0xb8), skinWarm(0xe8, 0xb9, 0x8e), skinDeep(0xb9, 0x80, 0x56);
    const QColor brown(0x5a, 0x3a, 0x22), black(0x25, 0x22, 0x24), blond(0xe0, 0xb4, 0x5a), auburn(0x9a, 0x45, 0x25);
    const std::vector<Portrait> looks = {
        {Hair::Short, brown, skinLight, QColor(0x3b, 0x7d, 0xd8), QColor(0xbf, 0xdc, 0xf7), false},
        {Hair::Long, black, skinLight, QColor(0xe0, 0x5f, 0x9a), QColor(0xfb, 0xd6, 0xc2), false},
        {Hair::Spiky, black, skinWarm, QColor(0x2f, 0xa8, 0x5a), QColor(0xc8, 0xef, 0xd9), true},
        {Hair::Bun, brown, skinLight, QColor(0x86, 0x6c, 0xc8), QColor(0xde, 0xd6, 0xf5), false},
        {Hair::Cap, brown, skinWarm, QColor(0xf0, 0x88, 0x20), QColor(0xfb, 0xe9, 0xa8), false},
        {},
        {Hair::Curly, black, skinDeep, QColor(0x1f, 0x9a, 0x9a), QColor(0xbf, 0xee, 0xec), false},
        {Hair::Ponytail, auburn, skinLight, QColor(0xd6, 0x43, 0x39), QColor(0xf9, 0xcf, 0xd8), false},
        {Hair::Beard, brown, skinWarm, QColor(0x24, 0x3f, 0x78), QColor(0xc9, 0xd9, 0xf2), false},
        {Hair::Bob, black, skinWarm, QColor(0xe8, 0xc2, 0x20), QColor(0xd5, 0xf0, 0xc4), true},
        {Hair::Headphones, black, skinDeep, QColor(0x6b, 0x77, 0x88), QColor(0xe6, 0xd8, 0xf2), false},
        {Hair::Bangs, blond, skinLight, QColor(0x4a, 0x9b, 0xf5), QColor(0xfa, 0xf0, 0xd8), false},
    };
    QDir(gFolder).mkpath(QStringLiteral("Face"));
    for (int i = 0; i < static_cast<int>(looks.size()); ++i) {
        QImage image(100, 100, QImage::Format_RGB32);
        {
            Painter p(image);
            if (i == 5) {
                p.fillRect(image.rect(), Vertical(0, 100, QColor(0xe4, 0xec, 0xf6), QColor(0xc2, 0xd2, 0xe6)));
                p.scale(100 / 24.0, 100 / 24.0);
                p.translate(2, 2.5);
                Person(p, Figure::Boy, QColor(0x8f, 0xa7, 0xc6));
            } else {
                PortraitFace(p, looks[static_cast<size_t>(i)]);
            }
        }
        const QString file = QDir(gFolder).filePath(QStringLiteral("Face/%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')));
        if (!image.save(file, "JPG", 92)) {
            std::fprintf(stderr, "gen_pictures: cannot write %s\n", qPrintable(file));
            ++gFailures;
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_pictures OUTPUT-FOLDER\n");
        return 2;
    }
    gFolder = QString::fromLocal8Bit(argv[1]);
    ToastPictures();
    FramePictures();
    ProductPictures();
    SliderPictures();
    ContactList24();
    StatusList16();
    CheckStates16();
    BrowseCategories();
    LabelledButtons();
    MainWindowButtons();
    CallButtons();
    Keypad();
    ChatButtons();
    Portraits();
    Emoticons();
    return gFailures == 0 ? 0 : 1;
}
