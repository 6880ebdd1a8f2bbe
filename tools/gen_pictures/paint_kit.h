#pragma once

// Canvas helpers and the colours shared by every picture of the look.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QSize>
#include <QString>

#include <functional>
#include <map>

namespace rilo::gen_pictures {

// The folder the pictures go to, and the number of pictures that could not be written.
extern QString gFolder;
extern int gFailures;

// Palette of the look.
inline const QColor kFrame(0x4f, 0x86, 0xc6);
inline const QColor kTitleTop(0xe6, 0xf0, 0xfd);
inline const QColor kTitleBottom(0xb3, 0xcf, 0xf2);
inline const QColor kTitleLine(0x8f, 0xb2, 0xe0);
inline const QColor kBodyBottom(0xe6, 0xef, 0xfb);
inline const QColor kInk(0x3d, 0x5f, 0x8c);
inline const QColor kInkDisabled(0xa9, 0xb7, 0xc9);
inline const QColor kBlue(0x2f, 0x7b, 0xe0);
inline const QColor kBlueDark(0x1d, 0x56, 0xb5);
inline const QColor kBoy(0x3b, 0x7d, 0xd8);
inline const QColor kGirl(0xe0, 0x5f, 0x9a);
inline const QColor kOffline(0x9a, 0xa4, 0xb0);
inline const QColor kGreen(0x2f, 0xb3, 0x44);
inline const QColor kAmber(0xf0, 0xa0, 0x20);
inline const QColor kRed(0xe0, 0x44, 0x3a);
inline const QColor kPurple(0x86, 0x6c, 0xc8);
inline const QColor kMagenta(255, 0, 255);

QImage Blank(int width, int height);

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

void Save(const QString& area, const QString& name, QImage image, QSize cell = {});

using CellDraw = std::function<void(QPainter&, int index)>;

// count cells side by side; each is drawn in its own clipped box with the origin at its corner.
QImage Strip(QSize cell, int count, const CellDraw& draw);

// A cell drawn on a 24-unit design grid, scaled to the cell.
CellDraw OnGrid(QSize cell, const std::function<void(QPainter&, int)>& draw);

QLinearGradient Vertical(qreal top, qreal bottom, const QColor& from, const QColor& to);

QLinearGradient Horizontal(qreal left, qreal right, const QColor& from, const QColor& to);

QPen Pen(const QColor& color, qreal width);

// Pixels mostly outside a shape take the given colour, the rest become opaque: for windows shaped
// by the key colour and for controls that key on a pixel of the picture.
QImage Thresholded(const QImage& piece, const QColor& outside);

QImage Keyed(const QImage& piece);

using Icon = std::function<void(QPainter&)>;

using IconTable = std::map<int, Icon>;

// A strip of count cells; cells without an icon stay empty.
void SaveIcons(const QString& area, const QString& name, int size, int count, const IconTable& icons);

// An icon greyed and faded for the disabled picture.
QImage Greyed(const QImage& icon);

} // namespace rilo::gen_pictures
