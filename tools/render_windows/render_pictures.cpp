// Sheets of the built-in pictures, one per area (":/pictures/<area>/"): each picture with its
// name and size, strips cut into their cells with the index under each cell, all drawn twice as
// large on a light check pattern so that pixels and transparent parts can be judged.

#include "render_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// Sizes in sheet pixels. Pictures are enlarged by kZoom, while headings, index labels and gaps
// keep their size.
constexpr int kZoom = 2;
constexpr int kSheetWidth = 1200;
constexpr int kMargin = 12;
constexpr int kHeading = 20;
constexpr int kIndexHeight = 14;
constexpr int kGap = 8;

// Holds the decoded picture, so that measuring and each repaint work on it without loading the
// file again.
struct TSheetPicture {
    QString path;
    QImage image;
    QSize cell; // invalid for a single picture
};

// Reads the cell size from the text stored in the image under the key "cell": "24x24" gives 24 by
// 24. An image without that text splits into a single part and returns an invalid size, which
// marks it as a single picture. The width must be above 0, because LayCells divides by it.
QSize CellOf(const QImage& image)
{
    const QStringList parts = image.text(QStringLiteral("cell")).split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    return QSize(parts[0].toInt(), parts[1].toInt());
}

// Paints squares of 6 pixels on white. Every second row starts 6 pixels further right and the
// squares in a row are 12 apart, which gives the checks; intersecting with the box keeps those at
// the edge from spilling out.
void CheckPattern(QPainter& painter, const QRect& box)
{
    painter.fillRect(box, QColor(0xff, 0xff, 0xff));
    for (int y = box.top(); y < box.bottom(); y += 6)
        for (int x = box.left() + ((y - box.top()) / 6 % 2) * 6; x < box.right(); x += 12)
            painter.fillRect(QRect(x, y, 6, 6).intersected(box), QColor(0xee, 0xee, 0xee));
}

// Lay does both the measuring and the drawing: the constructor runs it without a painter to get
// the height, paintEvent runs it with one. A change to the layout made there therefore changes the
// window size as well.
class TPictureSheet : public QWidget {
public:
    explicit TPictureSheet(const QString& area)
    {
        QStringList files;
        for (QDirIterator it(QStringLiteral(":/pictures/") + area, QDir::Files); it.hasNext();)
            files.append(it.next());
        // A directory iterator promises no order; sorting keeps the sheet the same from run to
        // run.
        files.sort();
        for (const QString& file : files) {
            const QImage image(file);
            pictures_.push_back({file, image, CellOf(image)});
        }
        // The height depends on the pictures, so this has to follow the loop that loads them.
        resize(kSheetWidth, Lay(nullptr));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xf7, 0xf8, 0xfa));
        Lay(&painter);
    }

private:
    // Places every picture from the top; draws them when a painter is given. Returns the height used.
    int Lay(QPainter* painter) const
    {
        // The running y is the top of the next free row. One single picture of 32x32 gives 12 + 20
        // for the heading + 64 zoomed + 16 gap + 12 margin = 124.
        int y = kMargin;
        for (const TSheetPicture& picture : pictures_) {
            if (painter) {
                painter->setPen(Qt::black);
                QString heading = QStringLiteral("%1  %2x%3")
                                      .arg(picture.path)
                                      .arg(picture.image.width())
                                      .arg(picture.image.height());
                if (picture.cell.isValid())
                    heading += QStringLiteral("  cells %1x%2").arg(picture.cell.width()).arg(picture.cell.height());
                painter->drawText(QRect(kMargin, y, kSheetWidth - 2 * kMargin, kHeading), Qt::AlignVCenter, heading);
            }
            y += kHeading;
            // Both helpers return the first y below what they placed, and must do so with or
            // without a painter, or the measured height would differ from the drawn one.
            y = picture.cell.isValid() ? LayCells(painter, picture, y) : LaySingle(painter, picture, y);
            y += kGap * 2;
        }
        return y + kMargin;
    }

    static int LaySingle(QPainter* painter, const TSheetPicture& picture, int y)
    {
        // 1176 pixels lie between the margins, so a picture up to 588 wide is doubled and a wider
        // one is drawn at its own size.
        const int zoom = picture.image.width() * kZoom <= kSheetWidth - 2 * kMargin ? kZoom : 1;
        const QRect box(kMargin, y, picture.image.width() * zoom, picture.image.height() * zoom);
        if (painter) {
            CheckPattern(*painter, box);
            painter->drawImage(box, picture.image);
        }
        // QRect::bottom() is the last row inside the box, top + height - 1, hence the 1 to reach
        // the row below it.
        return box.bottom() + 1;
    }

    // Cells run left to right and wrap to a new row when the sheet is full. A cell's place follows
    // from its index alone, so the number under it is the index that code using the strip would
    // pass.
    static int LayCells(QPainter* painter, const TSheetPicture& picture, int y)
    {
        const QSize cell = picture.cell * kZoom;
        // A slot is at least 26 pixels plus the gap, so that the index has room under narrow
        // cells. Cells of 24 are drawn 48 wide, take slots of 56, and 1176 / 56 = 21 fit in a row.
        const int slot = std::max(cell.width(), 26) + kGap;
        // The lower limit of 1 keeps a cell wider than the sheet from giving 0, by which the code
        // below divides.
        const int perRow = std::max(1, (kSheetWidth - 2 * kMargin) / slot);
        // The strip is read as one row of cells from its top edge; a remainder narrower than a
        // cell is left out.
        const int count = picture.image.width() / picture.cell.width();
        for (int i = 0; i < count; ++i) {
            const int x = kMargin + (i % perRow) * slot;
            const int top = y + (i / perRow) * (cell.height() + kIndexHeight + kGap);
            if (!painter)
                continue;
            const QRect box(x, top, cell.width(), cell.height());
            CheckPattern(*painter, box);
            painter->drawImage(box, picture.image,
                QRect(i * picture.cell.width(), 0, picture.cell.width(), picture.cell.height()));
            painter->setPen(QColor(0x55, 0x55, 0x55));
            // The label is as wide as the slot and starts half a gap left of the cell, which
            // centres it under cells that fill their slot: 48 in 56, with 4 to spare on both
            // sides.
            painter->drawText(QRect(x - kGap / 2, top + cell.height(), slot, kIndexHeight), Qt::AlignCenter,
                QString::number(i));
        }
        // Rounds up, so a partly filled last row counts: 50 cells at 21 per row give 70 / 21 = 3
        // rows, and with 48 + 14 + 8 = 70 pixels per row a height of 210.
        const int rows = (count + perRow - 1) / perRow;
        return y + rows * (cell.height() + kIndexHeight + kGap);
    }

    std::vector<TSheetPicture> pictures_;
};

// The pictures of a shaped window put together, with the key colour cut away, so that seams show.
class TAssembly : public QWidget {
public:
    struct TPiece {
        QString picture;
        QRect place; // stretched to it
        QRect source = {}; // the whole picture when empty
    };

    // The pieces are painted in the order given, so a background must come before what lies on top
    // of it.
    TAssembly(QSize size, std::vector<TPiece> pieces)
        : pieces_(std::move(pieces))
    {
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        CheckPattern(painter, rect());
        for (const TPiece& piece : pieces_) {
            // The conversion gives every picture 32 bits per pixel with alpha. Without it, a
            // format with no alpha could not hold the transparent pixels, and in a picture with a
            // palette setPixel would take an index instead of a colour.
            QImage image = QImage(QStringLiteral(":/pictures/") + piece.picture).convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) == qRgb(255, 0, 255))
                        image.setPixel(x, y, qRgba(0, 0, 0, 0));
            painter.drawImage(piece.place, image, piece.source.isNull() ? image.rect() : piece.source);
        }
    }

private:
    std::vector<TPiece> pieces_;
};

} // namespace

RILO_RENDER("pictures")
{
    // The areas are the folders themselves, so a new folder of pictures gets its own sheet, named
    // after it, with no change here.
    for (const QString& area : QDir(QStringLiteral(":/pictures")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        TPictureSheet sheet(area);
        shots.Shot(area, sheet);
    }

    // The toast as its window lays the pictures out.
    TAssembly toast(QSize(195, 125),
        {{QStringLiteral("riser/back.png"), {0, 0, 195, 118}}, {QStringLiteral("riser/top_center.png"), {23, 3, 145, 22}},
            {QStringLiteral("riser/corner_lt.png"), {0, 0, 7, 7}}, {QStringLiteral("riser/corner_rt.png"), {188, 0, 7, 7}},
            {QStringLiteral("riser/bottom_center.png"), {7, 118, 181, 7}},
            {QStringLiteral("riser/corner_lb.png"), {0, 118, 7, 7}}, {QStringLiteral("riser/corner_rb.png"), {188, 118, 7, 7}},
            {QStringLiteral("lists/ImgLst24b.png"), {5, 6, 16, 16}, {22 * 24, 0, 24, 24}},
            {QStringLiteral("riser/close_buttons.png"), {168, 6, 17, 15}, {0, 0, 17, 15}}});
    // In this layout the background covers 118 rows and the bottom pieces the remaining 7 of 125.
    // The icon is cell 22 of a strip of 24-pixel cells, read from x 22 * 24 = 528 and shrunk to
    // 16x16.
    shots.Shot(QStringLiteral("riser-assembled"), toast);

    // A self-framed window of 240x160.
    const int w = 240, h = 160;
    // The top corners are 5 high and the bottom ones 7, so the sides are h - 12 = 148 high: they
    // run from y 5 to 153, where the bottom row starts. The centre pieces are stretched to the 230
    // pixels between the corners.
    TAssembly frame(QSize(w, h),
        {{QStringLiteral("frame/FramLeftTopCorner.png"), {0, 0, 5, 5}},
            {QStringLiteral("frame/FramTopCenter.png"), {5, 0, w - 10, 5}},
            {QStringLiteral("frame/FramRightTopCorner.png"), {w - 5, 0, 5, 5}},
            {QStringLiteral("frame/FramLeftCenter.png"), {0, 5, 5, h - 12}},
            {QStringLiteral("frame/FramRightCenter.png"), {w - 5, 5, 5, h - 12}},
            {QStringLiteral("frame/FramLeftBottomCorner.png"), {0, h - 7, 5, 7}},
            {QStringLiteral("frame/FramBottomCenter.png"), {5, h - 7, w - 10, 7}},
            {QStringLiteral("frame/FramRightBottomCorner.png"), {w - 5, h - 7, 5, 7}}});
    shots.Shot(QStringLiteral("frame-assembled"), frame);
}
