#include "common/Sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

namespace kolvara {
namespace {

bool SetLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return setrlimit(resource, &limit) == 0;
}

struct FilterDeleter {
    void operator()(void* filter) const { seccomp_release(filter); }
};

// System calls refused outright.
constexpr const char* kRefused[] = {
    // network
    "socket", "socketpair", "connect", "bind", "listen", "accept", "accept4",
    // programs and processes (threads come through clone, below)
    "execve", "execveat", "fork", "vfork",
    // files changed, created or removed
    "creat", "truncate", "ftruncate", "fallocate", "unlink", "unlinkat", "rename", "renameat",
    "renameat2", "link", "linkat", "symlink", "symlinkat", "mkdir", "mkdirat", "rmdir", "mknod",
    "mknodat", "chmod", "fchmod", "fchmodat", "chown", "fchown", "lchown", "fchownat", "utime",
    "utimes", "utimensat", "futimesat", "setxattr", "lsetxattr", "fsetxattr", "removexattr",
    "lremovexattr", "fremovexattr", "name_to_handle_at", "open_by_handle_at",
    // other processes and the system
    "ptrace", "process_vm_readv", "process_vm_writev", "tkill", "pidfd_open", "pidfd_send_signal",
    "pidfd_getfd", "mount", "umount2", "pivot_root", "chroot", "unshare", "setns", "bpf",
    "perf_event_open", "userfaultfd", "keyctl", "add_key", "request_key", "kexec_load",
    "init_module", "finit_module", "delete_module", "reboot", "swapon", "swapoff",
    // would do file operations behind the filter's back
    "io_uring_setup", "io_uring_enter", "io_uring_register"};

// Calls whose arguments live in memory the filter cannot read: refused as
// unknown, so that the C library falls back on the plain calls checked here.
constexpr const char* kUnknown[] = {"clone3", "openat2"};

}  // namespace

bool LimitThisProcess(const ProcessLimits& limits) {
    bool ok = true;
    const auto cpu = static_cast<rlim_t>(limits.cpuSeconds);
    ok &= SetLimit(RLIMIT_CPU, cpu, cpu + 1);
    if (limits.addressSpace != 0)
        ok &= SetLimit(RLIMIT_AS, limits.addressSpace, limits.addressSpace);
    ok &= SetLimit(RLIMIT_FSIZE, 0, 0);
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

bool RestrictSystemCalls() {
    const std::unique_ptr<void, FilterDeleter> filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter) return false;
    void* f = filter.get();
    // Every thread, also those the libraries have already started.
    if (seccomp_attr_set(f, SCMP_FLTATR_CTL_TSYNC, 1) != 0) return false;
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    bool ok = true;
    for (const char* name : kRefused) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR) ok &= seccomp_rule_add(f, refuse, call, 0) == 0;
    }
    for (const char* name : kUnknown) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR)
            ok &= seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), call, 0) == 0;
    }

    // A new thread shares everything with its process; anything else would
    // be a new process.
    ok &= seccomp_rule_add(f, refuse, SCMP_SYS(clone), 1,
                           SCMP_A0_64(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;

    // Files open for reading only.
    for (const int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC}) {
        const auto bit = static_cast<scmp_datum_t>(flag);
        ok &= seccomp_rule_add(f, refuse, SCMP_SYS(open), 1,
                               SCMP_A1_32(SCMP_CMP_MASKED_EQ, bit, bit)) == 0;
        ok &= seccomp_rule_add(f, refuse, SCMP_SYS(openat), 1,
                               SCMP_A2_32(SCMP_CMP_MASKED_EQ, bit, bit)) == 0;
    }

    // Signals only to itself (abort() sends one).
    const auto self = static_cast<scmp_datum_t>(getpid());
    ok &= seccomp_rule_add(f, refuse, SCMP_SYS(kill), 1, SCMP_A0_32(SCMP_CMP_NE, self)) == 0;
    ok &= seccomp_rule_add(f, refuse, SCMP_SYS(tgkill), 1, SCMP_A0_32(SCMP_CMP_NE, self)) == 0;

    return ok && seccomp_load(f) == 0;
}

}  // namespace kolvara
