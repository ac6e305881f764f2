/*
 * Checks the descriptor after opening instead of the path before it, so type and size belong to
 * the very file returned, even when the path is replaced meanwhile.
 */
#include "common/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kolvara {

std::optional<RegularFile> OpenRegularFile(const char* path) {
    UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return std::nullopt;
    }
    return RegularFile{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

}  // namespace kolvara
