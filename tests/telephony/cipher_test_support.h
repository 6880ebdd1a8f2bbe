#pragma once

#include <QString>

namespace rilo::test {

// The program folder of the build, where "Rilo/Dlls/Vormac.so" is built.
inline QString ProgramFolder()
{
    return QString::fromUtf8(RILO_PROGRAM_DIR);
}

inline QString VormacLibraryFile()
{
    return ProgramFolder() + QStringLiteral("/Rilo/Dlls/Vormac.so");
}

// The shared key's default setting.
inline const QString kCipherKey = QStringLiteral("5E2B9C07A1D4F386B0C59E72D1A4083F6B9E25C7041DA8F3");

} // namespace rilo::test
