#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace rilo {

// Reads a picture by its file name's suffix. A plain QImage(file) first lets every image plugin
// look at the data, which loads all of them (and the JPEG library) on the first picture read;
// the start reads only PNG files, so it need not pay for that. A file whose content does not
// match its suffix is still read, by content.
QImage ReadPictureFile(const QString& file);
QPixmap ReadPixmapFile(const QString& file);

// Decodes pictures on a worker thread while the GUI thread does other work: while the object
// lives, the first reading of each of its files takes the decoded picture (waiting for it when
// the worker has not got that far). One at a time; made and destroyed on the GUI thread, which
// must not read pictures while destroying it.
class TPicturePrefetch {
public:
    explicit TPicturePrefetch(const QStringList& files);
    ~TPicturePrefetch();
    TPicturePrefetch(const TPicturePrefetch&) = delete;
    TPicturePrefetch& operator=(const TPicturePrefetch&) = delete;

    // The file's decoded picture, taken out; nothing when the file is not among this object's
    // or was taken before.
    std::optional<QImage> Take(const QString& file);

private:
    std::mutex mutex_;
    std::condition_variable decoded_;
    // Each file's picture; empty while the worker has not decoded it.
    QHash<QString, std::optional<QImage>> pictures_;
    std::thread worker_;
};

} // namespace rilo
