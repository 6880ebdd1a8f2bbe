/*
 * Checks TSecHash and Sha1Hex against published SHA-1 digests and against Qt's own
 * QCryptographicHash, which acts as an independent reference. Raw bytes go through Digest, which
 * turns the word array into hex; text goes through Sha1Hex, which hashes its UTF-8 form.
 */
#include "core/sec_hash.h"
#include "core/xml_utils.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Hex is used so that a failed comparison prints a readable digest.
QByteArray Digest(const QByteArray& bytes)
{
    TSecHash hash;
    return TSecHash::DigestToBytes(hash.ComputeString(bytes)).toHex();
}

TEST(SecHash, MatchesTheStandardVectors)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Digest(input), expected) << input.left(20).toStdString();
}

TEST(SecHash, PadsEveryLengthAroundABlockBoundary)
{
    // Lengths where the padding does or does not spill into another block.
    for (int length : {1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129}) {
        QByteArray input(length, '\0');
        // Varied bytes make a swapped or dropped byte change the digest, which equal bytes could
        // hide.
        for (int i = 0; i < length; ++i)
            input[i] = static_cast<char>(i * 37 + 11);
        // SHA-1 appends one marker byte and an eight-byte length: 55 bytes just fill a 64-byte
        // block, 56 need a second one.
        EXPECT_EQ(Digest(input), QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex()) << length;
    }
}

TEST(SecHash, WordsComeInStandardOrderAndAreReusable)
{
    TSecHash hash;
    const auto first = hash.ComputeString("abc");
    EXPECT_EQ(first[0], 0xa9993e36u);
    EXPECT_EQ(first[4], 0x9cd0d89du);
    // Leaves other state behind, so the next call shows whether it leaks.
    hash.ComputeString("something else");
    EXPECT_EQ(hash.ComputeString("abc"), first); // every digest starts afresh
    const char raw[] = {'a', 'b', 'c'};
    EXPECT_EQ(hash.ComputeBuffer(raw, 3), first);
}

TEST(Sha1Hex, DigestsTheUtf8TextInLowerCase)
{
    EXPECT_EQ(Sha1Hex(u"abc"_s), u"a9993e364706816aba3e25717850c26c9cd0d89d"_s);
    const QString chinese = u"密码Calli0pe"_s;
    EXPECT_EQ(Sha1Hex(chinese),
              QString::fromLatin1(QCryptographicHash::hash(chinese.toUtf8(), QCryptographicHash::Sha1).toHex()));
    EXPECT_EQ(Sha1Hex(QString()), u"da39a3ee5e6b4b0d3255bfef95601890afd80709"_s);
}

} // namespace
} // namespace rilo
