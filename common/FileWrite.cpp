#include "common/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

#include "common/Error.h"
#include "common/Path.h"
#include "common/StrFormat.h"

namespace kolvara {
namespace {

std::atomic<bool> unnamedUnsupported{false};

// As many links in a row as the system itself follows before it gives up.
constexpr int kMaxLinkHops = 40;

// Attempts at a hidden name that nobody else holds.
constexpr int kNameAttempts = 100;

using Produce = std::function<void(const FileBytesWriter&)>;

std::string UniqueSuffix() {
    static std::atomic<uint64_t> counter{0};
    const auto clock =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t mixed = (clock * 0x9E3779B97F4A7C15ull) ^
                           (static_cast<uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1);
    return StrFormat("%016llx", static_cast<unsigned long long>(mixed));
}

std::string HiddenName(const std::string& folder) {
    return folder + ".kolvara-" + UniqueSuffix() + ".tmp";
}

// The name that a write to path reaches, with the symbolic links at its end
// followed. False when they go round in a circle or cannot be read.
bool FollowLinks(std::string path, std::string& out) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = std::move(path);
            return true;
        }
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0) return false;
            if (static_cast<size_t>(n) < target.size()) {
                target.resize(static_cast<size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (target.empty()) return false;
        path = target.front() == '/' ? target : std::string(ExtractFilePath(path)) + target;
    }
    return false;
}

// An open file, closed when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // False when the system reports a failure at the close: a late write error.
    bool Close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

// Removes a named temporary unless it has been put in place.
class NameGuard {
  public:
    NameGuard() = default;
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;
    ~NameGuard() {
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    void Hold(std::string name) { name_ = std::move(name); }
    void Release() { name_.clear(); }

  private:
    std::string name_;
};

// Thrown by the file's writer when the system refuses its bytes.
struct WriteRefused {};

// Runs produce into fd. False when the system refused bytes; whatever produce
// throws itself passes on.
bool ProduceInto(int fd, const Produce& produce) {
    try {
        produce([fd](std::string_view bytes) {
            if (!WriteAll(fd, bytes)) throw WriteRefused{};
        });
    } catch (const WriteRefused&) {
        return false;
    }
    return true;
}

// A file without a name in folder, gone with the process unless it is linked.
int OpenUnnamed(const std::string& folder) {
    if (unnamedUnsupported) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // 0666 lets the umask decide, as for any newly created file.
    return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// What a file system without unnamed files (or an older kernel) answers.
bool UnnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int OpenNamed(const std::string& folder, std::string& name) {
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        name = HiddenName(folder);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

// Gives the unnamed file at fd the name `name`; errno says why not.
bool LinkAs(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT) return false;
    // No /proc: a process that may search every folder can still link the file itself.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Puts the complete unnamed file at target: under that name directly when it
// is free, otherwise under a hidden name that is renamed over the old file
// (a link never takes the place of an existing name).
bool PutInPlace(int fd, const std::string& folder, const std::string& target, bool exists) {
    if (!exists) {
        if (LinkAs(fd, target)) return true;
        if (errno != EEXIST) return false;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string hidden = HiddenName(folder);
        if (!LinkAs(fd, hidden)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (::rename(hidden.c_str(), target.c_str()) == 0) return true;
        ::unlink(hidden.c_str());
        return false;
    }
    return false;
}

// Makes the new name itself durable; some file systems cannot sync a folder,
// and by then the file is in place, so a failure here changes nothing.
void SyncFolder(const std::string& folder) {
    const FileDescriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

class Writer {
  public:
    Writer(const std::string& path, FileWriteMode mode) : path_(path), mode_(mode) {}

    void Write(const Produce& produce) const {
        std::string target;
        if (!FollowLinks(path_, target)) throw CreateError();

        struct stat old {};
        const bool exists = ::stat(target.c_str(), &old) == 0;
        if (exists && !S_ISREG(old.st_mode)) {
            if (S_ISDIR(old.st_mode) || !mode_.throughSpecialFiles) throw CreateError();
            WriteThrough(target, produce);
            return;
        }
        // A file we may not write must stay as it is, even though the rename
        // would get past its permissions.
        if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            throw CreateError();
        }

        const std::string folder(ExtractFilePath(target));
        std::string named;  // the temporary's name, when it has one
        int opened = OpenUnnamed(folder);
        if (opened < 0 && UnnamedUnsupported(errno)) opened = OpenNamed(folder, named);
        const int openError = errno;
        FileDescriptor fd(opened);
        if (fd.get() < 0) {
            const bool folderLocked = openError == EACCES || openError == EPERM;
            if (mode_.rewriteInPlaceInLockedFolder && exists && folderLocked) {
                RewriteInPlace(target, produce);
                return;
            }
            throw CreateError();
        }
        NameGuard guard;
        if (!named.empty()) guard.Hold(named);

        if (exists) {
            // The old file's owner where we may give it (running as root), and its permissions.
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
                if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
                    // Not allowed: the new file stays ours, with the old permissions.
                }
            }
            ::fchmod(fd.get(), old.st_mode & 07777);
        }

        if (!ProduceInto(fd.get(), produce)) throw WriteError();
        if (mode_.synced && ::fsync(fd.get()) != 0) throw WriteError();
        if (named.empty()) {
            if (!PutInPlace(fd.get(), folder, target, exists)) throw CreateError();
            // Local file systems report write errors by now; one that reports
            // them only at the close has no unnamed files.
            fd.Close();
        } else {
            if (!fd.Close()) throw WriteError();
            if (::rename(named.c_str(), target.c_str()) != 0) throw CreateError();
            guard.Release();
        }
        if (mode_.synced) SyncFolder(folder);
    }

  private:
    Error CreateError() const {
        return Error(StrFormat("ファイル %s を作成できません", path_.c_str()));
    }
    static Error WriteError() { return Error("ストリームへの書き込みエラー"); }

    // A FIFO or a device has no content to replace: its bytes go straight in.
    void WriteThrough(const std::string& target, const Produce& produce) const {
        FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0) throw CreateError();
        if (!ProduceInto(fd.get(), produce)) throw WriteError();
        if (!fd.Close()) throw WriteError();
    }

    // The folder lets nobody add a name, but the file itself may be written (a
    // settings file made writable for users in a folder they may not change).
    // Emptying and rewriting it is not atomic, yet without it the agreement
    // would never be stored and the terms would come back at every start.
    void RewriteInPlace(const std::string& target, const Produce& produce) const {
        FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::ftruncate(fd.get(), 0) != 0) {
            throw CreateError();
        }
        if (!ProduceInto(fd.get(), produce)) throw WriteError();
        if (mode_.synced && ::fsync(fd.get()) != 0) throw WriteError();
        if (!fd.Close()) throw WriteError();
    }

    const std::string& path_;
    FileWriteMode mode_;
};

}  // namespace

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

void WriteFileReplacing(const std::string& path, std::string_view data, FileWriteMode mode) {
    WriteFileReplacingStreamed(
        path, [data](const FileBytesWriter& write) { write(data); }, mode);
}

void WriteFileReplacingStreamed(const std::string& path, const Produce& produce,
                                FileWriteMode mode) {
    Writer(path, mode).Write(produce);
}

namespace filewrite_testing {
void SetUnnamedTemporariesUnsupported(bool unsupported) { unnamedUnsupported = unsupported; }
}  // namespace filewrite_testing

}  // namespace kolvara
