/*
 * Holds the shared drawing helpers: Strip lays out cells on a blank image, OnGrid scales drawings
 * made for a 24 unit grid, and Save writes the result as a PNG. SaveIcons chains the three for a
 * table of icons. The output folder and the failure count are globals, which main sets before the
 * first drawing and reads after the last.
 */
#include "paint_kit.h"

#include <QDir>

#include <cstdio>

namespace rilo::gen_pictures {

QString gFolder;
// Save only counts a failed write and carries on, so one run reports all of them; main turns the
// count into the exit code.
int gFailures = 0;

QImage Blank(int width, int height)
{
    // A new QImage has undefined pixels, so the fill is needed.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Save(const QString& area, const QString& name, QImage image, QSize cell)
{
    QDir folder(gFolder);
    folder.mkpath(area);
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Single pictures have no valid cell size and get no "cell" text.
    if (cell.isValid())
        image.setText(QStringLiteral("cell"), QStringLiteral("%1x%2").arg(cell.width()).arg(cell.height()));
    const QString file = folder.filePath(area + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (!image.save(file)) {
        std::fprintf(stderr, "gen_pictures: cannot write %s\n", qPrintable(file));
        ++gFailures;
    }
}

QImage Strip(QSize cell, int count, const CellDraw& draw)
{
    QImage image = Blank(cell.width() * count, cell.height());
    Painter painter(image);
    for (int i = 0; i < count; ++i) {
        painter.save();
        // Moving before clipping puts the clip in cell coordinates. It keeps a drawing from
        // spilling into its neighbour, and restore undoes both for the next cell.
        painter.translate(i * cell.width(), 0);
        painter.setClipRect(0, 0, cell.width(), cell.height());
        draw(painter, i);
        painter.restore();
    }
    return image;
}

CellDraw OnGrid(QSize cell, const std::function<void(QPainter&, int)>& draw)
{
    return [cell, draw](QPainter& painter, int index) {
        // A 16 pixel cell gives a scale of 2 / 3, which thins the pen lines too.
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

QImage Thresholded(const QImage& piece, const QColor& outside)
{
    QImage out = piece.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, y);
            // Leaves no half-transparent pixels: alpha below 128 becomes the outside colour, the
            // rest turns opaque.
            out.setPixelColor(x, y, c.alpha() < 128 ? outside : QColor(c.red(), c.green(), c.blue()));
        }
    }
    return out;
}

QImage Keyed(const QImage& piece)
{
    return Thresholded(piece, kMagenta);
}

void SaveIcons(const QString& area, const QString& name, int size, int count, const IconTable& icons)
{
    const QSize cell(size, size);
    Save(area, name,
        Strip(cell, count,
            OnGrid(cell,
                [&icons](QPainter& p, int i) {
                    if (const auto found = icons.find(i); found != icons.end())
                        found->second(p);
                })),
        cell);
}

QImage Greyed(const QImage& icon)
{
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, y);
            // Squeezes the brightness into 150 to 240, so black becomes 150 and white 240. Alpha
            // drops to three fifths, 255 to 153.
            const int grey = 150 + qGray(c.rgb()) * 90 / 255;
            out.setPixelColor(x, y, QColor(grey, grey, grey, c.alpha() * 3 / 5));
        }
    }
    return out;
}

} // namespace rilo::gen_pictures
