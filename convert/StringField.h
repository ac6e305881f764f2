#pragma once

#include <string>
#include <string_view>

namespace kolvara {

inline constexpr int kMaxStringFieldChars = 10;

// The string a run repeats, from what the user typed (UTF-8) to code page 932.
// Throws kolvara::Error when it holds a character that code page 932 cannot
// hold or is longer than kMaxStringFieldChars characters.
std::string StringFieldText(std::string_view utf8);

}  // namespace kolvara
