#pragma once

#include <cstdint>

namespace kolvara {

// A colour as 0x00BBGGRR: red in the lowest byte, the top byte unused.
using ColorRef = uint32_t;

}  // namespace kolvara
