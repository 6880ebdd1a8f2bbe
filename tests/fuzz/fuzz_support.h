#pragma once

// What the fuzz targets share: the check that stops a run, and reading bytes as text.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace rilo::fuzz {

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The bytes as UTF-8, or as raw UTF-16 code units (lone surrogates included).
QString DecodeText(const std::uint8_t* data, std::size_t size, bool utf8);

} // namespace rilo::fuzz
