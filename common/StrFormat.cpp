/*
 * Formats in two passes, one to measure and one to write.
 */
#include "common/StrFormat.h"

#include <cstdarg>
#include <cstdio>

namespace kolvara {

std::string StrFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up the va_list it is given, so it gets a copy.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    // A formatting error (negative size) gives an empty string.
    if (size > 0) {
        out.resize(static_cast<size_t>(size));
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    va_end(args);
    return out;
}

}  // namespace kolvara
