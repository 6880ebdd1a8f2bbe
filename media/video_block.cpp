/*
 * Writes and reads the eight-byte head that precedes a coded video frame.
 */
#include "media/video_block.h"

#include <QtEndian>

namespace rilo {

QByteArray PackVideoBlock(const QByteArray& coded, QSize size)
{
    QByteArray block(VideoBlockHead, '\0');
    // The count covers the coded bytes alone: a 300-byte frame gives count 300 in a block of 308
    // bytes.
    qToLittleEndian<quint32>(static_cast<quint32>(coded.size()), block.data());
    qToLittleEndian<quint16>(static_cast<quint16>(size.width()), block.data() + 4);
    qToLittleEndian<quint16>(static_cast<quint16>(size.height()), block.data() + 6);
    return block + coded;
}

QSize VideoBlockSize(const QByteArray& head)
{
    if (head.size() < VideoBlockHead)
        return QSize();
    return QSize(
        qFromLittleEndian<quint16>(head.constData() + 4), qFromLittleEndian<quint16>(head.constData() + 6));
}

} // namespace rilo
