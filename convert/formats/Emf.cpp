/*
 * Checks an EMF's header and reads from it the picture's size and the file's length; a separate
 * walk follows the record chain by each record's own size. Every function starts from IsEmfHeader,
 * which vouches for the first 44 bytes only, so reads beyond those need a length check of their
 * own.
 */
#include "convert/formats/Emf.h"

#include <cstdlib>

#include "common/LittleEndian.h"
#include "convert/formats/HeaderBytes.h"

namespace kolvara {
namespace {

constexpr std::string_view kEmfSignature(" EMF", 4);
constexpr size_t kEmfSignatureOffset = 40;
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
// The header record up to its nBytes and beyond: every field the checks read.
constexpr uint32_t kMinHeaderSize = 88;

}  // namespace

bool IsEmfHeader(std::string_view b) {
    return b.size() >= kEmfSignatureOffset + kEmfSignature.size() && le::U32(b, 0) == kEmrHeader &&
           b.substr(kEmfSignatureOffset, kEmfSignature.size()) == kEmfSignature;
}

std::optional<PixelSize> EmfPixelSize(std::string_view bytes) {
    if (!IsEmfHeader(bytes)) return std::nullopt;
    // rclFrame: left, top, right, bottom in 0.01 mm, 2540 to the inch.
    const int64_t left = le::I32(bytes, 24);
    const int64_t top = le::I32(bytes, 28);
    const int64_t right = le::I32(bytes, 32);
    const int64_t bottom = le::I32(bytes, 36);
    // The differences are taken in 64 bits, so extreme corners cannot overflow, and swapped edges
    // still give a positive side. A frame 21000 units wide (210 mm) becomes 794 pixels.
    return formats::NonEmpty({formats::ToPixels(std::llabs(right - left), 2540),
                              formats::ToPixels(std::llabs(bottom - top), 2540)});
}

bool EmfRecordsWellFormed(std::string_view bytes) {
    if (!IsEmfHeader(bytes) || bytes.size() < 8 || le::U32(bytes, 4) < kMinHeaderSize) return false;
    size_t offset = 0;
    while (bytes.size() - offset >= 8) {
        const uint32_t type = le::U32(bytes, offset);
        const uint32_t size = le::U32(bytes, offset + 4);
        // A size of at least 8 keeps the walk moving, and one within the remaining bytes keeps
        // offset from passing the end, so the subtraction in the loop condition cannot wrap.
        if (size < 8 || size % 4 != 0 || size > bytes.size() - offset) return false;
        if (type == kEmrEof) return true;
        if (offset != 0 && type == kEmrHeader) return false;
        offset += size;
    }
    // The data ran out before an end-of-file record.
    return false;
}

std::optional<uint64_t> EmfDeclaredLength(std::string_view bytes) {
    // The length test also covers the read at offset 48, which IsEmfHeader does not.
    if (bytes.size() < kMinHeaderSize || !IsEmfHeader(bytes)) return std::nullopt;
    const uint64_t length = le::U32(bytes, 48);  // nBytes
    if (length < kMinHeaderSize) return std::nullopt;
    return length;
}

}  // namespace kolvara
