#include "convert/qt/Picture.h"

namespace kolvara {

Picture::Picture(QImage image) : image_(std::move(image)) {
    // The raster view reads 0xffRRGGBB words; anything else is a caller's slip.
    if (!image_.isNull() && image_.format() != QImage::Format_RGB32)
        image_.convertTo(QImage::Format_RGB32);
}

RasterView Picture::View() const {
    if (image_.isNull()) return {};
    // constBits() on a const image never detaches, so the view shares the pixels.
    return {reinterpret_cast<const uint32_t*>(image_.constBits()), image_.width(), image_.height(),
            static_cast<ptrdiff_t>(image_.bytesPerLine() / 4)};
}

}  // namespace kolvara
