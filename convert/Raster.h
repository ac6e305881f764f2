#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Color.h"

namespace kolvara {

// Pixels are 32-bit 0xffRRGGBB values (the byte order of Qt's RGB32 images).
inline ColorRef PixelToColorRef(uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

// The rows of a picture that is still being decoded, which come in from the top.
class RowProgress {
  public:
    virtual ~RowProgress() = default;
    // Waits until rows [0, count) are decoded. False when they never will be:
    // the decoding failed part way.
    virtual bool WaitForRows(int32_t count) const = 0;
};

// Thrown by a reader of a picture whose rows stopped coming.
struct PictureRowsMissing {};

// A read-only view of 32-bit pixels that someone else owns.
struct RasterView {
    const uint32_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t stride = 0;  // in pixels
    // Set while the picture is still being decoded: a row may be read only
    // once WaitForRows has reported it.
    const RowProgress* progress = nullptr;

    uint32_t Pixel(int32_t x, int32_t y) const { return bits[y * stride + x]; }
    const uint32_t* Row(int32_t y) const { return bits + y * stride; }
};

// A 32-bit raster that owns its pixels; new rasters are white.
class Raster {
  public:
    Raster() = default;
    Raster(int32_t width, int32_t height);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[Index(x, y)]; }
    void SetPixel(int32_t x, int32_t y, uint32_t p) { pixels_[Index(x, y)] = p; }
    uint32_t* Row(int32_t y) { return pixels_.data() + Index(0, y); }
    RasterView View() const { return {pixels_.data(), width_, height_, width_}; }

  private:
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    }
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> pixels_;
};

// A nearest-neighbour stretch of the whole source onto a width × height grid,
// a row at a time: every grid pixel is the source pixel under its centre;
// nothing is blended.
class NearestSampler {
  public:
    NearestSampler(const RasterView& source, int32_t width, int32_t height);

    // The source row that grid row y reads.
    int32_t SourceRow(int32_t y) const {
        return static_cast<int32_t>((2 * int64_t{y} + 1) * source_.height / (2 * int64_t{height_}));
    }
    // Grid row y into out, which holds the grid's width.
    void SampleRow(int32_t y, uint32_t* out) const;

  private:
    RasterView source_;
    int32_t height_;
    std::vector<int32_t> sourceX_;  // the source column under each grid column's centre
};

}  // namespace kolvara
