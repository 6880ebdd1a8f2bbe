#pragma once

// The peer datagram: a 27-byte header (task id, sequence, block total, payload length, kind)
// and up to 1,413 payload bytes; integers little-endian.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace rilo {

constexpr int UdpHeaderSize = 27;
constexpr int UdpDatagramSize = 1440;
constexpr int UdpMaxPayload = UdpDatagramSize - UdpHeaderSize;

// The largest block total a peer's datagram may announce, by the kind of task: a file piece
// (4,096 bytes deflated, a little more when it does not compress), a voice block, a video block
// (its head and the largest coded frame). A larger total would grow the receiver's buffer
// without bound.
constexpr std::uint32_t UdpMaxFileBlock = 64 * 1024;
constexpr std::uint32_t UdpMaxVoiceBlock = 4 * 1024;
constexpr std::uint32_t UdpMaxVideoBlock = 4 * 1024 * 1024 + 8;

constexpr std::uint8_t UdpKindData = 0;
constexpr std::uint8_t UdpKindAck = 1;

struct TUdpHeader {
    QUuid Guid;
    std::uint32_t Seq = 0;
    std::uint32_t Total = 0;
    std::uint16_t Length = 0;
    std::uint8_t Kind = UdpKindData;
};

// The header with the payload behind it; the header's length is the payload's.
QByteArray EncodeUdpDatagram(TUdpHeader header, QByteArrayView payload = {});

// The header of a datagram; nothing for one shorter than the header, one whose length field
// passes the largest payload or one shorter than its length field says.
std::optional<TUdpHeader> DecodeUdpHeader(QByteArrayView datagram);

// The payload of a datagram whose header decoded.
inline QByteArrayView UdpPayload(QByteArrayView datagram, const TUdpHeader& header)
{
    return datagram.sliced(UdpHeaderSize, header.Length);
}

// The sequence after seq; 0 belongs to the connect exchange and is skipped.
inline std::uint32_t NextUdpSeq(std::uint32_t seq)
{
    return seq == UINT32_MAX ? 1 : seq + 1;
}

// A task id as text: 38 characters, upper-case hexadecimal in braces.
QString GuidText(const QUuid& guid);
// The id of such a text; nothing when the text is not exactly in that form.
std::optional<QUuid> GuidFromText(const QString& text);

} // namespace rilo
