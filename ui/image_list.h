#pragma once

#include <QImage>

#include <vector>

namespace rilo {

// Pictures of one size, kept in order; controls show them by index.
class TImageList {
public:
    TImageList(int width, int height)
        : width_(width)
        , height_(height)
    {
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }
    const QImage& Image(int index) const { return images_.at(static_cast<size_t>(index)); }

    // The picture is cut or padded to the list's size.
    void Add(const QImage& image) { Insert(Count(), image); }
    // index from 0 to Count().
    void Insert(int index, const QImage& image);
    void Delete(int index);

private:
    int width_;
    int height_;
    std::vector<QImage> images_;
};

} // namespace rilo
