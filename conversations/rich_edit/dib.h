#pragma once

#include <QByteArray>
#include <QImage>

namespace rilo {

// The device-independent bitmap of a picture as the screen holds it: a 40-byte
// BITMAPINFOHEADER (24 bits a pixel, no compression, rows bottom-up) and then the pixel rows,
// each padded to four bytes. Transparent parts are laid over white first.
QByteArray ImageToDib(const QImage& picture);

// A picture from a device-independent bitmap (BITMAPINFOHEADER or a longer header, 1, 4, 8, 24
// or 32 bits a pixel without compression, rows bottom-up or top-down); a null image when the
// bytes are not one, or hold fewer pixels than the header says, or more than kMaxDibPixels.
QImage DibToImage(const QByteArray& dib);

inline constexpr qint64 kMaxDibPixels = 4096 * 4096;

} // namespace rilo
