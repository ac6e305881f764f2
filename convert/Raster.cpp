#include "convert/Raster.h"

#include "common/LargeMemory.h"

namespace kolvara {

Raster::Raster(int32_t width, int32_t height) : width_(width), height_(height) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    pixels_.reserve(count);
    PreferHugePages(pixels_.data(), count * sizeof(uint32_t));
    pixels_.assign(count, 0xFFFFFFFFu);
}

void StretchNearest(const RasterView& src, Raster& dst) {
    const int32_t dw = dst.Width();
    const int32_t dh = dst.Height();
    if (dw <= 0 || dh <= 0 || src.width <= 0 || src.height <= 0) return;
    // The source column under each destination column's centre, computed once.
    std::vector<int32_t> sourceX(static_cast<size_t>(dw));
    for (int32_t x = 0; x < dw; ++x) {
        sourceX[static_cast<size_t>(x)] =
            static_cast<int32_t>((2 * int64_t{x} + 1) * src.width / (2 * int64_t{dw}));
    }
    for (int32_t y = 0; y < dh; ++y) {
        const auto sy = static_cast<int32_t>((2 * int64_t{y} + 1) * src.height / (2 * int64_t{dh}));
        const uint32_t* from = src.bits + sy * src.stride;
        uint32_t* to = dst.Row(y);
        for (int32_t x = 0; x < dw; ++x) to[x] = from[sourceX[static_cast<size_t>(x)]];
    }
}

}  // namespace kolvara
