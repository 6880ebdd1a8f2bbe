#pragma once

// The reader program of the roster snapshot (roster_snapshot_reader_main.cpp, its path in
// RILO_SNAPSHOT_READER), run once.

#include <QProcess>
#include <QString>

namespace rilo::test {

// What the reader says about the section: "mode <octal> size <n> <hex>", or "none".
inline QString ReadSnapshot(const QString& name)
{
    QProcess reader;
    reader.start(QStringLiteral(RILO_SNAPSHOT_READER), { name });
    if (!reader.waitForFinished() || reader.exitCode() != 0)
        return QStringLiteral("reader failed");
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

} // namespace rilo::test
