#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Little-endian integers in byte buffers, as the Windows file formats and the
// program's own clipboard form store them. Callers check the bounds first.
namespace kolvara::le {

inline uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t U16(const char* p) { return U16(reinterpret_cast<const unsigned char*>(p)); }
inline uint32_t U32(const char* p) { return U32(reinterpret_cast<const unsigned char*>(p)); }

// The integer at byte offset at of b.
inline uint16_t U16(std::string_view b, size_t at) { return U16(b.data() + at); }
inline uint32_t U32(std::string_view b, size_t at) { return U32(b.data() + at); }
inline int16_t I16(std::string_view b, size_t at) { return static_cast<int16_t>(U16(b, at)); }
inline int32_t I32(std::string_view b, size_t at) { return static_cast<int32_t>(U32(b, at)); }

inline void PutU16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}
inline void PutU32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace kolvara::le
