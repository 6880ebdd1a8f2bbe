/*
 * Paints the pictures of the toast, the window frame, the product logo and the sliders in memory
 * and hands each one to Save under a group and a name. The toast and the frame are each painted
 * once as a whole and then cut with copy, so neighbouring pieces share the same gradients and
 * lines. The cut positions therefore depend on the sizes and offsets used while painting, and the
 * two must be changed together. Logo and icons reuse Mark from the shared signs, while slider
 * parts are drawn directly, in a horizontal and a vertical form.
 */
#include "pictures.h"
#include "signs.h"

#include <QFont>
#include <QPainterPath>

namespace rilo::gen_pictures {

namespace {

// The whole 195x125 toast; its pictures are cut from it so that they join without seams.
QImage ToastMaster()
{
    QImage image = Blank(195, 125);
    Painter p(image);
    QPainterPath shape;
    // The half-pixel inset puts a pen of width 1 on pixel centres: the outline from 0.5 to 194.5
    // fills columns 0 and 194 exactly instead of blurring over two.
    shape.addRoundedRect(QRectF(0.5, 0.5, 194, 124), 6, 6);
    // The body gradient starts at row 28 because the rows above are painted over: the title takes
    // rows 0 to 26 and its line, at y 27.5, takes row 27.
    p.fillPath(shape, Vertical(28, 125, Qt::white, kBodyBottom));
    p.save();
    // The clip limits the title to its rows while the fill still follows the rounded path, so the
    // upper corners stay round. Without the restore below, the frame would be clipped too.
    p.setClipRect(0, 0, 195, 27);
    p.fillPath(shape, Vertical(0, 27, kTitleTop, kTitleBottom));
    p.restore();
    p.setPen(QPen(kTitleLine, 1));
    p.drawLine(QPointF(1, 27.5), QPointF(194, 27.5));
    p.setPen(QPen(QColor(255, 255, 255, 160), 1));
    p.drawLine(QPointF(6, 1.5), QPointF(189, 1.5));
    // The frame comes last so that it covers the edges of the fills and the ends of the title
    // line.
    p.setPen(QPen(kFrame, 1));
    p.drawPath(shape);
    return image;
}

} // namespace

void ToastPictures()
{
    // The pieces meet exactly: the back takes rows 0 to 117 and the bottom row starts at 118, with
    // 118 + 7 = 125. Across the bottom, 7 + 181 + 7 = 195. The top centre lies wholly inside the
    // outline and is saved without Keyed.
    const QImage master = ToastMaster();
    Save("riser", "back", Keyed(master.copy(0, 0, 195, 118)));
    Save("riser", "top_center", master.copy(23, 3, 145, 22));
    Save("riser", "corner_lt", Keyed(master.copy(0, 0, 7, 7)));
    Save("riser", "corner_rt", Keyed(master.copy(188, 0, 7, 7)));
    Save("riser", "corner_rb", Keyed(master.copy(188, 118, 7, 7)));
    Save("riser", "corner_lb", Keyed(master.copy(0, 118, 7, 7)));
    Save("riser", "bottom_center", Keyed(master.copy(7, 118, 181, 7)));

    Save("riser", "close_buttons", CaptionButtons({ Caption::Close }), kCaptionCell);
}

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
        // This inner line falls on the innermost pixels of the border pieces. With these sizes it
        // runs from 4.5 to 35.5 across and from 4.5 to 33.5 down, so it fills columns 4 and 35 and
        // rows 4 and 33, which the cuts below still include.
        p.drawRect(QRectF(side - 0.5, side - 0.5, w - 2 * side + 1, h - side - bottom + 1));
    }
    // The centre pieces start 4 pixels past the corner piece, at 9, and run to 24, clear of the
    // rounding with radius 5.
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

namespace {

QImage AppIcon(int size)
{
    QImage image = Blank(size, size);
    Painter p(image);
    // Radius and inset grow with the icon: size 48 gives a radius of 9.6 and a mark of 38.4, size
    // 16 gives 3.2 and 12.8.
    const qreal radius = size / 5.0;
    const QRectF box(0.5, 0.5, size - 1, size - 1);
    p.setPen(QPen(kBlueDark, 1));
    QLinearGradient fill(0, 0, size, size);
    fill.setColorAt(0, QColor(0x4a, 0x9b, 0xf5));
    fill.setColorAt(1, kBlueDark);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    const qreal inset = size / 10.0;
    // Mark draws at the origin, so the painter is moved first; the factor 1.1 sets the mark
    // slightly below the middle.
    p.translate(inset, inset * 1.1);
    Mark(p, size - 2 * inset, Qt::white, kBlue);
    return image;
}

} // namespace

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
        // The move for the mark is undone before the text, whose rectangle is given in coordinates
        // of the whole picture.
        p.save();
        p.translate(10, 11);
        Mark(p, 50, Qt::white, kBlue);
        p.restore();
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels keeps the lettering the same whatever the screen resolution setting is.
        font.setPixelSize(36);
        font.setBold(true);
        p.setFont(font);
        const QRectF text(68, 6, 100, 61);
        // The translucent dark copy, 1 pixel right and 2 down, is drawn first so that the white
        // text lies over its own shadow.
        p.setPen(QColor(0, 0, 0, 70));
        p.drawText(text.translated(1, 2), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Rilo"));
        p.setPen(Qt::white);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Rilo"));
    }
    Save("about", "product", product);
    Save("app", "rilo", AppIcon(48));
    Save("app", "rilo16", AppIcon(16));
}

namespace {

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
    // The three lines lie 2 pixels apart around the centre. The horizontal thumb's box has its
    // centre at (5.5, 10), which gives lines at y 8, 10 and 12 from x 3.5 to 7.5.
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
        p.setBrush(horizontal ? QBrush(Vertical(0, across, shade, light))
                              : QBrush(Horizontal(0, across, shade, light)));
        p.setPen(QPen(QColor(0x86, 0x98, 0xb0), 1));
        p.drawRoundedRect(box, 1.5, 1.5);
    }
    image = Thresholded(image, Qt::transparent);
    // The corners stay clear: the slider may key on the bottom-left pixel.
    for (const QPoint corner : { QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
             QPoint(image.width() - 1, image.height() - 1) })
        image.setPixelColor(corner, Qt::transparent);
    return image;
}

QImage Band(bool horizontal)
{
    QImage image = horizontal ? Blank(100, 4) : Blank(4, 100);
    Painter p(image);
    QLinearGradient fill = horizontal ? Vertical(0, 4, QColor(0x8c, 0xc8, 0xff), QColor(0x1f, 0x6c, 0xe0))
                                      : Horizontal(0, 4, QColor(0x8c, 0xc8, 0xff), QColor(0x1f, 0x6c, 0xe0));
    // The extra stop adds a middle blue just before half of the 4 pixels, so the band turns dark
    // faster at first than a plain blend of the two ends.
    fill.setColorAt(0.45, QColor(0x3d, 0x93, 0xf5));
    p.fillRect(image.rect(), fill);
    return image;
}

} // namespace

void SliderPictures()
{
    // In each strip, picture 0 is the normal thumb and picture 1 the pressed one. The box from 1.5
    // to 9.5 in a cell 11 wide puts the outline on columns 1 and 9, leaving one clear column on
    // each side; the vertical cell swaps the two measures.
    const QSize hCell(11, 20);
    Save("slider", "W95_HTB",
        Strip(hCell, 2, [](QPainter& p, int i) { Thumb(p, QRectF(1.5, 1.5, 8, 17), i == 1, true); }), hCell);
    const QSize vCell(20, 11);
    Save("slider", "W95_VTB",
        Strip(vCell, 2, [](QPainter& p, int i) { Thumb(p, QRectF(1.5, 1.5, 17, 8), i == 1, false); }), vCell);
    Save("slider", "W95_HRL", Ruler(true));
    Save("slider", "W95_VRL", Ruler(false));
    Save("slider", "X05_HPS", Band(true));
    Save("slider", "X05_VPS", Band(false));
}

} // namespace rilo::gen_pictures
