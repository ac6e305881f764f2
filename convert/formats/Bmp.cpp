/*
 * Recognises a BMP and reads its sides straight from the header, choosing the field layout by the
 * size the info header gives for itself.
 */
#include "convert/formats/Bmp.h"

#include <cstdlib>

#include "common/LittleEndian.h"
#include "convert/formats/HeaderBytes.h"

namespace kolvara {

bool IsBmpSignature(std::string_view head) { return formats::StartsWith(head, "BM"); }

std::optional<PixelSize> BmpHeaderSize(std::string_view bytes) {
    constexpr size_t kFileHeader = 14;
    // Four bytes past the file header are needed to read infoSize; each layout then checks its own
    // reach.
    if (bytes.size() < kFileHeader + 4 || !IsBmpSignature(bytes)) return std::nullopt;
    const uint32_t infoSize = le::U32(bytes, kFileHeader);
    if (infoSize == 12) {  // OS/2 1.x core header: 16-bit sides
        if (bytes.size() < kFileHeader + 12) return std::nullopt;
        return PixelSize{le::U16(bytes, kFileHeader + 4), le::U16(bytes, kFileHeader + 6)};
    }
    // Width and height take up bytes 4 to 11 of the info header.
    if (infoSize < 16 || bytes.size() < kFileHeader + 12) return std::nullopt;
    const int64_t width = le::I32(bytes, kFileHeader + 4);
    const int64_t height = le::I32(bytes, kFileHeader + 8);
    if (width < 0) return std::nullopt;
    // Widened to 64 bits first, so even the lowest 32-bit height has a positive counterpart.
    return PixelSize{width, std::llabs(height)};
}

}  // namespace kolvara
