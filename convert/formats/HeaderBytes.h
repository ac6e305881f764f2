#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/PictureFormat.h"

// What the format files share when they read a header.
namespace kolvara::formats {

inline bool StartsWith(std::string_view b, std::string_view prefix) {
    return b.substr(0, prefix.size()) == prefix;
}

// value × kMetafileDpi / unitsPerInch, rounded half up (value and units are positive).
inline int64_t ToPixels(int64_t value, int64_t unitsPerInch) {
    return (value * kMetafileDpi + unitsPerInch / 2) / unitsPerInch;
}

// The size, or std::nullopt when it has no area.
inline std::optional<PixelSize> NonEmpty(PixelSize size) {
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    return size;
}

}  // namespace kolvara::formats
