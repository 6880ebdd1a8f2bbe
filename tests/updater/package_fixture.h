#pragma once

// Update packages for tests: ZIP archives written entry by entry (any name, time and mode) and
// signed with the test key through the release signing tool.

#include "support/test_files.h"
#include "updater/package_signature.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <optional>
#include <vector>

#include <zip.h>
#include <zlib.h>

namespace rilo::test {

// A DOS date and time (local time) as a ZIP entry holds it.
inline quint32 DosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    return quint32(
        ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second / 2));
}

struct ZipFixtureEntry {
    QByteArray name;
    QByteArray data;
    quint32 dosDateTime = DosDateTime(2024, 5, 17, 13, 45, 30);
    // A Unix mode (made on Unix), or 0 for an entry made on DOS.
    quint32 unixMode = 0;
    // An entry with the folder attribute (its name ends with "/").
    bool folder = false;
};

// Writes the archive; false when minizip refuses.
inline bool WriteZip(const QString& path, const std::vector<ZipFixtureEntry>& entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipFixtureEntry& entry : entries) {
        zip_fileinfo info {};
        info.dosDate = entry.dosDateTime;
        info.external_fa = (entry.unixMode << 16) | (entry.folder ? 0x10u : 0u);
        const uLong madeBy = (entry.unixMode ? (3u << 8) : 0u) | 20u;
        ok = ok
            && zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                   madeBy, 0, 0)
                == ZIP_OK
            && zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) == ZIP_OK
            && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

inline QString TestSigningKeyFile()
{
    return QStringLiteral(RILO_SOURCE_DIR "/service/update_test_signing_key.pem");
}

// The public key of the test signing key.
inline QByteArray TestPublicKey()
{
    return updater::PublicKeyFromBase64(
        ReadBytes(QStringLiteral(RILO_SOURCE_DIR "/service/update_test_signing_key.pub")));
}

// Signs the file with the test key through tools/sign_release.sh ("<file>.sig" beside it); with
// a version the signature binds it.
inline bool SignWithTestKey(const QString& file, std::optional<int> version = std::nullopt)
{
    QProcess tool;
    QStringList arguments { TestSigningKeyFile(), file };
    if (version)
        arguments = QStringList { QStringLiteral("--version"), QString::number(*version) } + arguments;
    tool.start(QStringLiteral(RILO_SOURCE_DIR "/tools/sign_release.sh"), arguments);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Writes the archive and signs it with the test key.
inline bool WriteSignedZip(const QString& path, const std::vector<ZipFixtureEntry>& entries)
{
    return WriteZip(path, entries) && SignWithTestKey(path);
}

} // namespace rilo::test
