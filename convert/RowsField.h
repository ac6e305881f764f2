#pragma once

#include <cstdint>
#include <string_view>

namespace kolvara {

// The rows text as a signed 32-bit integer (ParseInt32's forms). Anything else
// fails with "'%s' is not a valid integer value".
int32_t ParseRows(std::string_view text);

}  // namespace kolvara
