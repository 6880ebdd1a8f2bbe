/*
 * Paints the button strips of the window, chat and call pictures and hands each image to Save with
 * its cell size. Most strips hold four states per item: index / 4 picks the glyph, icon or button,
 * and index % 4 the state, where 0 is normal, 1 disabled, 2 pressed and 3 the lighter highlight.
 * Strip calls the drawing lambda once per cell with the origin already moved to that cell, so the
 * code here works in cell coordinates. The order of the entries in a list therefore fixes their
 * place in the picture.
 */
#include "pictures.h"
#include "signs.h"

#include <QFont>
#include <QPainterPath>

#include <algorithm>

namespace rilo::gen_pictures {

namespace {

// Draws one glyph around the centre c in the given ink. It paints no background, so the caller
// must have drawn the box first.
void CaptionGlyph(QPainter& p, Caption glyph, const QPointF& c, const QColor& ink)
{
    // The brush may still hold the gradient of the button's box; without this reset the Maximise
    // rectangle would be filled with it.
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(ink, 1.5));
    switch (glyph) {
    case Caption::Close:
        Cross(p, c, 3, ink);
        break;
    case Caption::Maximise:
        p.drawRect(QRectF(c.x() - 3.5, c.y() - 3, 7, 6));
        // A second line half a pixel below the top edge thickens it into a title bar.
        p.drawLine(QPointF(c.x() - 3.5, c.y() - 2.5), QPointF(c.x() + 3.5, c.y() - 2.5));
        break;
    case Caption::Minimise:
        p.drawLine(QPointF(c.x() - 3.5, c.y() + 2.5), QPointF(c.x() + 3.5, c.y() + 2.5));
        break;
    case Caption::Restore:
        p.setPen(Pen(ink, 1.2));
        p.drawRect(QRectF(c.x() - 1.5, c.y() - 4, 5.5, 4.5));
        // The front rectangle is filled to hide the corner of the rear one behind it. White ink
        // means the glyph stands on a coloured box, so the fill is then a strong blue, otherwise a
        // pale one.
        p.setBrush(ink == Qt::white ? QColor(0x3a, 0x7c, 0xd0) : QColor(0xe6, 0xf0, 0xfd));
        p.drawRect(QRectF(c.x() - 4, c.y() - 1.5, 5.5, 4.5));
        break;
    case Caption::Narrow:
    case Caption::Widen: {
        // The sign of d turns both chevrons round. With Narrow, d is -1 and the left chevron has
        // its tip at c.x - 3.5 and its open ends at c.x - 0.5, so it points left; Widen mirrors
        // this.
        const qreal d = glyph == Caption::Narrow ? -1 : 1;
        for (const qreal shift : { -2.0, 2.0 })
            p.drawPolyline(QPolygonF({ QPointF(c.x() + shift - 1.5 * d, c.y() - 3),
                QPointF(c.x() + shift + 1.5 * d, c.y()), QPointF(c.x() + shift - 1.5 * d, c.y() + 3) }));
        break;
    }
    }
}

} // namespace

// Makes four cells per glyph. With four glyphs the strip has 16 cells, and index 9 is the third
// glyph (9 / 4 = 2) in its disabled state (9 % 4 = 1).
QImage CaptionButtons(const std::vector<Caption>& glyphs)
{
    return Strip(kCaptionCell, static_cast<int>(glyphs.size()) * 4, [&glyphs](QPainter& p, int index) {
        const Caption glyph = glyphs[index / 4];
        const int i = index % 4;
        // The half-pixel edges let the one-pixel outline cover whole pixels. The box runs from 1.5
        // to 15.5 across and 1.5 to 13.5 down, which puts the glyph's centre at (8.5, 7.5).
        const QRectF box(1.5, 1.5, 14, 12);
        QPointF centre = box.center();
        QColor ink = i == 1 ? kInkDisabled : kInk;
        // Only the pressed and highlighted states get a box; in the other two the glyph stands on
        // a transparent cell.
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
            // The pressed glyph moves half a pixel right and down, so that it seems to sink with
            // the button.
            if (down)
                centre += QPointF(0.5, 0.5);
        }
        CaptionGlyph(p, glyph, centre, ink);
    });
}

// Saves a strip of four empty button faces, one for each state. Shape changes the outline, or for
// Flat leaves out the resting faces.
void ButtonFaces(const QString& area, const QString& name, QSize cell, Shape shape)
{
    Save(area, name,
        Strip(cell, 4,
            [cell, shape](QPainter& p, int i) {
                struct Face {
                    QColor top, bottom, edge;
                };
                // Indexed by the state, so the order of the rows matters. The pressed face runs
                // from dark to light, the reverse of the others, which makes it look sunken.
                const Face faces[] = {
                    { QColor(0xfd, 0xfe, 0xff), QColor(0xd8, 0xe6, 0xf7), QColor(0x7f, 0xa3, 0xd1) },
                    { QColor(0xf4, 0xf6, 0xf9), QColor(0xe2, 0xe7, 0xee), QColor(0xbf, 0xc8, 0xd4) },
                    { QColor(0xa9, 0xc9, 0xf0), QColor(0xd6, 0xe5, 0xf8), QColor(0x2f, 0x62, 0xa8) },
                    { QColor(0xf2, 0xf8, 0xff), QColor(0xa6, 0xca, 0xf6), QColor(0x3a, 0x7c, 0xd0) },
                };
                // A flat button shows nothing until it is highlighted or pressed; returning here
                // leaves the cell transparent.
                if (shape == Shape::Flat && i < 2)
                    return;
                const Face& face = faces[i];
                // A tab's box reaches the very bottom of the cell: at a height of 26 it runs from
                // 0.5 to 26, while other shapes stop at 25.5 and keep their whole lower edge
                // inside.
                const QRectF box(0.5, 0.5, cell.width() - 1, cell.height() - (shape == Shape::Tab ? 0.5 : 1));
                QPainterPath outline;
                outline.addRoundedRect(box, 4, 4);
                if (shape == Shape::Tab) // square lower corners: the tab stands on the page below it
                    outline = outline.united([&box] {
                        QPainterPath lower;
                        // A plain rectangle over the lower half of the box. Joined with the
                        // rounded outline it fills the two lower corners and leaves the upper ones
                        // round.
                        lower.addRect(box.adjusted(0, box.height() / 2, 0, 0));
                        return lower;
                    }());
                p.setPen(QPen(face.edge, 1));
                p.setBrush(Vertical(0, cell.height(), face.top, face.bottom));
                p.drawPath(outline);
                // A translucent white line under the top edge gives the face its shine. It keeps 4
                // pixels from each side because the corners have that radius, and the pressed face
                // goes without it.
                if (i != 2) {
                    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
                    p.drawLine(QPointF(4, 1.5), QPointF(cell.width() - 4, 1.5));
                }
            }),
        cell);
}

// ButtonFaces writes no text, so these pictures hold the bare faces only.
void LabelledButtons()
{
    ButtonFaces("buttons", "login", QSize(38, 23));
    ButtonFaces("buttons", "logining_cancel", QSize(75, 28));
    ButtonFaces("buttons", "add_roster", QSize(60, 21));
    ButtonFaces("buttons", "web_page_title", QSize(87, 26), Shape::Tab);
    ButtonFaces("buttons", "voice_mail_action", QSize(48, 16));
}

// Saves four cells for each icon. Icons are drawn in a 24 by 24 grid whatever the cell size, and
// drawIcon scales and centres them.
void IconButtons(const QString& area, const QString& name, QSize cell, const std::vector<Icon>& icons)
{
    // The shorter side less a margin of 2 pixels at each end: a 24 pixel cell gives 20 and a scale
    // of 20 / 24, a 14 pixel cell gives 10. A cell of 4 pixels or less would leave no room for the
    // icon.
    const qreal side = std::min(cell.width(), cell.height()) - 4;
    const auto drawIcon = [&](QPainter& p, const Icon& icon, const QPointF& offset) {
        p.save();
        // Moving before scaling keeps the offset in real pixels; after the scale it would shrink
        // with the icon.
        p.translate((cell.width() - side) / 2 + offset.x(), (cell.height() - side) / 2 + offset.y());
        p.scale(side / 24.0, side / 24.0);
        icon(p);
        p.restore();
    };
    Save(area, name,
        Strip(cell, static_cast<int>(icons.size()) * 4,
            [&](QPainter& p, int index) {
                const Icon& icon = icons[index / 4];
                const int i = index % 4;
                const QRectF box(0.5, 0.5, cell.width() - 1, cell.height() - 1);
                if (i == 1) {
                    // The disabled icon is first drawn alone on a blank image, because Greyed
                    // works on finished pixels and not on drawing calls.
                    QImage plain = Blank(cell.width(), cell.height());
                    {
                        // The inner block ends this painter before Greyed reads the image.
                        Painter painter(plain);
                        drawIcon(painter, icon, {});
                    }
                    p.drawImage(0, 0, Greyed(plain));
                    return;
                }
                // Both boxes use a vertical gradient, dark to light when pressed and light to dark
                // when highlighted. The normal state has no box.
                if (i == 2) {
                    p.setPen(QPen(QColor(0x3f, 0x72, 0xb5), 1));
                    p.setBrush(
                        Vertical(0, cell.height(), QColor(0xa9, 0xc9, 0xf0), QColor(0xd6, 0xe5, 0xf8)));
                    p.drawRoundedRect(box, 3, 3);
                } else if (i == 3) {
                    p.setPen(QPen(QColor(0x7f, 0xa8, 0xdc), 1));
                    p.setBrush(
                        Vertical(0, cell.height(), QColor(0xf4, 0xf9, 0xff), QColor(0xcf, 0xe2, 0xfa)));
                    p.drawRoundedRect(box, 3, 3);
                }
                drawIcon(p, icon, i == 2 ? QPointF(0.5, 0.5) : QPointF());
            }),
        cell);
}

// Each list's order is its cell order: in ilsMenus the help mark comes third and so takes cells 8
// to 11.
void MainWindowButtons()
{
    Save("main", "ilsSystemButtons",
        CaptionButtons({ Caption::Close, Caption::Maximise, Caption::Minimise, Caption::Restore }),
        kCaptionCell);
    Save("main", "ilsMode", CaptionButtons({ Caption::Narrow, Caption::Widen }), kCaptionCell);
    Save("main", "ilsWebPageClose", CaptionButtons({ Caption::Close }), kCaptionCell);
    Save("main", "ilsRecentCalledClose", CaptionButtons({ Caption::Close }), kCaptionCell);

    const QSize cell(24, 24);
    const Icon back = [](QPainter& p) { Arrow(p, false, kBlue); };
    const Icon forward = [](QPainter& p) { Arrow(p, true, kBlue); };
    IconButtons("main", "ilsMenus", cell, { MenuLines, Conference, HelpMark });
    IconButtons("main", "ilsCallRelator", cell, { [](QPainter& p) { Handset(p, kGreen); } });
    IconButtons("main", "ilsPersonSet", cell, { [](QPainter& p) {
        Clock(p, QPointF(10, 10), 8);
        CallBadge(p);
    } });
    IconButtons("main", "ilsCalledRecord", cell, { [](QPainter& p) {
        Document(p);
        CallBadge(p);
    } });
    IconButtons("main", "ilsRecentCalled", cell, { AddContact });
    IconButtons("main", "ilsWebBack", cell, { back });
    IconButtons("main", "ilsWebButtons1", cell, { forward, Home, Refresh, StopSign });
    IconButtons("main", "ilsWebButtons2", cell, { Message, VoiceMail, AddressBook, HelpMark });
    IconButtons("main", "ilsWebMoves", cell,
        { [](QPainter& p) {
             // Mirrors the chevron within the 24 unit grid: x becomes 24 - x, so a point at 5
             // lands at 19. Both icons thus come from the same drawing and match exactly.
             p.save();
             p.translate(24, 0);
             p.scale(-1, 1);
             Chevron(p, false);
             p.restore();
         },
            [](QPainter& p) { Chevron(p, false); } });
}

void ChatButtons()
{
    ButtonFaces("chat", "MemuButton", QSize(40, 20), Shape::Flat);
    IconButtons("chat", "buttons", QSize(22, 22), { Smiley, FontSign, SendFile });
    IconButtons("chat", "Arrow", QSize(14, 14), { DownTriangle });
    ButtonFaces("chat", "ButSend", QSize(64, 24));
    // The check mark of the window's menus, drawn over the checked item's box.
    QImage check = Blank(11, 11);
    {
        // The block closes the painter before the image is handed to Save.
        Painter p(check);
        p.setPen(Pen(kBlueDark, 1.8));
        p.drawPolyline(QPolygonF({ QPointF(2, 5.5), QPointF(4.5, 8), QPointF(9, 2.5) }));
    }
    // This is a single picture and not a strip, so no cell size is passed.
    Save("chat", "check", check);
}

// Unlike the other buttons, the keys have one strip for each state, "keys" and "keys_down", with
// twelve cells each.
void Keypad()
{
    // The position in this string is the cell index, so digit n is in cell n, the star in 10 and
    // the hash in 11.
    const QString keys = QStringLiteral("0123456789*#");
    // Runs parallel to keys and needs an entry for each of them; an empty string marks a key
    // without letters.
    const char* letters[] = { "", "", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", "", "" };
    const QSize cell(40, 28);
    for (const bool down : { false, true }) {
        Save("calls", down ? "keys_down" : "keys",
            Strip(cell, 12,
                [&](QPainter& p, int i) {
                    const QRectF box(1.5, 1.5, cell.width() - 3, cell.height() - 3);
                    p.setPen(QPen(down ? kBlueDark : QColor(0x8f, 0xa9, 0xcc), 1));
                    p.setBrush(down ? Vertical(0, cell.height(), QColor(0x4a, 0x90, 0xe8), kBlueDark)
                                    : Vertical(0, cell.height(), Qt::white, QColor(0xe0, 0xeb, 0xf8)));
                    p.drawRoundedRect(box, 5, 5);
                    const QColor ink = down ? Qt::white : kInk;
                    QFont digit(QStringLiteral("DejaVu Sans"));
                    // The star is small in the font and gets a larger size to match the digits.
                    digit.setPixelSize(keys[i] == QLatin1Char('*') ? 20 : 15);
                    digit.setBold(true);
                    p.setFont(digit);
                    p.setPen(ink);
                    const bool lettered = letters[i][0] != 0;
                    // A key with letters centres its digit in the upper part, around y = 10, and
                    // leaves 17 to 25 for the letters. Without letters the digit is centred around
                    // 14.5, near the middle of the 28 pixel cell.
                    p.drawText(QRectF(0, lettered ? 1 : 2, cell.width(), lettered ? 18 : cell.height() - 3),
                        Qt::AlignCenter, QString(keys[i]));
                    if (lettered) {
                        QFont small(QStringLiteral("DejaVu Sans"));
                        small.setPixelSize(7);
                        p.setFont(small);
                        p.drawText(
                            QRectF(0, 17, cell.width(), 8), Qt::AlignCenter, QString::fromLatin1(letters[i]));
                    }
                }),
            cell);
    }
}

// Saves the round-ended call buttons, each a coloured face with a white sign, and the close button
// of the same area.
void CallButtons()
{
    struct Button {
        QColor face;
        Icon sign;
    };
    const std::vector<Button> buttons = {
        { kRed, [](QPainter& p) { Handset(p, Qt::white, 135); } },
        { kGreen, [](QPainter& p) { Handset(p, Qt::white); } },
        { QColor(0x4a, 0x86, 0xd0), [](QPainter& p) { Microphone(p, Qt::white, false); } },
        { kAmber, [](QPainter& p) { Microphone(p, Qt::white, true); } },
    };
    const QSize cell(48, 30);
    // The 16 is four buttons times four states and must grow with the list above.
    Save("calls", "ilsButtons",
        Strip(cell, 16,
            [&buttons, cell](QPainter& p, int index) {
                const Button& button = buttons[index / 4];
                const int i = index % 4;
                // All states come from the one base colour, and so do the edge and the gradient
                // below. Only the disabled state drops it for a fixed grey; the sign stays the
                // same throughout.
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
                // A radius of half the height, 27 / 2 = 13.5, turns both ends into half circles.
                p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
                p.save();
                const qreal side = 20;
                // Centres the 20 pixel sign at (14, 5), half a pixel further when pressed; the
                // scale has to come after this, since these are real pixels.
                p.translate((cell.width() - side) / 2 + (i == 2 ? 0.5 : 0),
                    (cell.height() - side) / 2 + (i == 2 ? 0.5 : 0));
                p.scale(side / 24.0, side / 24.0);
                button.sign(p);
                p.restore();
            }),
        cell);
    Save("calls", "ilsClose", CaptionButtons({ Caption::Close }), kCaptionCell);
}

} // namespace rilo::gen_pictures
