/*
 * Reads a metafile's size and declared length from fixed offsets in its leading bytes; both
 * readers check the byte count and the key before any field, so short input gives std::nullopt.
 */
#include "convert/formats/Wmf.h"

#include <cstdlib>

#include "common/LittleEndian.h"
#include "convert/formats/HeaderBytes.h"

namespace kolvara {
namespace {

constexpr std::string_view kWmfPlaceableKey("\xd7\xcd\xc6\x9a", 4);
constexpr size_t kWmfPlaceableHeaderSize = 22;
constexpr size_t kWmfHeaderSize = 18;  // the header after the placeable one

}  // namespace

bool IsWmfPlaceable(std::string_view head) { return formats::StartsWith(head, kWmfPlaceableKey); }

std::optional<PixelSize> WmfPixelSize(std::string_view bytes) {
    if (bytes.size() < kWmfPlaceableHeaderSize || !IsWmfPlaceable(bytes)) return std::nullopt;
    // The corners are signed and may come in either order: left 100 and right -200 still make 300
    // units.
    const int64_t left = le::I16(bytes, 6);
    const int64_t top = le::I16(bytes, 8);
    const int64_t right = le::I16(bytes, 10);
    const int64_t bottom = le::I16(bytes, 12);
    const int64_t inch = le::U16(bytes, 14);
    if (inch == 0) return std::nullopt;
    return formats::NonEmpty({formats::ToPixels(std::llabs(right - left), inch),
                              formats::ToPixels(std::llabs(bottom - top), inch)});
}

std::optional<uint64_t> WmfDeclaredLength(std::string_view bytes) {
    if (bytes.size() < kWmfPlaceableHeaderSize + kWmfHeaderSize || !IsWmfPlaceable(bytes))
        return std::nullopt;
    // Held in 64 bits, so doubling the largest 32-bit count cannot wrap.
    const uint64_t words = le::U32(bytes, kWmfPlaceableHeaderSize + 6);  // mtSize
    // Nine words, 18 bytes, is the least accepted and gives 40 in all.
    if (2 * words < kWmfHeaderSize) return std::nullopt;
    return kWmfPlaceableHeaderSize + 2 * words;
}

}  // namespace kolvara
