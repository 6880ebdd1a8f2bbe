#pragma once

// What the fuzz targets share: the check that stops a run, and reading bytes as text.

#include <QString>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace rilo::fuzz {

// Stops the run, saying which check failed.
inline void Check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", file, line);
        std::abort();
    }
}

// The bytes as UTF-8, or as raw UTF-16 code units (lone surrogates included).
QString DecodeText(const std::uint8_t* data, std::size_t size, bool utf8);

// A folder of its own for targets that read files: made once per process, emptied by each
// input that uses it.
QString ScratchFolder();
void ClearScratch();
// Writes the bytes to a file of that name in the scratch folder; its path.
QString ScratchFile(const QString& name, const std::uint8_t* data, std::size_t size);
// Every path below the folder, symbolic links not followed, stays inside it.
bool NothingOutside(const QString& folder);

} // namespace rilo::fuzz
