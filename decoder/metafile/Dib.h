#pragma once

#include <QImage>
#include <optional>
#include <vector>

#include "decoder/metafile/Bytes.h"

// Device-independent bitmaps as metafiles carry them: a BITMAPCOREHEADER,
// BITMAPINFOHEADER or one of its later versions, an optional colour table and
// the bits, at 1, 4, 8, 16, 24 or 32 bits a pixel, uncompressed, with bit
// fields or run-length encoded (RLE4, RLE8), bottom-up or top-down.
namespace kolvara::metafile {

// How much bitmap a whole metafile may decode, in pixels: a tiny
// run-length-encoded record can announce a huge bitmap, and many records
// can announce one each.
class PixelBudget {
  public:
    explicit PixelBudget(uint64_t pixels) : left_(pixels) {}
    bool Take(uint64_t pixels) {
        if (pixels > left_) return false;
        left_ -= pixels;
        return true;
    }

  private:
    uint64_t left_;
};

enum class DibColors { kRgb, kPalette };  // DIB_RGB_COLORS, DIB_PAL_COLORS

struct DecodedDib {
    QImage image;             // Format_ARGB32: alpha as stored for 32-bit bitmaps, else opaque
    bool hasAlpha = false;    // a 32-bit bitmap whose alpha bytes are not all zero
    bool monochrome = false;  // 1 bit a pixel
};

// Decodes the bitmap whose header starts `info` (the header and colour table
// may run to its end) and whose pixels are `bits`. DIB_PAL_COLORS tables index
// `palette`. std::nullopt when the header is unknown, a count or size does not
// fit the bytes given, or the budget is spent.
std::optional<DecodedDib> DecodeDib(Bytes info, Bytes bits, DibColors colors,
                                    const std::vector<QRgb>& palette, PixelBudget& budget);

// The length of a DIB's header and colour table, so that the bits that
// follow can be found in a record that holds both packed together;
// 0 when the header is unknown.
uint64_t DibHeaderLength(Bytes info, DibColors colors);

// A device-dependent bitmap of 16-bit metafiles (Bitmap16: width, height,
// bytes a row, planes, bits a pixel, then the bits, top-down), 1 or 8 bits a
// pixel in one plane or 24/32 bits. Monochrome bits come out black (0) and
// white (1).
std::optional<DecodedDib> DecodeBitmap16(Bytes bitmap, PixelBudget& budget);

}  // namespace kolvara::metafile
