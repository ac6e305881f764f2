/*
 * Recognises the newer photo formats by content: HEIF and AVIF from the brand list in the leading
 * file type box, JPEG XL from two fixed signatures.
 */
#include "convert/formats/Photo.h"

#include <algorithm>
#include <cstdint>

#include "convert/formats/HeaderBytes.h"

namespace kolvara {

std::optional<PictureFormat> IsoMediaPictureFormat(std::string_view b) {
    if (b.size() < 16 || b.substr(4, 4) != "ftyp") return std::nullopt;
    const uint32_t boxSize = static_cast<uint32_t>(static_cast<unsigned char>(b[0])) << 24 |
                             static_cast<uint32_t>(static_cast<unsigned char>(b[1])) << 16 |
                             static_cast<uint32_t>(static_cast<unsigned char>(b[2])) << 8 |
                             static_cast<uint32_t>(static_cast<unsigned char>(b[3]));
    // Smaller values cannot hold a major brand and minor version; this also turns away the special
    // sizes 0 and 1.
    if (boxSize < 16) return std::nullopt;
    // Brands after the sniffed bytes do not count, so that a file is taken
    // the same however much of it is looked at.
    const std::string_view box = b.substr(0, std::min<size_t>(boxSize, kSniffLength));
    bool heif = false;
    // In a 24-byte box the brands read are at 8, 16 and 20.
    for (size_t at = 8; at + 4 <= box.size(); at += at == 8 ? 8 : 4) {  // skips the minor version
        const std::string_view brand = box.substr(at, 4);
        // Returns at once, while a HEIF brand is only noted, so "mif1" followed by "avif" gives
        // Avif.
        if (brand == "avif" || brand == "avis") return PictureFormat::Avif;
        for (const std::string_view h : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                         "hevs", "mif1", "msf1", "mif2"})
            heif = heif || brand == h;
    }
    if (heif) return PictureFormat::Heif;
    return std::nullopt;
}

bool IsJxlSignature(std::string_view head) {
    // The container's signature begins with zero bytes, so its length is spelled out.
    return formats::StartsWith(head, "\xff\x0a") ||
           formats::StartsWith(head, std::string_view("\0\0\0\x0cJXL \r\n\x87\n", 12));
}

}  // namespace kolvara
