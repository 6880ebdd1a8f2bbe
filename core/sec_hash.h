#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

namespace rilo {

// SHA-1 (FIPS 180-1).
class TSecHash {
public:
    using Digest = std::array<std::uint32_t, 5>;

    // The digest of length bytes, as five words in the order of the standard.
    Digest ComputeBuffer(const void* bytes, qsizetype length);
    Digest ComputeString(const QByteArray& bytes) { return ComputeBuffer(bytes.constData(), bytes.size()); }

    // The 20 digest bytes, each word most significant byte first.
    static QByteArray DigestToBytes(const Digest& words);

private:
    void Reset();
    void ProcessBlock();

    std::array<std::uint32_t, 5> chain_{};
    std::array<std::uint8_t, 64> block_{};
    std::array<std::uint32_t, 80> schedule_{};
    std::array<std::uint32_t, 80> constants_{};
};

} // namespace rilo
