#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace rilo::test {

// The whole content of a file; empty when it cannot be read.
inline QByteArray ReadBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace rilo::test
