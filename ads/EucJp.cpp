/*
 * Converts EUC-JP lines to Shift_JIS in place. The line converter walks the bytes and strips the
 * high bits of each two-byte character before the row/cell arithmetic.
 */
#include "ads/EucJp.h"

namespace kolvara {

void EucToShiftJisLines(StringList& list) {
    for (std::string& entry : list) entry = EucToShiftJis(entry);
}

std::string EucToShiftJis(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t p = 0;
    while (p < s.size()) {
        const auto b = static_cast<uint8_t>(s[p]);
        const auto n = static_cast<uint8_t>(p + 1 < s.size() ? s[p + 1] : 0);
        if (b >= 0xA1 && b <= 0xFE) {
            out +=
                JisPairToShiftJis(static_cast<uint8_t>(b - 0x80), static_cast<uint8_t>(n - 0x80));
            // May step past the end after a truncated pair; the loop condition then stops.
            p += 2;
        } else if (b == 0x8E && n >= 0xA1 && n <= 0xDF) {
            out += static_cast<char>(n);
            p += 2;
        } else {
            out += static_cast<char>(b);
            p += 1;
        }
    }
    return out;
}

std::string JisPairToShiftJis(uint8_t row, uint8_t cell) {
    if (row < 0x21 || row > 0x7E) return {};
    // Two rows share one lead byte: row 0x24, cell 0x22 gives 0x82 0xA0.
    const auto first = static_cast<uint8_t>(((row + 1) >> 1) + (row < 0x5F ? 0x70 : 0xB0));
    uint8_t second;
    if (row % 2 == 0) {
        second = static_cast<uint8_t>(cell + 0x7E);
    } else {
        // The extra one from 0x60 on skips 0x7F: cell 0x5F gives 0x7E, 0x60 gives 0x80.
        second = static_cast<uint8_t>(cell + (cell < 0x60 ? 0x1F : 0x20));
    }
    return {static_cast<char>(first), static_cast<char>(second)};
}

}  // namespace kolvara
