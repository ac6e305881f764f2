#pragma once

#include <string>

namespace kolvara {

// printf-style formatting into a std::string (for the program's message and label texts).
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kolvara
