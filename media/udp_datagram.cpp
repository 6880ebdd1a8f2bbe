/*
 * Turns datagram headers into their wire bytes and back, and task ids into text and back. Encoding
 * and decoding repeat the same fixed offsets, so a change to one must be matched in the other.
 * Only a compiled pattern is kept between calls.
 */
#include "media/udp_datagram.h"

#include <QRegularExpression>
#include <QtEndian>

namespace rilo {

namespace {

template <class T> void PutLE(char* at, T value)
{
    qToLittleEndian(value, at);
}

template <class T> T GetLE(const char* at)
{
    return qFromLittleEndian<T>(at);
}

} // namespace

QByteArray EncodeUdpDatagram(TUdpHeader header, QByteArrayView payload)
{
    // Overwrites any length the caller set in its copy; DecodeUdpHeader accepts at most 1440 - 27
    // = 1413.
    header.Length = static_cast<std::uint16_t>(payload.size());
    QByteArray datagram(UdpHeaderSize, '\0');
    char* at = datagram.data();
    PutLE<std::uint32_t>(at, header.Guid.data1);
    PutLE<std::uint16_t>(at + 4, header.Guid.data2);
    PutLE<std::uint16_t>(at + 6, header.Guid.data3);
    // These eight id bytes go in order, without the byte swapping that the three integers before
    // them may need.
    for (int i = 0; i < 8; ++i)
        at[8 + i] = static_cast<char>(header.Guid.data4[i]);
    PutLE<std::uint32_t>(at + 16, header.Seq);
    PutLE<std::uint32_t>(at + 20, header.Total);
    PutLE<std::uint16_t>(at + 24, header.Length);
    at[26] = static_cast<char>(header.Kind);
    datagram.append(payload.data(), payload.size());
    return datagram;
}

std::optional<TUdpHeader> DecodeUdpHeader(QByteArrayView datagram)
{
    // Must come before the reads below, which reach up to offset 26.
    if (datagram.size() < UdpHeaderSize)
        return std::nullopt;
    const char* at = datagram.data();
    TUdpHeader header;
    header.Guid.data1 = GetLE<std::uint32_t>(at);
    header.Guid.data2 = GetLE<std::uint16_t>(at + 4);
    header.Guid.data3 = GetLE<std::uint16_t>(at + 6);
    for (int i = 0; i < 8; ++i)
        header.Guid.data4[i] = static_cast<uchar>(at[8 + i]);
    header.Seq = GetLE<std::uint32_t>(at + 16);
    header.Total = GetLE<std::uint32_t>(at + 20);
    header.Length = GetLE<std::uint16_t>(at + 24);
    header.Kind = static_cast<std::uint8_t>(at[26]);
    // The length field comes from the peer: never read past the datagram.
    if (header.Length > UdpMaxPayload || datagram.size() < UdpHeaderSize + header.Length)
        return std::nullopt;
    // Bytes past 27 + Length do not cause a rejection; UdpPayload leaves them out.
    return header;
}

QString GuidText(const QUuid& guid)
{
    return guid.toString(QUuid::WithBraces).toUpper();
}

std::optional<QUuid> GuidFromText(const QString& text)
{
    // QUuid::fromString alone also takes ids without braces, which this pattern rules out.
    // Lower-case digits pass.
    static const QRegularExpression form(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace rilo
