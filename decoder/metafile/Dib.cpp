/*
 * Turns packed bitmap bytes into 32-bit ARGB images. DecodeDib and DibHeaderLength start from the
 * same header parse, so the table length one reports agrees with what the other reads. DecodeDib
 * settles sides, pixel count and budget before it allocates, then takes one of three paths: an
 * embedded JPEG or PNG, run-length codes, or plain rows looked up in a colour table or split by
 * channel masks. DecodeBitmap16 has its own short header and row loop. A refused bitmap comes back
 * as an empty optional.
 */
#include "decoder/metafile/Dib.h"

#include <QByteArray>
#include <algorithm>
#include <bit>

#include "common/LittleEndian.h"

namespace kolvara::metafile {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

// No single bitmap side beyond this, and no bitmap beyond the largest picture.
constexpr int64_t kMaxSide = 65535;
// 2^26 is 67,108,864 pixels, or 8192 by 8192. Two sides of 65535 pass the side limit but not this
// one.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

struct Header {
    uint32_t size = 0;
    int64_t width = 0;
    int64_t height = 0;  // negative: top-down
    unsigned bits = 0;
    uint32_t compression = kBiRgb;
    uint64_t tableCount = 0;  // entries stored
    uint32_t masks[4] = {0, 0, 0, 0};
    bool core = false;
};

// The first field tells the form: exactly 12 is the core header with unsigned 16-bit sides, 40 or
// more the longer ones with signed 32-bit sides. Whether table and pixels are present is left to
// DecodeDib.
std::optional<Header> ReadHeader(Bytes info) {
    Header h;
    h.size = info.U32(0);
    if (h.size == 12 && info.Has(0, 12)) {
        h.core = true;
        h.width = info.U16(4);
        h.height = info.U16(6);
        h.bits = info.U16(10);
    } else if (h.size >= 40 && info.Has(0, 40)) {
        h.width = info.I32(4);
        h.height = info.I32(8);
        h.bits = info.U16(14);
        h.compression = info.U32(16);
        h.tableCount = info.U32(32);
        if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
            // The masks follow a 40-byte header, or lie inside a longer one.
            for (int i = 0; i < 4; ++i) h.masks[i] = info.U32(40 + 4 * i);
            // Plain bit fields after a 40-byte header are three masks only. The fourth read took
            // whatever follows them, and kept, it would act as an alpha mask.
            if (h.size == 40 && h.compression == kBiBitfields) h.masks[3] = 0;
        }
    } else {
        return std::nullopt;
    }
    if (h.width <= 0 || h.height == 0 || h.width > kMaxSide || std::abs(h.height) > kMaxSide)
        return std::nullopt;
    switch (h.bits) {
        case 1:
        case 4:
        case 8:
            // A count of 0 means a full table, 256 entries at 8 bits. A count of 300 is kept:
            // HeaderLength has to step over all 300, while ColorTable stops at 256.
            if (h.tableCount == 0 || h.tableCount > (1u << h.bits)) {
                // A table longer than the pixels can index is stored whole but
                // only its first entries are used.
                if (h.tableCount == 0) h.tableCount = uint64_t{1} << h.bits;
            }
            break;
        case 16:
        case 24:
        case 32:
        case 0:  // JPEG or PNG
            break;
        default: return std::nullopt;
    }
    return h;
}

// Longer headers already count their masks in their own size. With a 40-byte header, 8 bits and
// 256 entries the length is 40 + 256 * 4 = 1064, or 40 + 256 * 2 = 552 when the entries are
// palette indexes.
uint64_t HeaderLength(const Header& h, DibColors colors) {
    uint64_t length = h.size;
    if (h.size == 40 && h.compression == kBiBitfields) length += 12;
    if (h.size == 40 && h.compression == kBiAlphaBitfields) length += 16;
    const uint64_t entry = colors == DibColors::kPalette ? 2 : (h.core ? 3 : 4);
    return length + h.tableCount * entry;
}

// One colour a table entry, opaque.
std::vector<QRgb> ColorTable(Bytes info, const Header& h, DibColors colors,
                             const std::vector<QRgb>& palette) {
    std::vector<QRgb> table;
    if (h.bits > 8) return table;
    uint64_t at = h.size;
    const uint64_t used = std::min<uint64_t>(h.tableCount, uint64_t{1} << h.bits);
    // Sized by what a pixel can index, not by what is stored, so that DecodeDib can look up any 1,
    // 4 or 8-bit value without a bounds test. Entries not stored stay black.
    table.assign(uint64_t{1} << h.bits, qRgb(0, 0, 0));
    for (uint64_t i = 0; i < used; ++i) {
        if (colors == DibColors::kPalette) {
            const uint16_t index = info.U16(at + 2 * i);
            table[i] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
        } else if (h.core) {
            const uint64_t e = at + 3 * i;
            table[i] = qRgb(info.U8(e + 2), info.U8(e + 1), info.U8(e));
        } else {
            const uint64_t e = at + 4 * i;
            table[i] = qRgb(info.U8(e + 2), info.U8(e + 1), info.U8(e));
        }
    }
    return table;
}

// A channel given by a bit mask, scaled to 0-255.
struct Channel {
    int shift = 0;
    int width = 0;
    // Takes the lowest unbroken run of set bits. 0x03E0 gives shift 5, width 5. 0x3FF00000 is ten
    // bits from bit 20, so the width is held to 8 and the shift becomes 22. A zero mask leaves
    // width 0, which reads as 0 for every pixel.
    explicit Channel(uint32_t mask) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        width = std::min(8, std::countr_one(mask >> shift));
        shift += std::countr_one(mask >> shift) - width;  // keep the top 8 bits
    }
    int operator()(uint32_t v) const {
        if (width == 0) return 0;
        const uint32_t c = (v >> shift) & ((1u << width) - 1);
        // Half the divisor is added to round to nearest: of five bits, 31 becomes 255 and 16
        // becomes (4080 + 15) / 31 = 132.
        return width == 8
                   ? static_cast<int>(c)
                   : static_cast<int>((c * 255 + ((1u << width) - 1) / 2) / ((1u << width) - 1));
    }
};

// Reads pairs of bytes: a count and a value to repeat, or a zero count and an escape code. Codes
// that stop early are no failure, and the pixels drawn up to there stand.
bool DecodeRle(Bytes bits, bool four, const std::vector<QRgb>& table, QImage& image) {
    const int width = image.width();
    const int height = image.height();
    // Bottom-up; pixels that the codes skip keep colour 0.
    image.fill(table.empty() ? qRgb(0, 0, 0) : table[0]);
    int x = 0, y = 0;
    const auto put = [&](unsigned index) {
        if (x < width && y < height)
            reinterpret_cast<QRgb*>(image.scanLine(height - 1 - y))[x] =
                index < table.size() ? table[index] : qRgb(0, 0, 0);
        ++x;
    };
    size_t at = 0;
    while (at + 1 < bits.size() && y < height) {
        const unsigned count = bits.U8(at);
        const unsigned code = bits.U8(at + 1);
        at += 2;
        if (count > 0) {
            // A repeated run ends at the right edge and does not wrap; only an end of line or a
            // delta changes the row. In RLE4 the two halves alternate, high first: count 5 with
            // 0x12 gives 1 2 1 2 1.
            for (unsigned i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? (code & 0xF) : (code >> 4)) : code);
            continue;
        }
        if (code == 0) {  // end of line
            x = 0;
            ++y;
        } else if (code == 1) {  // end of bitmap
            break;
        } else if (code == 2) {  // delta
            x += bits.U8(at);
            y += bits.U8(at + 1);
            at += 2;
        } else {  // a run of literal pixels, padded to 16 bits
            const size_t length = four ? (code + 1) / 2 : code;
            if (!bits.Has(at, length)) return true;
            for (unsigned i = 0; i < code; ++i) {
                const unsigned byte = bits.U8(at + (four ? i / 2 : i));
                put(four ? ((i & 1) ? (byte & 0xF) : (byte >> 4)) : byte);
            }
            // Five RLE4 pixels fill 3 bytes, and the position moves 4. Without the padding byte
            // the next code would be read from the wrong place.
            at += (length + 1) & ~size_t{1};
        }
    }
    return true;
}

}  // namespace

uint64_t DibHeaderLength(Bytes info, DibColors colors) {
    const std::optional<Header> h = ReadHeader(info);
    return h ? HeaderLength(*h, colors) : 0;
}

std::optional<DecodedDib> DecodeDib(Bytes info, Bytes bits, DibColors colors,
                                    const std::vector<QRgb>& palette, PixelBudget& budget) {
    const std::optional<Header> header = ReadHeader(info);
    if (!header) return std::nullopt;
    const Header& h = *header;
    const int64_t width = h.width;
    const int64_t height = std::abs(h.height);
    // The budget is asked last, so a bitmap over the pixel limit costs nothing, while one refused
    // further down has already spent its pixels.
    if (width * height > kMaxPixels || !budget.Take(static_cast<uint64_t>(width * height)))
        return std::nullopt;

    DecodedDib out;
    if (h.compression == kBiJpeg || h.compression == kBiPng) {
        QImage image = QImage::fromData(QByteArray::fromRawData(
            reinterpret_cast<const char*>(bits.data()), static_cast<qsizetype>(bits.size())));
        // The embedded file has dimensions of its own, which need not match the header's, so the
        // limit is tested again.
        if (image.isNull() || static_cast<int64_t>(image.width()) * image.height() > kMaxPixels)
            return std::nullopt;
        out.image = image.convertToFormat(QImage::Format_ARGB32);
        // Asked of the image as loaded, because the ARGB32 copy has an alpha channel in any case.
        out.hasAlpha = image.hasAlphaChannel();
        return out;
    }

    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    if (rle && h.bits != (h.compression == kBiRle8 ? 8u : 4u)) return std::nullopt;
    if (!rle && h.compression != kBiRgb && h.compression != kBiBitfields &&
        h.compression != kBiAlphaBitfields)
        return std::nullopt;
    if (h.bits == 0) return std::nullopt;
    // Up to 8 bits the whole stored table must lie in info. Deeper bitmaps do not use their table,
    // so only the header is demanded.
    if (!info.Has(0, h.bits <= 8 ? HeaderLength(h, colors) : h.size)) return std::nullopt;

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    const std::vector<QRgb> table = ColorTable(info, h, colors, palette);
    out.monochrome = h.bits == 1;

    if (rle) {
        DecodeRle(bits, h.compression == kBiRle4, table, image);
        out.image = std::move(image);
        return out;
    }

    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
    const uint64_t stride = ((static_cast<uint64_t>(width) * h.bits + 31) / 32) * 4;
    // The row loop reads through raw pointers and relies on this test alone.
    if (stride * static_cast<uint64_t>(height) > bits.size()) return std::nullopt;

    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    const bool fields = h.compression == kBiBitfields || h.compression == kBiAlphaBitfields;
    if (!fields) {
        if (h.bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
            // The top byte is taken as alpha for now; whether it means anything is known only
            // after all rows are read.
            masks[3] = h.bits == 32 ? 0xFF000000u : 0;
        }
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    bool anyAlpha = false;
    for (int64_t row = 0; row < height; ++row) {
        const unsigned char* src = bits.data() + row * stride;
        const int64_t y = h.height > 0 ? height - 1 - row : row;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (int64_t x = 0; x < width; ++x) {
            switch (h.bits) {
                case 1: dst[x] = table[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: dst[x] = table[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
                case 8: dst[x] = table[src[x]]; break;
                case 16: {
                    const uint32_t v = le::U16(src + 2 * x);
                    dst[x] = qRgb(red(v), green(v), blue(v));
                    break;
                }
                case 24: dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
                case 32: {
                    const uint32_t v = le::U32(src + 4 * x);
                    const int a = alpha(v);
                    anyAlpha |= a != 0;
                    dst[x] = qRgba(red(v), green(v), blue(v), a);
                    break;
                }
            }
        }
    }
    // Alpha bytes all zero: an opaque bitmap that leaves them unused.
    out.hasAlpha = h.bits == 32 && anyAlpha && masks[3] != 0;
    // The loop stored these pixels with alpha 0, so without this pass the bitmap would be fully
    // transparent.
    if (!out.hasAlpha && h.bits == 32) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) line[x] |= 0xFF000000u;
        }
    }
    out.image = std::move(image);
    return out;
}

std::optional<DecodedDib> DecodeBitmap16(Bytes bitmap, PixelBudget& budget) {
    const int64_t width = bitmap.I16(2);
    const int64_t height = bitmap.I16(4);
    const int64_t widthBytes = bitmap.I16(6);
    const unsigned planes = bitmap.U8(8);
    const unsigned bitsPixel = bitmap.U8(9);
    if (width <= 0 || height <= 0 || planes != 1 || widthBytes <= 0) return std::nullopt;
    if (bitsPixel != 1 && bitsPixel != 8 && bitsPixel != 24 && bitsPixel != 32) return std::nullopt;
    // The stored row length may exceed what the pixels need but not fall short: 10 pixels of 1 bit
    // need 2 bytes.
    if (widthBytes * 8 < width * bitsPixel) return std::nullopt;
    const Bytes bits = bitmap.From(10);
    if (static_cast<uint64_t>(widthBytes * height) > bits.size()) return std::nullopt;
    if (!budget.Take(static_cast<uint64_t>(width * height))) return std::nullopt;
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    for (int64_t y = 0; y < height; ++y) {
        const unsigned char* src = bits.data() + y * widthBytes;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (int64_t x = 0; x < width; ++x) {
            switch (bitsPixel) {
                case 1:
                    dst[x] =
                        ((src[x >> 3] >> (7 - (x & 7))) & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                    break;
                // No colour table is read here, so the byte serves as a grey level.
                case 8: dst[x] = qRgb(src[x], src[x], src[x]); break;
                case 24: dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
                case 32: dst[x] = qRgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]); break;
            }
        }
    }
    DecodedDib out;
    out.image = std::move(image);
    out.monochrome = bitsPixel == 1;
    return out;
}

}  // namespace kolvara::metafile
