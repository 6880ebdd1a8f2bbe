#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace rilo {

// Reads a picture by its file name's suffix. A plain QImage(file) first lets every image plugin
// look at the data, which loads all of them (and the JPEG library) on the first picture read;
// the start reads only PNG files, so it need not pay for that. A file whose content does not
// match its suffix is still read, by content.
QImage ReadPictureFile(const QString& file);
QPixmap ReadPixmapFile(const QString& file);

} // namespace rilo
