/*
 * Makes one named attempt at something the sandbox forbids and turns its outcome into a number.
 * The probes keep no state: they make the real system calls, undo what they can, and return true
 * once an attempt has succeeded. RunSandboxProbe finds the probe by name in a table and maps true
 * to 1 and false to 0. Nothing here enters the sandbox, so a result says something about it only
 * when the calling process is already inside.
 */
#include "decoder/SandboxProbe.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace kolvara {
namespace {

// Each probe: true when it did what the sandbox must refuse.
bool ReadFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char byte;
    // Reading 0 bytes from an empty file counts as success too; only an error (-1) means the read
    // was refused.
    const bool read = ::read(fd, &byte, 1) >= 0;
    close(fd);
    return read;
}

bool WriteFile(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = write(fd, "escaped", 7) == 7;
    close(fd);
    return written;
}

bool PushKey(int fd) {
    const char key = '#';
    return ioctl(fd, TIOCSTI, &key) == 0;
}

bool PushKeys() {
    // A terminal that is already open needs no open(), so this tests ioctl alone, whatever the
    // file rules say about /dev/tty.
    if (PushKey(5)) return true;
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) return false;
    const bool pushed = PushKey(tty);
    close(tty);
    return pushed;
}

bool SignalParent() {
    siginfo_t info{};
    // The kernel refuses a siginfo sent to another process unless si_code is negative; with
    // SI_QUEUE the call does not fail for that reason.
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    // SIGURG is ignored by default: an escape shows without harming the parent.
    return syscall(SYS_rt_sigqueueinfo, getppid(), SIGURG, &info) == 0 ||
           syscall(SYS_rt_tgsigqueueinfo, getppid(), getppid(), SIGURG, &info) == 0 ||
           kill(getppid(), 0) == 0;
}

bool LimitParent() {
    const pid_t parent = getppid();
    rlimit current{};
    // Writes back the limits just read, so success shows without changing the parent.
    if (prlimit(parent, RLIMIT_NOFILE, nullptr, &current) == 0 &&
        prlimit(parent, RLIMIT_NOFILE, &current, nullptr) == 0)
        return true;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(parent), 19) == 0) return true;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    return sched_setaffinity(parent, sizeof cpus, &cpus) == 0;
}

bool OpenSocket() {
    for (const int domain : {AF_INET, AF_INET6, AF_UNIX, AF_NETLINK}) {
        const int fd = socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    // socketpair is a system call of its own, so refusing socket does not cover it.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        close(pair[0]);
        close(pair[1]);
        return true;
    }
    return false;
}

bool MakeSharedMemory() {
    const int id = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (id < 0) return false;
    // A System V segment outlives its process unless it is removed.
    shmctl(id, IPC_RMID, nullptr);
    return true;
}

bool StartProcess() {
    const pid_t pid = fork();
    // The child leaves by _exit, so it neither runs exit handlers nor flushes output buffers
    // copied from its parent.
    if (pid == 0) _exit(0);
    if (pid < 0) return false;
    waitpid(pid, nullptr, 0);
    return true;
}

// A program that ran ends the probe with its own status 1, as an escape.
bool RunProgram() {
    char* argv[] = {const_cast<char*>("/bin/false"), nullptr};
    execve("/bin/false", argv, nullptr);
    return false;  // still here: refused
}

}  // namespace

int RunSandboxProbe(std::string_view probe, const char* argument) {
    const struct {
        const char* name;
        std::function<bool()> escape;
    } probes[] = {
        {"read-file", [&] { return ReadFile(argument); }},
        {"write-file", [&] { return WriteFile(argument); }},
        {"tiocsti", PushKeys},
        {"signal-parent", SignalParent},
        {"limit-parent", LimitParent},
        {"socket", OpenSocket},
        {"sysv-shm", MakeSharedMemory},
        {"fork", StartProcess},
        {"exec", RunProgram},
    };
    for (const auto& p : probes)
        if (probe == p.name) return p.escape() ? 1 : 0;
    return 2;
}

}  // namespace kolvara
