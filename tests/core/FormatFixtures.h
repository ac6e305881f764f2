#pragma once

// Headers of the metafile formats, for the tests of their checks and of sniffing.

#include <cstdint>
#include <cstring>
#include <string>

#include "common/LittleEndian.h"

namespace kolvara::test {

inline void PutU16(std::string& b, size_t at, uint16_t v) { le::PutU16(b.data() + at, v); }
inline void PutU32(std::string& b, size_t at, uint32_t v) { le::PutU32(b.data() + at, v); }

// The first 88 bytes of an EMF header record with the given frame (0.01 mm).
inline std::string EmfHeader(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    std::string b(88, '\0');
    PutU32(b, 0, 1);   // EMR_HEADER
    PutU32(b, 4, 88);  // record size
    PutU32(b, 24, static_cast<uint32_t>(left));
    PutU32(b, 28, static_cast<uint32_t>(top));
    PutU32(b, 32, static_cast<uint32_t>(right));
    PutU32(b, 36, static_cast<uint32_t>(bottom));
    std::memcpy(b.data() + 40, " EMF", 4);
    return b;
}

// A 22-byte placeable WMF header.
inline std::string WmfPlaceable(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                uint16_t inch) {
    std::string b(22, '\0');
    std::memcpy(b.data(), "\xd7\xcd\xc6\x9a", 4);
    PutU16(b, 6, static_cast<uint16_t>(left));
    PutU16(b, 8, static_cast<uint16_t>(top));
    PutU16(b, 10, static_cast<uint16_t>(right));
    PutU16(b, 12, static_cast<uint16_t>(bottom));
    PutU16(b, 14, inch);
    return b;
}

}  // namespace kolvara::test
