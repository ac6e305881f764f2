#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/Color.h"

namespace kolvara {

inline constexpr uint32_t kCfmColor = 0x40000000;          // CFM_COLOR
inline constexpr uint32_t kCfmBackColor = 0x04000000;      // CFM_BACKCOLOR
inline constexpr uint32_t kCfeAutoColor = 0x40000000;      // CFE_AUTOCOLOR
inline constexpr uint32_t kCfeAutoBackColor = 0x04000000;  // CFE_AUTOBACKCOLOR
inline constexpr uint32_t kColorMasks = kCfmColor | kCfmBackColor;
inline constexpr uint8_t kShiftJisCharset = 128;

// The 84-byte character format record of a rich edit, field for field.
struct CharFormat2A {
    uint32_t cbSize;
    uint32_t dwMask;
    uint32_t dwEffects;
    int32_t yHeight;
    int32_t yOffset;
    ColorRef crTextColor;
    uint8_t bCharSet;
    uint8_t bPitchAndFamily;
    char szFaceName[32];
    uint16_t wWeight;
    int16_t sSpacing;
    ColorRef crBackColor;
    uint32_t lcid;
    uint32_t dwReserved;
    int16_t sStyle;
    uint16_t wKerning;
    uint8_t bUnderlineType;
    uint8_t bAnimation;
    uint8_t bRevAuthor;
    uint8_t bReserved1;
};

static_assert(sizeof(CharFormat2A) == 84);
static_assert(offsetof(CharFormat2A, cbSize) == 0);
static_assert(offsetof(CharFormat2A, dwMask) == 4);
static_assert(offsetof(CharFormat2A, dwEffects) == 8);
static_assert(offsetof(CharFormat2A, crTextColor) == 20);
static_assert(offsetof(CharFormat2A, szFaceName) == 26);
static_assert(offsetof(CharFormat2A, crBackColor) == 64);
static_assert(offsetof(CharFormat2A, sStyle) == 76);

// The colours of one position. Every other field of a position's character
// format is the document's base format (its font), which no operation changes.
struct CellFormat {
    uint32_t effects = kCfeAutoColor | kCfeAutoBackColor;
    ColorRef text = 0;
    ColorRef back = 0;
    bool operator==(const CellFormat&) const = default;
};

inline CharFormat2A ZeroCharFormat() {
    CharFormat2A f;
    std::memset(&f, 0, sizeof f);
    return f;
}

}  // namespace kolvara
