#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace rilo::test {

// The whole content of a file; empty when it cannot be read.
inline QByteArray ReadBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the file whole (by default empty), with the folders it needs; false when it cannot.
inline bool WriteBytes(const QString& fileName, const QByteArray& bytes = {})
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Makes every later write of the file fail, as a read-only data folder does (the tests run as
// root, whom file modes do not stop): a folder stands in the file's place. False when it cannot.
inline bool BlockFileWrites(const QString& fileName)
{
    QFile::remove(fileName);
    return QDir().mkpath(fileName);
}

} // namespace rilo::test
