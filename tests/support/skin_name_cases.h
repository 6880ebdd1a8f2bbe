#pragma once

#include "support/test_files.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <array>

namespace rilo::test {

// The active skin's name against the built-in look: only the name "Default" (any case) keeps
// it, whatever folder the program lies in; a name that leaves the skins folder is refused.
struct TSkinNameCase {
    const char* program; // the program folder, below the test's folder
    const char* skin; // "activeskin_path"
    bool loaded;
};

inline constexpr std::array<TSkinNameCase, 5> kSkinNameCases { {
    { "default-install", "Jade", true },
    { "program", "MyDefault", true },
    { "program", "Default", false },
    { "program", "DEFAULT", false },
    { "program", "../Jade", false },
} };

// Puts the file into every skin folder a name of the table could lead to, below the program
// folder ("…/" at its end): "Rilo/Skins/Jade", ".../MyDefault", ".../Default" and "Rilo/Jade".
inline bool LayOutSkinCandidates(const QString& programFolder, const QString& relativeFile, const QByteArray& bytes)
{
    for (const char* skin : { "Rilo/Skins/Jade/", "Rilo/Skins/MyDefault/", "Rilo/Skins/Default/", "Rilo/Jade/" }) {
        const QString file = programFolder + QString::fromLatin1(skin) + relativeFile;
        if (!QDir().mkpath(file.left(file.lastIndexOf(u'/'))) || !WriteBytes(file, bytes))
            return false;
    }
    return true;
}

} // namespace rilo::test
