#include "ui/picture_file.h"

#include <QFileInfo>
#include <QImageReader>

namespace rilo {

QImage ReadPictureFile(const QString& file)
{
    const QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
    if (!suffix.isEmpty()) {
        QImageReader reader(file, suffix);
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return QImage(file);
}

QPixmap ReadPixmapFile(const QString& file)
{
    return QPixmap::fromImage(ReadPictureFile(file));
}

} // namespace rilo
