#pragma once

// Signs and figures drawn on the 24-unit design grid, shared by the strips.

#include "paint_kit.h"

#include <QPointF>
#include <QRectF>

namespace rilo::gen_pictures {

void Cross(QPainter& p, const QPointF& centre, qreal half, const QColor& color);

// The mark: a speech bubble with sound waves in it, in a box of the given size at the origin.
void Mark(QPainter& p, qreal size, const QColor& bubble, const QColor& wave);

enum class Badge { None, Online, Connected, Away, Busy, Chat, ExtendedAway, Pending, Blocked, Offline };

void Disc(QPainter& p, const QPointF& centre, qreal radius, const QColor& color);

void Tick(QPainter& p, const QPointF& c);

// The presence mark at the lower right: a coloured disc on a white ring with a white sign.
void PresenceBadge(QPainter& p, Badge badge, const QPointF& c = QPointF(18, 18), qreal r = 5.2);

enum class Figure { Boy, Girl };

// A person: head and shoulders, filled with the colour, or only outlined (invisible).
void Person(QPainter& p, Figure figure, const QColor& color, bool outlined = false);

void Envelope(QPainter& p, const QRectF& box);

void Information(QPainter& p);

void Bubble(QPainter& p, const QRectF& box, bool tailLeft, const QColor& color);

void Chat(QPainter& p);

void Document(QPainter& p);

// A green disc with a white arrow pointing down: something arrives.
// A green disc with a white arrow pointing down (something arrives) or up (it is sent).
void Arrival(QPainter& p, bool up = false);

void Chevron(QPainter& p, bool expanded);

// What a presence index shows: the figure's colour state and its badge.
struct Presence {
    bool online;
    Badge badge;
};

const std::map<int, Presence>& PresenceIcons();

void PresenceIcon(QPainter& p, Figure figure, const Presence& presence);

// The tray's alert picture: an envelope with the presence's badge.
void Alert(QPainter& p, Badge badge);

void Invisible(QPainter& p, Figure figure);

void Gear(QPainter& p, const QPointF& c, qreal r, const QColor& color);

void Magnifier(QPainter& p);

void Cube(QPainter& p);

void Newspaper(QPainter& p);

void AppWindow(QPainter& p);

void Conference(QPainter& p);

void Rendering(QPainter& p);

void Handset(QPainter& p, const QColor& color, qreal turn = 0);

void Microphone(QPainter& p, const QColor& color, bool muted);

void Arrow(QPainter& p, bool right, const QColor& color);

void Home(QPainter& p);

void Refresh(QPainter& p);

void StopSign(QPainter& p);

void HelpMark(QPainter& p);

void MenuLines(QPainter& p);

void Message(QPainter& p);

// The voice-mail sign: two reels joined below.
void VoiceMail(QPainter& p);

void AddressBook(QPainter& p);

void Clock(QPainter& p, const QPointF& c, qreal r);

// A small green handset in a white disc at the lower right.
void CallBadge(QPainter& p);

void AddContact(QPainter& p);

void Smiley(QPainter& p);

void FontSign(QPainter& p);

void SendFile(QPainter& p);

void DownTriangle(QPainter& p);

} // namespace rilo::gen_pictures
