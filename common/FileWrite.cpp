#include "common/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/Error.h"
#include "common/StrFormat.h"

namespace kolvara {
namespace {

std::string UniqueSuffix() {
    static std::atomic<uint64_t> counter{0};
    const auto clock =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t mixed = (clock * 0x9E3779B97F4A7C15ull) ^
                           (static_cast<uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1);
    return StrFormat("%016llx", static_cast<unsigned long long>(mixed));
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Thrown by the file's writer when the system refuses its bytes.
struct WriteRefused {};

}  // namespace

void WriteFileReplacing(const std::string& path, std::string_view data, Durability durability) {
    WriteFileReplacingStreamed(
        path, [data](const FileBytesWriter& write) { write(data); }, durability);
}

void WriteFileReplacingStreamed(const std::string& path,
                                const std::function<void(const FileBytesWriter&)>& produce,
                                Durability durability) {
    const auto createError = [&] {
        return Error(StrFormat("ファイル %s を作成できません", path.c_str()));
    };
    // A file we may not write must stay as it is, even though the rename would
    // get past its permissions.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        throw createError();
    }

    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + ".kolvara-" + UniqueSuffix() + ".tmp";
        // 0666 lets the umask decide, as for any newly created file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw createError();

    // Keep the permissions the user gave the old file.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
    }

    bool written = true;
    try {
        produce([fd](std::string_view bytes) {
            if (!WriteAll(fd, bytes)) throw WriteRefused{};
        });
    } catch (const WriteRefused&) {
        written = false;
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (written && durability == Durability::kSynced) written = ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (!written) {
        ::unlink(temp.c_str());
        throw Error("ストリームへの書き込みエラー");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw createError();
    }
}

}  // namespace kolvara
