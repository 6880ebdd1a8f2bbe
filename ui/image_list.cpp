/*
 * Keeps the pictures at consecutive indices: inserting moves later ones up by one, deleting moves
 * them down.
 */
#include "ui/image_list.h"

namespace rilo {

void TImageList::Insert(int index, const QImage& image)
{
    QImage sized = image.copy(0, 0, width_, height_);
    images_.insert(images_.begin() + index, std::move(sized));
}

void TImageList::Delete(int index)
{
    images_.erase(images_.begin() + index);
}

} // namespace rilo
