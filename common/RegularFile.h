#pragma once

#include <cstdint>
#include <optional>

#include "common/UniqueFd.h"

namespace kolvara {

struct RegularFile {
    UniqueFd fd;
    uint64_t size = 0;  // when it was opened
};

// Opens path for reading, but keeps it only when it is a regular file: a FIFO
// or a device would block or never end. The open itself does not wait on a
// FIFO, and the descriptor is closed on exec. std::nullopt on failure, with
// errno: the open's or fstat's own, EISDIR for a folder, ENODEV for any other
// file that is not a regular one.
std::optional<RegularFile> OpenRegularFile(const char* path);

}  // namespace kolvara
