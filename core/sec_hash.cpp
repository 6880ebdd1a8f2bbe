/*
 * Computes a SHA-1 digest in one call: ComputeBuffer resets the state, runs each full 64-byte
 * block through ProcessBlock, then pads the tail and returns the chaining words. Block, schedule
 * and chain are members, so an object can be reused for one message after another but not by two
 * threads at once.
 */
#include "core/sec_hash.h"

#include <cstring>

namespace rilo {

namespace {

// bits must be 1 to 31, since 0 would shift right by the full 32 bits, which is undefined.
constexpr std::uint32_t RotateLeft(std::uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

void TSecHash::Reset()
{
    chain_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    for (int t = 0; t < 80; ++t) {
        constants_[t] = t < 20 ? 0x5A827999u : t < 40 ? 0x6ED9EBA1u : t < 60 ? 0x8F1BBCDCu : 0xCA62C1D6u;
    }
}

void TSecHash::ProcessBlock()
{
    for (int t = 0; t < 16; ++t) {
        // Assembling words by shifts gives big-endian order on every host: bytes 61 62 63 80
        // become 0x61626380.
        schedule_[t] = (std::uint32_t(block_[t * 4]) << 24) | (std::uint32_t(block_[t * 4 + 1]) << 16) |
                       (std::uint32_t(block_[t * 4 + 2]) << 8) | std::uint32_t(block_[t * 4 + 3]);
    }
    for (int t = 16; t < 80; ++t)
        schedule_[t] = RotateLeft(schedule_[t - 3] ^ schedule_[t - 8] ^ schedule_[t - 14] ^ schedule_[t - 16], 1);

    std::uint32_t a = chain_[0], b = chain_[1], c = chain_[2], d = chain_[3], e = chain_[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f;
        if (t < 20)
            f = (b & c) | (~b & d); // Ch
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d; // Parity
        else
            f = (b & c) | (b & d) | (c & d); // Maj
        // Sums wrap modulo 2^32, and temp must be taken before the shuffle below overwrites a and
        // e.
        const std::uint32_t temp = RotateLeft(a, 5) + f + e + schedule_[t] + constants_[t];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    chain_[0] += a;
    chain_[1] += b;
    chain_[2] += c;
    chain_[3] += d;
    chain_[4] += e;
}

TSecHash::Digest TSecHash::ComputeBuffer(const void* bytes, qsizetype length)
{
    Reset();
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    qsizetype remaining = length;
    while (remaining >= 64) {
        std::memcpy(block_.data(), data, 64);
        ProcessBlock();
        data += 64;
        remaining -= 64;
    }

    // Padding: 0x80, zeros, and the length in bits, big-endian, in the last eight bytes;
    // one more block when fewer than nine bytes are left after the data.
    block_.fill(0);
    // Empty input may come with a null pointer, which memcpy must not receive.
    if (remaining > 0)
        std::memcpy(block_.data(), data, static_cast<size_t>(remaining));
    block_[static_cast<size_t>(remaining)] = 0x80;
    // With 55 bytes left, 0x80 lands at index 55 and the length fits at 56 to 63; with 56 it would
    // overlap.
    if (remaining > 55) {
        ProcessBlock();
        block_.fill(0);
    }
    // Counts the whole message, not the tail: 3 bytes give 24, so block_[63] becomes 0x18.
    const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i)
        block_[63 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    ProcessBlock();
    return chain_;
}

QByteArray TSecHash::DigestToBytes(const Digest& words)
{
    QByteArray bytes(20, '\0');
    for (int w = 0; w < 5; ++w) {
        for (int i = 0; i < 4; ++i)
            bytes[w * 4 + i] = static_cast<char>(words[w] >> (24 - 8 * i));
    }
    return bytes;
}

} // namespace rilo
