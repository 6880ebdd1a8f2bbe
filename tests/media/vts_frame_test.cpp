/*
 * Checks the relay's framing from both ends: building headers and frames, classifying a header,
 * and cutting a byte stream back into frames. A frame is a four-byte header, holding a big-endian
 * payload length and then little-endian flags, followed by that many payload bytes. The reader
 * keeps unfinished bytes between calls, so Append feeds it and Next is called until it yields
 * nothing. Lengths above VtsMaxPayload raise length_error in both directions.
 */
#include "media/relay_frame.h"

#include <gtest/gtest.h>

#include <QList>

#include <stdexcept>

namespace rilo {
namespace {

TEST(VtsFrame, RegistrationCarriesTheSessionIdWithoutBraces)
{
    const QByteArray frame = VtsRegistrationFrame(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
    // 0x0024 is 36, the length of the id once its braces are gone; the bytes 40 04 are the flags
    // 0x0440.
    EXPECT_EQ(frame.left(4), QByteArray::fromHex("00244004"));
    EXPECT_EQ(frame.mid(4), QByteArray("0F8FAD5B-D9CB-469F-A165-70867728950E"));
}

TEST(VtsFrame, OnlyABracedGuidIsARelaySessionId)
{
    const QString guid = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    EXPECT_TRUE(IsVtsSessionId(guid));
    EXPECT_TRUE(IsVtsSessionId(guid.toLower()));
    // Each text breaks one rule: empty, no braces, a trailing extra brace, G as a digit, a plus
    // for a hyphen. The last is far too long, and its 65536 letters would count as 0 in a
    // sixteen-bit length.
    for (const QString& text : { QString(), guid.mid(1, 36), QString(guid + u'}'), QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950G}"),
             QStringLiteral("{0F8FAD5B-D9CB-469F-A165+70867728950E}"), QStringLiteral("{%1}").arg(QString(65536, u'A')) }) {
        EXPECT_FALSE(IsVtsSessionId(text)) << text.left(40).toStdString();
        EXPECT_THROW(VtsRegistrationFrame(text), std::invalid_argument);
    }
}

TEST(VtsFrame, MediaHeaderHasBigEndianLengthAndLittleEndianFlags)
{
    const QByteArray frame = VtsMediaFrame(QByteArray(64, 'x'));
    EXPECT_EQ(frame.left(4), QByteArray::fromHex("0040400C"));
    EXPECT_EQ(frame.size(), 68);
    // The flags come to 0x148D: 5 shifted by ten bits gives 0x1400, 2 by six gives 0x80, 3 by two
    // gives 0x0C, and the last 1 is the low bit. Little-endian order writes 8D first.
    EXPECT_EQ(PackVtsHeader(0x1234, 3, 2, 5, 1),
        QByteArray::fromHex("1234"
                            "8D14"));
    EXPECT_THROW(VtsMediaFrame(QByteArray(VtsMaxPayload + 1, 'x')), std::length_error);
}

TEST(VtsFrame, ClassifiesByKindAndLowBit)
{
    struct Case {
        std::uint16_t flags;
        TVtsFrameClass expected;
    } cases[] = {
        { 0x0800, TVtsFrameClass::Signal },
        { 0x0840, TVtsFrameClass::Signal },
        { 0x0C40, TVtsFrameClass::Media },
        { 0x0C00, TVtsFrameClass::Media },
        { 0x0C41, TVtsFrameClass::OtherMedia },
        { 0x0C43, TVtsFrameClass::OtherMedia },
        { 0x0440, TVtsFrameClass::None },
        { 0x1000, TVtsFrameClass::None },
        { 0x0000, TVtsFrameClass::None },
    };
    // The length stays 0 throughout, so the class depends on the flags alone.
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyVtsHeader({ 0, c.flags }), c.expected) << std::hex << c.flags;
}

TEST(VtsFrameReader, JoinsFramesSplitAcrossReadsAndSplitsFramesSharingOne)
{
    const QByteArray first = VtsMediaFrame("hello");
    const QByteArray second = VtsMediaFrame("");
    const QByteArray third = VtsMediaFrame(QByteArray(300, 'z'));
    const QByteArray stream = first + second + third;
    // Byte by byte, and in pieces that cut headers and payloads at every place.
    for (int piece : { 1, 2, 3, 5, 7, static_cast<int>(stream.size()) }) {
        TVtsFrameReader reader;
        QList<QByteArray> payloads;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.Append(stream.mid(at, piece));
            // One append can complete several frames: the last piece size delivers all 317 bytes,
            // and so three frames, at once. The loop tests for a frame, not for bytes, so the
            // empty payload doesn't end it early.
            while (auto frame = reader.Next()) {
                EXPECT_EQ(frame->Header.Flags, 0x0C40);
                payloads.append(frame->Payload);
            }
        }
        EXPECT_EQ(payloads, (QList<QByteArray> { "hello", "", QByteArray(300, 'z') })) << piece;
    }
}

TEST(VtsFrameReader, RefusesAFrameLongerThanTheCap)
{
    TVtsFrameReader reader;
    reader.Append(PackVtsHeader(VtsMaxPayload, 0, 1, VtsKindMedia, 0) + QByteArray(VtsMaxPayload, 'a'));
    // A payload of exactly the cap passes, and taking it leaves the next header at the front of
    // the buffer.
    ASSERT_TRUE(reader.Next().has_value());
    // Refused as soon as the header is in, without waiting for the payload.
    reader.Append(PackVtsHeader(VtsMaxPayload + 1, 0, 1, VtsKindMedia, 0));
    EXPECT_THROW(reader.Next(), std::length_error);
}

} // namespace
} // namespace rilo
