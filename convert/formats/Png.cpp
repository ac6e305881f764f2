/*
 * Recognises a PNG and walks its chunk headers, comparing each stated length with the bytes left,
 * without looking into the data or checking a CRC.
 */
#include "convert/formats/Png.h"

#include <algorithm>
#include <cstdint>

#include "convert/formats/HeaderBytes.h"

namespace kolvara {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

}  // namespace

bool IsPngSignature(std::string_view head) { return formats::StartsWith(head, kPngSignature); }

bool PngChunksWithinFile(std::string_view bytes) {
    // Other formats have no chunks to object to.
    if (!IsPngSignature(bytes)) return true;
    constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
    size_t at = kPngSignature.size();
    // at never passes the end, so this cannot wrap.
    while (bytes.size() - at >= 8) {
        const auto b = [&](size_t i) {
            return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i]));
        };
        const uint32_t length = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (length > kMaxChunkLength) return false;
        // The length, the type, the data and the CRC.
        const size_t rest = bytes.size() - at - 8;
        if (length > rest) return false;
        if (type == "IEND") return true;
        at += 8 + size_t{length};
        // A CRC cut short is stepped over as far as it goes. A 13-byte chunk at 8 leads to 33.
        at += std::min<size_t>(4, bytes.size() - at);
    }
    return true;
}

}  // namespace kolvara
