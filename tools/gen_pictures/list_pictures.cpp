/*
 * Builds the icon strips of the contact, status, check-box and category lists, and the two
 * emoticon strips. Each list fills a table from cell index to drawing function, which SaveIcons
 * runs when it paints the strip. An index without an entry leaves a transparent cell, so the later
 * pictures keep their numbers. The drawings use a 24 by 24 grid that SaveIcons scales to the cell,
 * while the emoticons are text drawn in real pixels.
 */
#include "pictures.h"
#include "signs.h"

#include <QFont>

namespace rilo::gen_pictures {

namespace {

// The arguments are captured by value because the icon runs later, when the strip is painted. The
// presence is looked up only then, so a number that PresenceIcons lacks fails during drawing and
// not here.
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

} // namespace

// Saves 80 cells, so the highest usable index is 79. The fixed entries are set after the loop and
// replace whatever it put at the same index.
void ContactList24()
{
    IconTable icons;
    for (const auto& [index, presence] : PresenceIcons()) {
        icons[index] = PresenceOf(Figure::Boy, index);
        // The girl's pictures: 68 + the index, except the two blocked ones at 78 and 79.
        if (index <= 6)
            icons[68 + index] = PresenceOf(Figure::Girl, index);
    }
    // The offset of 68 cannot serve here: 68 + 14 = 82 would lie past the last cell.
    icons[78] = PresenceOf(Figure::Girl, 14);
    icons[79] = PresenceOf(Figure::Girl, 15);
    const Badge alerts[]
        = { Badge::Offline, Badge::Online, Badge::Away, Badge::Busy, Badge::Chat, Badge::ExtendedAway };
    // Puts the alerts in cells 8 to 13 in the order of the array; Busy, at k = 3, lands in 11.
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

// This strip has its own numbering, apart from that of the 24 pixel list. Several indexes share a
// picture, such as 1 and 4, and 23 has none and stays transparent.
void StatusList16()
{
    const Icon connected = [](QPainter& p) {
        Person(p, Figure::Boy, kBoy);
        PresenceBadge(p, Badge::Connected);
    };
    IconTable icons = {
        { 0, PresenceOf(Figure::Boy, 0) },
        { 1, PresenceOf(Figure::Boy, 1) },
        { 2, PresenceOf(Figure::Boy, 2) },
        { 3, PresenceOf(Figure::Boy, 3) },
        { 4, PresenceOf(Figure::Boy, 1) },
        { 5, PresenceOf(Figure::Boy, 0) },
        { 6, PresenceOf(Figure::Boy, 6) },
        { 7, PresenceOf(Figure::Boy, 3) },
        { 8, connected },
        { 9, PresenceOf(Figure::Boy, 6) },
        { 10, connected },
        { 11, AlertOf(Badge::Busy) },
        { 12, AlertOf(Badge::Chat) },
        { 13, AlertOf(Badge::ExtendedAway) },
        { 14, PresenceOf(Figure::Boy, 14) },
        { 15, PresenceOf(Figure::Boy, 15) },
        { 16, InvisibleOf(Figure::Boy) },
        { 17, InvisibleOf(Figure::Boy) },
        { 18, PresenceOf(Figure::Boy, 2) },
        { 19, PresenceOf(Figure::Girl, 1) },
        { 20, PresenceOf(Figure::Girl, 3) },
        { 21, PresenceOf(Figure::Girl, 2) },
        { 22, PresenceOf(Figure::Girl, 6) },
        { 24, InvisibleOf(Figure::Girl) },
    };
    SaveIcons("lists", "imglst16", 16, 25, icons);
}

// Cell 0 stays empty; 1 is the bare box, 2 has a tick and 3 a filled square.
void CheckStates16()
{
    const auto box = [](QPainter& p, int state) {
        p.setPen(QPen(QColor(0x5b, 0x7f, 0xad), 1.3));
        p.setBrush(Vertical(4, 20, Qt::white, QColor(0xe4, 0xec, 0xf6)));
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        if (state == 2) {
            p.setPen(Pen(kBlueDark, 2.6));
            p.drawPolyline(QPolygonF({ QPointF(7.5, 12), QPointF(10.8, 15.5), QPointF(16.5, 8.5) }));
        } else if (state == 3) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(7.5, 7.5, 9, 9), 1.5, 1.5);
        }
    };
    IconTable icons;
    // Both captures are copies, as the functions run after this loop has ended.
    for (int state = 1; state <= 3; ++state)
        icons[state] = [box, state](QPainter& p) { box(p, state); };
    SaveIcons("lists", "ImgListState", 16, 4, icons);
}

// One table serves both sizes: the same drawings are scaled by 16 / 24 and by 32 / 24, so a change
// to an icon shows in both files.
void BrowseCategories()
{
    const IconTable icons = {
        { 0, [](QPainter& p) { Person(p, Figure::Boy, kBoy); } },
        { 1, Conference },
        { 2, Rendering },
        { 3, Magnifier },
        { 4, Cube },
        { 5, [](QPainter& p) { Gear(p, QPointF(12, 12), 9.5, QColor(0x7d, 0x8c, 0xa3)); } },
        { 6, Newspaper },
        { 7, AppWindow },
    };
    SaveIcons("browse", "categories16", 16, 8, icons);
    SaveIcons("browse", "categories32", 32, 8, icons);
}

namespace {

// Draws each emoji as text centred in its cell. The colours come from the named font, so the
// pictures depend on it being installed.
void SaveEmoticons(const QString& name, int size, int count, const std::map<int, const char*>& emoji)
{
    const QSize cell(size, size);
    Save("emoticons", name,
        Strip(cell, count,
            [&emoji, size](QPainter& p, int i) {
                // Indexes without an emoji are skipped, not closed up.
                const auto found = emoji.find(i);
                if (found == emoji.end())
                    return;
                QFont font(QStringLiteral("Noto Color Emoji"));
                // Three pixels less than the cell leave a small margin: 16 for the 19 pixel cells
                // and 15 for the 18 pixel ones.
                font.setPixelSize(size - 3);
                p.setFont(font);
                p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUtf8(found->second));
            }),
        cell);
}

} // namespace

// The count passed must exceed the highest key, or the last pictures would never be drawn: 78
// needs 79 cells and 25 needs 26. Gaps such as 48 to 50 come out blank.
void Emoticons()
{
    SaveEmoticons("imgMSNEmoticons", 19, 79,
        { { 0, "😊" }, { 1, "😆" }, { 2, "😎" }, { 3, "🤭" }, { 4, "🙄" }, { 5, "😲" }, { 6, "😣" },
            { 7, "😍" }, { 8, "🤨" }, { 9, "🤔" }, { 10, "😓" }, { 11, "🤢" }, { 12, "🥶" },
            { 13, "😱" }, { 14, "❓" }, { 15, "😳" }, { 16, "😵" }, { 17, "😴" }, { 18, "😭" }, { 19, "🥲" },
            { 20, "❗" }, { 21, "🥚" }, { 22, "😠" }, { 23, "🍺" }, { 24, "❤️" }, { 25, "💔" }, { 26, "💡" },
            { 27, "🚗" }, { 28, "💣" }, { 29, "👻" }, { 30, "🌹" }, { 31, "🥀" }, { 32, "😮" }, { 33, "😁" },
            { 34, "😤" }, { 35, "😅" }, { 36, "😬" }, { 37, "😘" }, { 38, "🍙" }, { 39, "🎸" }, { 40, "👍" },
            { 41, "👎" }, { 42, "🦇" }, { 43, "🙋" }, { 44, "🔗" }, { 45, "🤐" }, { 46, "🌈" },
            { 47, "🤫" }, { 51, "💋" }, { 53, "🐌" }, { 54, "🐢" }, { 55, "🍽️" }, { 56, "😶" },
            { 57, "🍕" }, { 58, "⚽" }, { 59, "🚙" }, { 60, "✈️" }, { 61, "☂️" }, { 62, "🏝️" },
            { 63, "💻" }, { 64, "📱" }, { 65, "🏃" }, { 66, "⛈️" }, { 67, "🤞" }, { 68, "🙌" }, { 69, "💰" },
            { 70, "🐑" }, { 71, "🤷" }, { 73, "⚡" }, { 76, "🚬" }, { 78, "🎮" } });
    SaveEmoticons("imgYahooEmoticons", 18, 26,
        { { 0, "🤡" }, { 5, "😕" }, { 6, "🥰" }, { 7, "🤐" }, { 13, "😈" }, { 14, "😢" }, { 17, "😇" },
            { 18, "🤓" }, { 19, "🤚" }, { 20, "💤" }, { 25, "💀" } });
}

} // namespace rilo::gen_pictures
