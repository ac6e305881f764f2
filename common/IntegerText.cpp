/*
 * Parses a 32-bit integer in one pass over sign, prefix and digits, accumulating in 64 bits and
 * applying the sign at the end.
 */
#include "common/IntegerText.h"

namespace kolvara {

std::optional<int32_t> ParseInt32(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == s.size()) return std::nullopt;

    // Negative decimals reach one further, so -2147483648 is accepted while 2147483648 is not.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after every digit, so value fits 32 bits before the next multiplication and
        // cannot wrap.
        if (value > limit) return std::nullopt;
    }
    auto bits = static_cast<uint32_t>(value);
    // Unsigned negation is defined for 0x80000000 too, and turns -$1 into 0xFFFFFFFF, that is -1.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

}  // namespace kolvara
