/*
 * Fills new rasters with white and stretches pictures by nearest neighbour, working out the source
 * columns once so that sampling a row is plain lookups.
 */
#include "convert/Raster.h"

#include "common/LargeMemory.h"

namespace kolvara {

Raster::Raster(int32_t width, int32_t height) : width_(width), height_(height) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Reserved first so that PreferHugePages gets the block before assign writes to it; assign
    // then fits without reallocating.
    pixels_.reserve(count);
    PreferHugePages(pixels_.data(), count * sizeof(uint32_t));
    pixels_.assign(count, 0xFFFFFFFFu);
}

NearestSampler::NearestSampler(const RasterView& source, int32_t width, int32_t height)
    : source_(source), height_(height) {
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return;
    sourceX_.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        // Integer form of (x + 0.5) * source.width / width: 4 source columns on a grid of 2 give
        // columns 1 and 3.
        sourceX_[static_cast<size_t>(x)] =
            static_cast<int32_t>((2 * int64_t{x} + 1) * source.width / (2 * int64_t{width}));
    }
}

void NearestSampler::SampleRow(int32_t y, uint32_t* out) const {
    // Empty when the constructor met a side below 1; out stays untouched and SourceRow never
    // divides by a zero height.
    if (sourceX_.empty()) return;
    const uint32_t* from = source_.Row(SourceRow(y));
    for (const int32_t sx : sourceX_) *out++ = from[sx];
}

}  // namespace kolvara
