#pragma once

#include <QByteArray>
#include <QRandomGenerator>

namespace rilo::test {

// Bytes that do not compress, the same for the same seed.
inline QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

} // namespace rilo::test
