#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kolvara {

// A signed 32-bit integer from text: optional leading blanks and sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x" (any letter
// case). Decimal must fit the signed range; hexadecimal takes any 32-bit
// pattern, so "$FFFFFFFF" is -1. Anything else, the empty text included, gives
// std::nullopt.
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace kolvara
