#include "common/FileWrite.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/Error.h"
#include "common/Path.h"
#include "common/StrFormat.h"
#include "common/SystemError.h"
#include "common/UniqueFd.h"

namespace kolvara {
namespace {

using Produce = std::function<void(const FileBytesWriter&)>;

// Attempts at a hidden name that nobody else holds.
constexpr int kNameAttempts = 100;

// Reasons of our own, where no error number says it.
constexpr const char* kPlantedLinkReason = "他のユーザーが作ったシンボリック リンクです";
constexpr const char* kNotAFileReason = "通常のファイルではありません";

std::string UniqueSuffix() {
    static std::atomic<uint64_t> counter{0};
    const auto clock =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t mixed = (clock * 0x9E3779B97F4A7C15ull) ^
                           (static_cast<uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1);
    return StrFormat("%016llx", static_cast<unsigned long long>(mixed));
}

std::string HiddenName() { return ".kolvara-" + UniqueSuffix() + ".tmp"; }

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The process's umask, read without changing it where /proc tells it.
mode_t CurrentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// What a file system without unnamed files (or an older kernel) answers.
bool UnnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Thrown by the file's writer when the system refuses its bytes.
struct WriteRefused {
    int error;
};

// Gives the unnamed file at fd the name `name` in folder; errno says why not.
bool LinkAs(int fd, int folder, const std::string& name) {
    if (::linkat(AT_FDCWD, ProcPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT) return false;
    // No /proc: a process that may search every folder can still link the file itself.
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Holds back the signals that end a process by default (SIGTERM as at
// logout, SIGINT, SIGHUP, SIGQUIT) for as long as it lives: the two steps that
// put a finished file in place then happen both or not at all, and a signal
// that came meanwhile takes effect right after.
class TerminationSignalsHeld {
  public:
    TerminationSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

  private:
    sigset_t old_;
};

// Removes a named temporary unless it has been put in place.
class NameGuard {
  public:
    NameGuard() = default;
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;
    ~NameGuard() {
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    }
    void Hold(int folder, std::string name) {
        folder_ = folder;
        name_ = std::move(name);
    }
    void Release() { name_.clear(); }

  private:
    int folder_ = -1;
    std::string name_;
};

// Where a write goes: a folder (open) and a name in it.
struct Place {
    UniqueFd folder;
    std::string name;
};

class Writer {
  public:
    Writer(const std::string& path, FileWriteMode mode) : path_(path), mode_(mode) {}

    void Write(const Produce& produce) const {
        const std::string_view folderPath = ExtractFilePath(path_);
        const std::string name(ExtractFileName(path_));
        if (name.empty()) Fail(path_.empty() ? ENOENT : EISDIR);
        Place place{UniqueFd(::open(folderPath.empty() ? "." : std::string(folderPath).c_str(),
                                    O_PATH | O_DIRECTORY | O_CLOEXEC)),
                    name};
        if (!place.folder.valid()) Fail(errno);

        struct stat entry {};
        const bool link =
            ::fstatat(place.folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(entry.st_mode);
        if (link && PlantedLink(place.folder.get(), entry)) FailWith(kPlantedLinkReason);

        // The kernel follows the links, with its own protections.
        UniqueFd target(::openat(place.folder.get(), name.c_str(), O_PATH | O_CLOEXEC));
        if (!target.valid()) {
            if (errno != ENOENT) Fail(errno);
            if (link) {
                // A link to nothing yet: the file is made where it points
                // (through the kernel again), then replaced like any other.
                target.Reset(::openat(place.folder.get(), name.c_str(),
                                      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
                if (!target.valid()) Fail(errno);
            } else {
                Replace(place, std::nullopt, produce);
                return;
            }
        }
        struct stat old {};
        if (::fstat(target.get(), &old) != 0) Fail(errno);
        if (S_ISDIR(old.st_mode)) Fail(EISDIR);
        if (!S_ISREG(old.st_mode)) {
            if (!mode_.throughSpecialFiles) FailWith(kNotAFileReason);
            WriteThrough(target.get(), produce);
            return;
        }
        if (link) place = Locate(target.get(), old);
        // A file we may not write must stay as it is, even though the rename
        // would get past its permissions.
        if (::faccessat(place.folder.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
        Replace(place, old, produce, target.get());
    }

  private:
    [[noreturn]] void Fail(int error) const { FailWith(SystemErrorReason(error)); }
    [[noreturn]] void FailWith(const std::string& reason) const {
        throw Error(WithReason(StrFormat("ファイル %s を作成できません", path_.c_str()), reason));
    }
    [[noreturn]] void FailWrite(int error) const {
        throw Error(WithReason("ストリームへの書き込みエラー", SystemErrorReason(error)));
    }
    std::string WithReason(const std::string& message, const std::string& reason) const {
        return mode_.reasons ? message + "（" + reason + "）" : message;
    }

    // A link that the kernel's protection of sticky folders would not follow:
    // in a sticky folder that everybody may write, owned by neither this user
    // nor the folder's owner.
    static bool PlantedLink(int folder, const struct stat& link) {
        struct stat dir {};
        if (::fstat(folder, &dir) != 0) return true;
        return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) && link.st_uid != ::geteuid() &&
               link.st_uid != dir.st_uid;
    }

    // The folder and name of the file that the kernel reached through links,
    // as the kernel names it; checked to hold that very file.
    Place Locate(int target, const struct stat& file) const {
        std::string full(4096, '\0');
        const ssize_t n = ::readlink(ProcPath(target).c_str(), full.data(), full.size());
        if (n <= 0 || static_cast<size_t>(n) >= full.size() || full[0] != '/') Fail(ELOOP);
        full.resize(static_cast<size_t>(n));
        const size_t slash = full.rfind('/');
        Place place{UniqueFd(::open(slash == 0 ? "/" : full.substr(0, slash).c_str(),
                                    O_PATH | O_DIRECTORY | O_CLOEXEC)),
                    full.substr(slash + 1)};
        struct stat there {};
        if (!place.folder.valid() ||
            ::fstatat(place.folder.get(), place.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            there.st_dev != file.st_dev || there.st_ino != file.st_ino)
            Fail(ELOOP);
        return place;
    }

    // Runs produce into fd; whatever produce throws itself passes on.
    void ProduceInto(int fd, const Produce& produce) const {
        try {
            produce([fd](std::string_view bytes) {
                if (!WriteAll(fd, bytes)) throw WriteRefused{errno};
            });
        } catch (const WriteRefused& refused) {
            FailWrite(refused.error);
        }
    }

    // The new file, written whole beside the old one (if any), then put in its place.
    void Replace(const Place& place, const std::optional<struct stat>& old, const Produce& produce,
                 int existing = -1) const {
        const int folder = place.folder.get();
        std::string named;  // the temporary's name, when it has one
        UniqueFd fd;
        int error = EOPNOTSUPP;
        if (mode_.unnamedTemporaries) {
            fd.Reset(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            error = errno;
        }
        if (!fd.valid() && UnnamedUnsupported(error)) {
            for (int attempt = 0; attempt < kNameAttempts && !fd.valid(); ++attempt) {
                named = HiddenName();
                fd.Reset(::openat(folder, named.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                error = errno;
                if (!fd.valid() && error != EEXIST) break;
            }
        }
        if (!fd.valid()) {
            const bool folderLocked = error == EACCES || error == EPERM;
            if (mode_.rewriteInPlaceInLockedFolder && old && folderLocked) {
                RewriteInPlace(existing, produce);
                return;
            }
            Fail(error);
        }
        NameGuard guard;
        if (!named.empty()) guard.Hold(folder, named);

        // Only ours (0600) while it is written; the file's own permissions
        // once it is whole.
        ProduceInto(fd.get(), produce);
        GiveOwnerAndPermissions(fd.get(), old);
        if (mode_.synced && ::fsync(fd.get()) != 0) FailWrite(errno);
        if (named.empty()) {
            if (!PutInPlace(fd.get(), place, old.has_value())) Fail(errno);
            // Local file systems report write errors by now; one that reports
            // them only at the close has no unnamed files.
            fd.Close();
        } else {
            if (!fd.Close()) FailWrite(errno);
            if (::renameat(folder, named.c_str(), folder, place.name.c_str()) != 0) Fail(errno);
            guard.Release();
        }
        if (mode_.synced) SyncFolder(folder);
    }

    // The new file gets the old one's permission bits (never set-user-ID or
    // set-group-ID) and, where we may give it, its owner; a new one 0666 less
    // the umask.
    void GiveOwnerAndPermissions(int fd, const std::optional<struct stat>& old) const {
        if (!old) {
            if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) Fail(errno);
            return;
        }
        if (::geteuid() == 0) {
            if ((old->st_uid != 0 || old->st_gid != ::getegid()) &&
                ::fchown(fd, old->st_uid, old->st_gid) != 0)
                Fail(errno);
        } else if (old->st_gid != ::getegid() &&
                   ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0 && errno != EPERM) {
            // A group we are not in: the new file keeps ours (EPERM).
            Fail(errno);
        }
        if (::fchmod(fd, old->st_mode & 0777) != 0) Fail(errno);
    }

    // Puts the complete unnamed file at its name: directly when the name is
    // free, otherwise under a hidden name that is renamed over the old file (a
    // link never takes the place of an existing name).
    static bool PutInPlace(int fd, const Place& place, bool exists) {
        const int folder = place.folder.get();
        if (!exists) {
            if (LinkAs(fd, folder, place.name)) return true;
            if (errno != EEXIST) return false;
        }
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string hidden = HiddenName();
            // The hidden name must not outlive the rename, whatever signal comes.
            const TerminationSignalsHeld held;
            if (!LinkAs(fd, folder, hidden)) {
                if (errno == EEXIST) continue;
                return false;
            }
            if (::renameat(folder, hidden.c_str(), folder, place.name.c_str()) == 0) return true;
            const int error = errno;
            ::unlinkat(folder, hidden.c_str(), 0);
            errno = error;
            return false;
        }
        return false;
    }

    // Makes the new name itself durable; some file systems cannot sync a folder,
    // and by then the file is in place, so a failure here changes nothing.
    static void SyncFolder(int folder) {
        const UniqueFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid()) ::fsync(dir.get());
    }

    // A FIFO, a device or an open descriptor has no content to replace: its
    // bytes go straight in. Opened again through the kernel's own name for
    // what the path reached (a pipe behind /dev/stdout has no other).
    void WriteThrough(int target, const Produce& produce) const {
        UniqueFd fd(::open(ProcPath(target).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid() && errno == ENOENT)
            fd.Reset(::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid()) Fail(errno);
        ProduceInto(fd.get(), produce);
        if (!fd.Close()) FailWrite(errno);
    }

    // The folder lets nobody add a name, but the file itself may be written (a
    // settings file made writable for users in a folder they may not change).
    // Emptying and rewriting it is not atomic, yet without it the agreement
    // would never be stored and the terms would come back at every start.
    void RewriteInPlace(int existing, const Produce& produce) const {
        UniqueFd fd(
            ::open(ProcPath(existing).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) Fail(errno);
        if (!S_ISREG(st.st_mode)) FailWith(kNotAFileReason);
        if (::ftruncate(fd.get(), 0) != 0) Fail(errno);
        ProduceInto(fd.get(), produce);
        if (mode_.synced && ::fsync(fd.get()) != 0) FailWrite(errno);
        if (!fd.Close()) FailWrite(errno);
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

bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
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

}  // namespace kolvara
