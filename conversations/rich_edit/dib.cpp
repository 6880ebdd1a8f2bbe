/*
 * Converts a QImage to the bytes of a device-independent bitmap and back. ImageToDib writes one
 * fixed layout, while DibToImage accepts several and checks the header, the colour table and the
 * size of the pixel data, in that order, before it reads a pixel. Both take the length of a row
 * from RowBytes, so padding is the same in each direction.
 */
#include "conversations/rich_edit/dib.h"

#include <QPainter>

#include <cstdint>

namespace rilo {

namespace {

constexpr int kInfoHeaderSize = 40;

void PutLe(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Checks no bounds: the caller makes sure that at + bytes lies inside the data. The cast to an
// unsigned byte keeps a value such as 0xFF from filling the higher bits with its sign.
std::uint32_t GetLe(const QByteArray& in, qsizetype at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
    return value;
}

// Rounds the bits of a row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) /
// 32 = 3 units, so 12 bytes, of which 9 are pixels and 3 padding.
qint64 RowBytes(qint64 width, int bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

} // namespace

QByteArray ImageToDib(const QImage& picture)
{
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    const int width = flat.width();
    const int height = flat.height();
    const qint64 rowBytes = RowBytes(width, 24);

    QByteArray dib;
    dib.reserve(kInfoHeaderSize + rowBytes * height);
    PutLe(dib, kInfoHeaderSize, 4);
    PutLe(dib, static_cast<std::uint32_t>(width), 4);
    PutLe(dib, static_cast<std::uint32_t>(height), 4);
    PutLe(dib, 1, 2); // planes
    PutLe(dib, 24, 2); // bits a pixel
    PutLe(dib, 0, 4); // BI_RGB
    PutLe(dib, static_cast<std::uint32_t>(rowBytes * height), 4);
    PutLe(dib, 0, 4); // horizontal and vertical resolution: not given
    PutLe(dib, 0, 4);
    PutLe(dib, 0, 4); // colours used, important: none (no colour table)
    PutLe(dib, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            dib.append(static_cast<char>(qBlue(line[x])));
            dib.append(static_cast<char>(qGreen(line[x])));
            dib.append(static_cast<char>(qRed(line[x])));
        }
        for (qint64 pad = width * 3; pad < rowBytes; ++pad)
            dib.append('\0');
    }
    return dib;
}

QImage DibToImage(const QByteArray& dib)
{
    if (dib.size() < kInfoHeaderSize)
        return {};
    const std::uint32_t headerSize = GetLe(dib, 0, 4);
    // The header's own length is where the colour table or the pixels begin, so it must not pass
    // the end of the data.
    if (headerSize < kInfoHeaderSize || headerSize > static_cast<std::uint32_t>(dib.size()))
        return {};
    // Sizes are signed 32-bit values widened to 64 bits, so neither negating the smallest height
    // nor width * height can overflow.
    const qint64 width = static_cast<std::int32_t>(GetLe(dib, 4, 4));
    const qint64 rawHeight = static_cast<std::int32_t>(GetLe(dib, 8, 4));
    const int bitCount = static_cast<int>(GetLe(dib, 14, 2));
    const std::uint32_t compression = GetLe(dib, 16, 4);
    const std::uint32_t coloursUsed = GetLe(dib, 32, 4);
    const bool topDown = rawHeight < 0;
    const qint64 height = topDown ? -rawHeight : rawHeight;
    if (width <= 0 || height <= 0 || width * height > kMaxDibPixels || compression != 0)
        return {};
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return {};

    // Pictures of up to 8 bits a pixel index a colour table after the header.
    QList<QRgb> colours;
    qsizetype at = headerSize;
    if (bitCount <= 8) {
        // A count of 0 means a full table: 16 colours at 4 bits. A larger count than the bits can
        // index is cut to that number.
        const qint64 maxColours = qint64(1) << bitCount;
        const qint64 count = coloursUsed == 0 ? maxColours : qMin<qint64>(coloursUsed, maxColours);
        if (at + count * 4 > dib.size())
            return {};
        for (qint64 i = 0; i < count; ++i, at += 4)
            colours.append(qRgb(static_cast<std::uint8_t>(dib[at + 2]),
                static_cast<std::uint8_t>(dib[at + 1]), static_cast<std::uint8_t>(dib[at])));
    }
    const qint64 rowBytes = RowBytes(width, bitCount);
    // This one check covers every row, so the loops below read the pixels without further tests.
    if (at + rowBytes * height > dib.size())
        return {};

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(dib.constData());
    for (qint64 row = 0; row < height; ++row) {
        const std::uint8_t* src = bytes + at + row * rowBytes;
        auto* line
            = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(topDown ? row : height - 1 - row)));
        for (qint64 x = 0; x < width; ++x) {
            if (bitCount >= 24) {
                const std::uint8_t* p = src + x * (bitCount / 8);
                line[x] = qRgb(p[2], p[1], p[0]);
                continue;
            }
            // At 4 bits a pixel, pixel 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, the low
            // half. Pixel 2 starts at bit 8 and takes the high half with shift 4.
            const qint64 bit = x * bitCount;
            const int shift = 8 - bitCount - static_cast<int>(bit % 8);
            const int index = (src[bit / 8] >> shift) & ((1 << bitCount) - 1);
            // A short colour table may not hold the index; such a pixel turns black.
            line[x] = index < colours.size() ? colours[index] : qRgb(0, 0, 0);
        }
    }
    return image;
}

} // namespace rilo
