/*
 * Decodes pictures by suffix, optionally ahead of time on a worker thread. The prefetch object
 * publishes itself through a global pointer; ReadPictureFile asks it first and decodes on the spot
 * when Take has nothing. Once the worker runs, the map is touched only under the mutex.
 */
#include "ui/picture_file.h"

#include <QFileInfo>
#include <QImageReader>

#include <atomic>

namespace rilo {

namespace {

std::atomic<TPicturePrefetch*> prefetch { nullptr };

QImage DecodePictureFile(const QString& file)
{
    const QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
    if (!suffix.isEmpty()) {
        QImageReader reader(file, suffix);
        // The suffix alone picks the decoder here; a mismatch gives a null image and falls through
        // to the read by content.
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return QImage(file);
}

} // namespace

QImage ReadPictureFile(const QString& file)
{
    if (TPicturePrefetch* pictures = prefetch.load()) {
        if (std::optional<QImage> picture = pictures->Take(file))
            return *std::move(picture);
    }
    return DecodePictureFile(file);
}

QPixmap ReadPixmapFile(const QString& file)
{
    return QPixmap::fromImage(ReadPictureFile(file));
}

TPicturePrefetch::TPicturePrefetch(const QStringList& files)
{
    // All keys go in before the thread starts, so Take can tell a pending file from an unknown
    // one.
    for (const QString& file : files)
        pictures_.insert(file, std::nullopt);
    worker_ = std::thread([this, files] {
        for (const QString& file : files) {
            QImage picture = DecodePictureFile(file);
            const std::lock_guard lock(mutex_);
            const auto pending = pictures_.find(file);
            // A file listed twice may already be filled or taken; the first result stands.
            if (pending != pictures_.end() && !pending->has_value())
                *pending = std::move(picture);
            decoded_.notify_all();
        }
    });
    prefetch.store(this);
}

TPicturePrefetch::~TPicturePrefetch()
{
    // Unpublishing first sends new reads to direct decoding. The join then waits for the whole
    // list, as the worker has no early stop.
    prefetch.store(nullptr);
    worker_.join();
}

std::optional<QImage> TPicturePrefetch::Take(const QString& file)
{
    std::unique_lock lock(mutex_);
    auto found = pictures_.find(file);
    if (found == pictures_.end())
        return std::nullopt;
    decoded_.wait(lock, [&] {
        // The map may have changed while the lock was released, so the entry is looked up afresh.
        found = pictures_.find(file);
        return found->has_value();
    });
    std::optional<QImage> picture = std::move(*found);
    pictures_.erase(found);
    return picture;
}

} // namespace rilo
