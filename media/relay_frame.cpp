/*
 * Builds and parses the frames of the relay link. The builders put a packed header before a
 * payload, and the reader collects stream bytes until a header and its whole payload are there,
 * then removes them as one frame. Classification looks at the flags word alone.
 */
#include "media/relay_frame.h"

#include <QUuid>

#include <stdexcept>

namespace rilo {

namespace {

std::uint16_t SwapLength16(std::uint16_t length)
{
    return static_cast<std::uint16_t>((length >> 8) | (length << 8));
}

} // namespace

QByteArray PackVtsHeader(std::uint16_t length, int first, int second, int kind, int low)
{
    const std::uint16_t swapped = SwapLength16(length);
    // A 60-byte media frame with second field 1 gives flags 1 << 6 | 3 << 10 = 0x0C40; with the
    // swapped length 0x3C00 the four header bytes are 00 3C 40 0C.
    const auto flags = static_cast<std::uint16_t>(
        (first & 0xF) << 2 | (second & 0xF) << 6 | (kind & 0x3F) << 10 | (low & 3));
    QByteArray header(VtsHeaderSize, '\0');
    // The swapped length goes out in the machine's little-endian order, so big-endian on the wire.
    header[0] = static_cast<char>(swapped & 0xFF);
    header[1] = static_cast<char>(swapped >> 8);
    header[2] = static_cast<char>(flags & 0xFF);
    header[3] = static_cast<char>(flags >> 8);
    return header;
}

TVtsHeader ParseVtsHeader(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return { static_cast<std::uint16_t>(b[0] << 8 | b[1]), static_cast<std::uint16_t>(b[3] << 8 | b[2]) };
}

TVtsFrameClass ClassifyVtsHeader(const TVtsHeader& header)
{
    switch (header.Flags >> 10) {
    case VtsKindSignal:
        return TVtsFrameClass::Signal;
    case VtsKindMedia:
        return (header.Flags & 1) ? TVtsFrameClass::OtherMedia : TVtsFrameClass::Media;
    default:
        return TVtsFrameClass::None;
    }
}

bool IsVtsSessionId(const QString& text)
{
    // The size and brace checks are needed because QUuid also parses a GUID without braces; the
    // all-zero GUID is refused as null.
    return text.size() == 38 && text.startsWith(u'{') && text.endsWith(u'}') && !QUuid::fromString(text).isNull();
}

QByteArray VtsRegistrationFrame(const QString& vsid)
{
    if (!IsVtsSessionId(vsid))
        throw std::invalid_argument("not a relay session id");
    const QByteArray text = vsid.mid(1, vsid.size() - 2).toLatin1();
    return PackVtsHeader(static_cast<std::uint16_t>(text.size()), 0, 1, VtsKindRegister, 0) + text;
}

QByteArray VtsMediaFrame(const QByteArray& payload)
{
    if (payload.size() > VtsMaxPayload)
        throw std::length_error("relay media frame too long");
    return PackVtsHeader(static_cast<std::uint16_t>(payload.size()), 0, 1, VtsKindMedia, 0) + payload;
}

std::optional<TVtsFrame> TVtsFrameReader::Next()
{
    if (buffer_.size() < VtsHeaderSize)
        return std::nullopt;
    const TVtsHeader header = ParseVtsHeader(buffer_.constData());
    // Checked before waiting for the payload, so a bad length is reported as soon as its header is
    // in; the buffer is left as it was.
    if (header.Length > VtsMaxPayload)
        throw std::length_error("relay frame too long");
    if (buffer_.size() < VtsHeaderSize + header.Length)
        return std::nullopt;
    TVtsFrame frame { header, buffer_.mid(VtsHeaderSize, header.Length) };
    buffer_.remove(0, VtsHeaderSize + header.Length);
    return frame;
}

} // namespace rilo
