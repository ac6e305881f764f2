#include "decoder/Sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

#include "common/UniqueFd.h"

// What older kernel headers do not name yet.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

namespace kolvara {
namespace {

bool SetLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return setrlimit(resource, &limit) == 0;
}

// ---- Landlock ---------------------------------------------------------------

// The ruleset as the newest kernels take it; older ones are given the part
// they know.
struct RulesetAttributes {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;
    uint64_t scoped;
};

struct PathBeneath {
    uint64_t allowedAccess;
    int32_t parentFd;
} __attribute__((packed));

// The Landlock version of the kernel; 0 when it has none (or has it switched off).
int LandlockVersion() {
    const long version =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version < 0 ? 0 : static_cast<int>(version);
}

// The file access rights that a ruleset of the version handles: all it knows.
uint64_t HandledFileAccess(int version) {
    uint64_t access = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // version 1
    if (version >= 2) access |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3) access |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (version >= 5) access |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return access;
}

// Only the folders can be read, nothing written, executed or made anywhere;
// from version 4 on no TCP port bound or connected to, from 6 on no signal
// or abstract socket reaches a process outside.
SandboxResult RestrictFiles(const std::vector<std::string>& readableFolders) {
    const int version = LandlockVersion();
    if (version == 0) return SandboxResult::kNoFileRules;
    RulesetAttributes attributes{};
    attributes.handledAccessFs = HandledFileAccess(version);
    size_t size = sizeof attributes.handledAccessFs;
    if (version >= 4) {
        attributes.handledAccessNet =
            LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (version >= 6) {
        attributes.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
        size = sizeof attributes;
    }
    const UniqueFd ruleset(
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0)));
    if (!ruleset.valid()) return SandboxResult::kFailed;
    for (const std::string& folder : readableFolders) {
        const UniqueFd parent(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid()) continue;  // a folder that is not there needs no rule
        PathBeneath rule{LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR, parent.get()};
        if (syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0) !=
            0)
            return SandboxResult::kFailed;
    }
    if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) return SandboxResult::kFailed;
    return SandboxResult::kFull;
}

// ---- The system call filter ---------------------------------------------------

struct FilterDeleter {
    void operator()(void* filter) const { seccomp_release(filter); }
};

// Allowed whatever their arguments: memory, threads' own business, time,
// reading from descriptors already open, ending.
constexpr const char* kAllowed[] = {"read",
                                    "readv",
                                    "pread64",
                                    "preadv",
                                    "preadv2",
                                    "lseek",
                                    "close",
                                    "fstat",
                                    "brk",
                                    "munmap",
                                    "mremap",
                                    "madvise",
                                    "msync",
                                    "futex",
                                    "futex_waitv",
                                    "set_robust_list",
                                    "get_robust_list",
                                    "rseq",
                                    "sched_yield",
                                    "rt_sigaction",
                                    "rt_sigprocmask",
                                    "rt_sigreturn",
                                    "sigaltstack",
                                    "restart_syscall",
                                    "getpid",
                                    "gettid",
                                    "getuid",
                                    "geteuid",
                                    "getgid",
                                    "getegid",
                                    "clock_gettime",
                                    "clock_getres",
                                    "clock_nanosleep",
                                    "nanosleep",
                                    "gettimeofday",
                                    "time",
                                    "getrandom",
                                    "sysinfo",
                                    "uname",
                                    "exit",
                                    "exit_group",
                                    "poll",
                                    "ppoll",
                                    "eventfd2",
                                    "membarrier",
                                    "getrlimit"};

// Allowed when files may be opened (read only; Landlock says which).
constexpr const char* kAllowedWithFiles[] = {"getdents64", "readlink",   "readlinkat", "access",
                                             "faccessat",  "faccessat2", "stat",       "lstat",
                                             "statfs",     "fstatfs"};

}  // namespace

bool LimitThisProcess(const ProcessLimits& limits) {
    bool ok = true;
    const auto cpu = static_cast<rlim_t>(limits.cpuSeconds);
    ok &= SetLimit(RLIMIT_CPU, cpu, cpu + 1);
    if (limits.addressSpace != 0)
        ok &= SetLimit(RLIMIT_AS, limits.addressSpace, limits.addressSpace);
    ok &= SetLimit(RLIMIT_FSIZE, limits.fileBytes, limits.fileBytes);
    ok &= SetLimit(RLIMIT_CORE, 0, 0);
    const auto files = static_cast<rlim_t>(limits.openFiles);
    ok &= SetLimit(RLIMIT_NOFILE, files, files);
    return ok;
}

bool DieWithParent() {
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    // The parent may have gone before the request was made.
    return getppid() == parent;
}

namespace {

bool RestrictSystemCalls(bool mayOpenFiles, [[maybe_unused]] int pixelFd) {
    const std::unique_ptr<void, FilterDeleter> filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    if (!filter) return false;
    void* f = filter.get();
    // Every thread, also those the libraries have already started.
    if (seccomp_attr_set(f, SCMP_FLTATR_CTL_TSYNC, 1) != 0) return false;
    const uint32_t allow = SCMP_ACT_ALLOW;
    bool ok = true;
    const auto allowNamed = [&](const char* name) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR) ok &= seccomp_rule_add(f, allow, call, 0) == 0;
    };
    for (const char* name : kAllowed) allowNamed(name);
    if (mayOpenFiles)
        for (const char* name : kAllowedWithFiles) allowNamed(name);

    // Calls whose arguments live in memory the filter cannot read: refused as
    // unknown, so that the C library falls back on the plain calls checked here.
    for (const char* name : {"clone3", "openat2"}) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR)
            ok &= seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), call, 0) == 0;
    }

    // Writes to standard output (the answer) and standard error only.
    for (const int call : {SCMP_SYS(write), SCMP_SYS(writev)})
        for (const scmp_datum_t fd : {STDOUT_FILENO, STDERR_FILENO})
            ok &= seccomp_rule_add(f, allow, call, 1, SCMP_A0_32(SCMP_CMP_EQ, fd)) == 0;
#if defined(KOLVARA_ADDRESS_SANITIZER)
    // The sanitizers tell whether memory can be read by writing it into a
    // pipe of their own (an object's dynamic type is checked so): in their
    // build, pipes, and writes to descriptors above those the helper is given.
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(pipe2), 0) == 0;
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(pipe), 0) == 0;
    const auto given = static_cast<scmp_datum_t>(pixelFd > STDERR_FILENO ? pixelFd : STDERR_FILENO);
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(write), 1, SCMP_A0_32(SCMP_CMP_GT, given)) == 0;
#endif

    // Memory, but none executable: no code can be made at run time.
    const auto exec = static_cast<scmp_datum_t>(PROT_EXEC);
    ok &=
        seccomp_rule_add(f, allow, SCMP_SYS(mmap), 1, SCMP_A2_32(SCMP_CMP_MASKED_EQ, exec, 0)) == 0;
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(mprotect), 1,
                           SCMP_A2_32(SCMP_CMP_MASKED_EQ, exec, 0)) == 0;

    // New threads, which share everything with the process; anything else
    // would be a new process.
    const auto thread = static_cast<scmp_datum_t>(CLONE_THREAD);
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(clone), 1,
                           SCMP_A0_64(SCMP_CMP_MASKED_EQ, thread, thread)) == 0;

    // Signals only to itself (abort() sends one).
    const auto self = static_cast<scmp_datum_t>(getpid());
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(kill), 1, SCMP_A0_32(SCMP_CMP_EQ, self)) == 0;
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(tgkill), 1, SCMP_A0_32(SCMP_CMP_EQ, self)) == 0;

    // Its own limits may be read, never set, nor anyone else's; the
    // processors a thread may run on only read (thread pools size themselves
    // by them).
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(prlimit64), 2, SCMP_A0_32(SCMP_CMP_EQ, 0),
                           SCMP_A2_64(SCMP_CMP_EQ, 0)) == 0;
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(sched_getaffinity), 0) == 0;

    // The only device request: whether a descriptor is a terminal.
    ok &= seccomp_rule_add(f, allow, SCMP_SYS(ioctl), 1,
                           SCMP_A1_64(SCMP_CMP_EQ, static_cast<scmp_datum_t>(TCGETS))) == 0;

    // Descriptor flags, no owners or signals.
    for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD_CLOEXEC})
        ok &= seccomp_rule_add(f, allow, SCMP_SYS(fcntl), 1,
                               SCMP_A1_32(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command))) == 0;

    // The status of a descriptor already open; of a path too when files may
    // be opened.
    const auto emptyPath = static_cast<scmp_datum_t>(AT_EMPTY_PATH);
    if (mayOpenFiles) {
        ok &= seccomp_rule_add(f, allow, SCMP_SYS(newfstatat), 0) == 0;
        ok &= seccomp_rule_add(f, allow, SCMP_SYS(statx), 0) == 0;
    } else {
        ok &= seccomp_rule_add(f, allow, SCMP_SYS(newfstatat), 1,
                               SCMP_A3_32(SCMP_CMP_MASKED_EQ, emptyPath, emptyPath)) == 0;
        ok &= seccomp_rule_add(f, allow, SCMP_SYS(statx), 1,
                               SCMP_A2_32(SCMP_CMP_MASKED_EQ, emptyPath, emptyPath)) == 0;
    }

    // Files opened for reading only.
    if (mayOpenFiles) {
        const auto writing =
            static_cast<scmp_datum_t>(O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_TMPFILE);
        ok &= seccomp_rule_add(f, allow, SCMP_SYS(openat), 1,
                               SCMP_A2_32(SCMP_CMP_MASKED_EQ, writing, 0)) == 0;
    }

    return ok && seccomp_load(f) == 0;
}

}  // namespace

SandboxResult EnterSandbox(const SandboxPolicy& policy) {
    // Away from the terminal that started the program: nothing typed into it
    // and no signal from it.
    if (getsid(0) != getpid() && setsid() < 0) return SandboxResult::kFailed;
    // Landlock and the filter both need this; it also keeps set-user-ID
    // programs from gaining anything, were any to be started.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return SandboxResult::kFailed;
    const SandboxResult files = RestrictFiles(policy.readableFolders);
    if (files == SandboxResult::kFailed) return files;
    // Without Landlock, no folder can be singled out: then files stay
    // readable when some have to be, else none can be opened.
    const bool mayOpen = !policy.readableFolders.empty();
    if (!RestrictSystemCalls(mayOpen, policy.pixelFd)) return SandboxResult::kFailed;
    return files;
}

}  // namespace kolvara
