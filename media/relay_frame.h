#pragma once

// Frames of the relay link. Every frame, in both directions, is a 4-byte header and a payload:
// the payload length (16 bits, big-endian) and a flags word (16 bits, little-endian) whose bits
// are 0-1 a low field, 2-5 a first small field, 6-9 a second small field, 10-15 the frame kind.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace rilo {

constexpr int VtsHeaderSize = 4;
constexpr int VtsKindRegister = 1;
constexpr int VtsKindSignal = 2;
constexpr int VtsKindMedia = 3;
// The longest payload the link takes (its media buffer); a longer frame ends the link.
constexpr int VtsMaxPayload = 2047;

struct TVtsHeader {
    std::uint16_t Length = 0;
    std::uint16_t Flags = 0;
};

enum class TVtsFrameClass { None, Signal, Media, OtherMedia };

// The header bytes: the length byte-swapped onto the wire and the flags word
// first << 2 | second << 6 | kind << 10 | low.
QByteArray PackVtsHeader(std::uint16_t length, int first, int second, int kind, int low);
TVtsHeader ParseVtsHeader(const char* bytes);
// Kind 2: signal; kind 3 with bit 0 clear: media, with bit 0 set: other media; else nothing.
TVtsFrameClass ClassifyVtsHeader(const TVtsHeader& header);

// Whether the text is a relay session id: a GUID between braces, 38 characters.
bool IsVtsSessionId(const QString& text);
// The registration frame: the relay session id without its braces (36 characters). Throws
// std::invalid_argument for a text that is no relay session id.
QByteArray VtsRegistrationFrame(const QString& vsid);
// A media frame (kind 3, second field 1) around the payload; at most VtsMaxPayload bytes.
QByteArray VtsMediaFrame(const QByteArray& payload);

struct TVtsFrame {
    TVtsHeader Header;
    QByteArray Payload;
};

// Cuts frames out of the bytes of a TCP stream, however the reads split them.
class TVtsFrameReader {
public:
    void Append(const QByteArray& bytes) { buffer_ += bytes; }
    // The next whole frame, or nothing while it is incomplete. Throws std::length_error for a
    // payload longer than VtsMaxPayload: the stream cannot be trusted past it.
    std::optional<TVtsFrame> Next();

private:
    QByteArray buffer_;
};

} // namespace rilo
