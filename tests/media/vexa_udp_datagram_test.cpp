/*
 * Checks the datagram header codec and the offer link text against fixed examples, with no sockets
 * or server. An encoded datagram is compared with literal bytes and then decoded again, so a
 * layout mistake made alike in both directions still shows. The link tests build the text with one
 * function, read it with the other and then damage single characters of a valid trailer. The
 * shared task id has sixteen different bytes, so swapped bytes are noticed.
 */
#include "media/udp_datagram.h"
#include "media/udp_offer_link.h"

#include <gtest/gtest.h>

namespace rilo {
namespace {

const QUuid TaskId = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));

TEST(UdpDatagram, LaysTheHeaderOutByteForByte)
{
    // The length is passed as 0 while the expected bytes hold 0300: the encoder takes it from the
    // payload.
    const QByteArray datagram = EncodeUdpDatagram({ TaskId, 0x01020304, 3000, 0, UdpKindAck }, "xyz");
    // Numbers go low byte first, so 3000 (0x0bb8) becomes b80b0000. The first three groups of the
    // id are reversed likewise, but its last eight bytes keep their order.
    const QByteArray expected = QByteArray::fromHex("33221100"
                                                    "5544"
                                                    "7766"
                                                    "8899aabbccddeeff"
                                                    "04030201"
                                                    "b80b0000"
                                                    "0300"
                                                    "01")
        + "xyz";
    EXPECT_EQ(datagram.toHex(), expected.toHex());
    const auto header = DecodeUdpHeader(datagram);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Guid, TaskId);
    EXPECT_EQ(header->Seq, 0x01020304u);
    EXPECT_EQ(header->Total, 3000u);
    EXPECT_EQ(header->Kind, UdpKindAck);
    EXPECT_EQ(UdpPayload(datagram, *header), QByteArrayView("xyz"));
}

TEST(UdpDatagram, DropsDatagramsWhoseLengthFieldLies)
{
    auto withLength = [](quint16 length, qsizetype payload) {
        QByteArray datagram = EncodeUdpDatagram({ TaskId, 1, 10, 0, 0 }, QByteArray(payload, 'p'));
        // The length sits at bytes 24 and 25, behind 16 bytes of id and two 4-byte numbers. It is
        // overwritten after encoding because the encoder would store the true one.
        datagram[24] = static_cast<char>(length & 0xff);
        datagram[25] = static_cast<char>(length >> 8);
        return datagram;
    };
    struct Case {
        QByteArray datagram;
        bool accepted;
    };
    // The last case is one byte short of the 27-byte header.
    const Case cases[] = {
        { withLength(10, 10), true },
        { withLength(10, 12), true }, // trailing bytes are not read
        { withLength(11, 10), false }, // shorter than the header says
        { withLength(1413, 1413), true },
        { withLength(1414, 1414), false }, // beyond the largest payload
        { withLength(65535, 5), false },
        { QByteArray(26, '\0'), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeUdpHeader(c.datagram).has_value(), c.accepted) << c.datagram.size();
}

TEST(UdpDatagram, SequenceSkipsZeroOnWrapAround)
{
    EXPECT_EQ(NextUdpSeq(0), 1u);
    // The largest 32-bit value would wrap to 0.
    EXPECT_EQ(NextUdpSeq(4294967295u), 1u);
}

TEST(UdpDatagram, GuidTextIsUpperCaseInBracesAndParsedStrictly)
{
    EXPECT_EQ(GuidText(TaskId), QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    EXPECT_EQ(GuidFromText(GuidText(TaskId)), TaskId);
    EXPECT_FALSE(GuidFromText(QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF")));
    EXPECT_FALSE(GuidFromText(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFG}")));
}

TEST(OfferLink, ParsesTheTrailerBehindTheVisibleText)
{
    const auto text
        = MakeOfferLinkText(QStringLiteral("接收"), GuidText(TaskId), 12, 345, QStringLiteral("01"));
    ASSERT_TRUE(text);
    // 38 characters of id, "0012", "0345" and the two of the button make 48.
    EXPECT_EQ(text->size(), 2 + OfferLinkTrailerLength);
    const TOfferLink link = ParseOfferLink(*text);
    EXPECT_TRUE(link.Valid);
    EXPECT_EQ(link.Text, QStringLiteral("接收"));
    EXPECT_EQ(link.Guid, TaskId);
    EXPECT_EQ(link.Start, 12);
    EXPECT_EQ(link.Length, 345);
    EXPECT_EQ(link.Button, QStringLiteral("01"));
}

TEST(OfferLink, RefusesShortOrMalformedTrailers)
{
    const QString trailer = GuidText(TaskId) + QStringLiteral("00120345") + QStringLiteral("02");
    ASSERT_EQ(trailer.size(), OfferLinkTrailerLength);
    EXPECT_FALSE(ParseOfferLink(trailer).Valid); // exactly 48
    EXPECT_TRUE(ParseOfferLink(u'x' + trailer).Valid);
    // Index 40 lies in the start field, turning "0012" into "00a2".
    EXPECT_FALSE(ParseOfferLink(u'x' + QString(trailer).replace(40, 1, u'a')).Valid); // a digit that is not
    EXPECT_FALSE(ParseOfferLink(u'x' + QString(trailer).replace(1, 1, u'z')).Valid); // id text
    // 10000 does not fit the four digits of the start field.
    EXPECT_FALSE(MakeOfferLinkText(QStringLiteral("x"), GuidText(TaskId), 10000, 1, QStringLiteral("01")));
}

} // namespace
} // namespace rilo
