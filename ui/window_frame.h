#pragma once

// Self-framed windows: the window region cut from the corner pictures' key colour, and moving
// and sizing by the frame pictures.

#include <QImage>
#include <QRegion>
#include <QSize>

class QLabel;
class QWidget;

namespace rilo {

// The key colour of the self-framed windows' corner pictures.
inline constexpr QRgb kFrameKeyColour = 0xFFFF00FFu;

// The client rectangle less every key-coloured pixel of the four corner pictures: the top
// ones at their place in their strip, the bottom ones at the bottom of the client area (the
// left one at its strip's left, the right one at the right edge). A corner without a picture
// or without key pixels stays square.
QRegion CornerRegion(const QSize& client, const QLabel* topLeft, const QLabel* topRight,
    const QLabel* bottomLeft, const QLabel* bottomRight, QRgb key);
// Makes that region the form's shape.
void ApplyCornerRegion(QWidget& form, const QLabel* topLeft, const QLabel* topRight, const QLabel* bottomLeft,
    const QLabel* bottomRight, QRgb key);
// The panel's rectangle less the key-coloured pixels of a picture lying at its origin.
void ApplyPanelRegion(QWidget& panel, const QImage& picture, QRgb key);

// The window's system commands for moving and sizing by its frame.
enum TFrameCommand : int {
    SC_SIZE_LEFT = 0xF001,
    SC_SIZE_RIGHT = 0xF002,
    SC_SIZE_TOP = 0xF003,
    SC_SIZE_TOPLEFT = 0xF004,
    SC_SIZE_TOPRIGHT = 0xF005,
    SC_SIZE_BOTTOM = 0xF006,
    SC_SIZE_BOTTOMLEFT = 0xF007,
    SC_SIZE_BOTTOMRIGHT = 0xF008,
    SC_MOVE_CAPTION = 0xF012,
};

// Starts the window system's move or resize of the window by the command; false when the
// platform cannot.
bool RunFrameCommand(QWidget& window, int command);

} // namespace rilo
