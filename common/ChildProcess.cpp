#include "common/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "common/UniqueFd.h"

extern char** environ;

namespace kolvara {
namespace {

using Clock = std::chrono::steady_clock;

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The first descriptor number above every one that the child gets, so that
// copies made there cannot be overwritten while the child's are set up.
constexpr int kPassedFdsAbove = 16;

pid_t Spawn(const ChildRequest& request, int childEnd, int errorEnd) {
    if (request.passFds.size() > kPassedFdsAbove - 3) return -1;
    // Copies out of the way of the numbers the child's descriptors take.
    std::vector<UniqueFd> passed;
    for (const int fd : request.passFds) {
        passed.emplace_back(fcntl(fd, F_DUPFD_CLOEXEC, kPassedFdsAbove));
        if (!passed.back().valid()) return -1;
    }
    SpawnSetup setup;
    // One socket serves as both standard input and output: the parent shuts
    // its writing side once the input is written, and a send to a child that
    // has gone raises no SIGPIPE in the parent.
    posix_spawn_file_actions_adddup2(&setup.actions, childEnd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, childEnd, STDOUT_FILENO);
    // Standard error comes to the parent too, which passes it on or drops it:
    // the child may not be able to write any file.
    posix_spawn_file_actions_adddup2(&setup.actions, errorEnd, STDERR_FILENO);
    int next = STDERR_FILENO + 1;
    for (const UniqueFd& fd : passed)
        posix_spawn_file_actions_adddup2(&setup.actions, fd.get(), next++);
    // Nothing else of the parent's (files, sockets, pipes of other threads).
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, next);

    // A session and so a group of its own, so that a kill reaches whatever it
    // may have started and no terminal reaches it; default signal handling
    // and no blocked signals, whatever the parent has.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    environ) != 0)
        return -1;
    return pid;
}

// True once the child has ended; it stays a zombie (not reaped), so its
// process group cannot be taken by another process before we kill it.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

}  // namespace

ChildResult RunChild(const ChildRequest& request, const ChildOutputSink& onOutput) {
    ChildResult result;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + request.timeout;

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return result;
    UniqueFd parentEnd(ends[0]);
    UniqueFd childEnd(ends[1]);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return result;
    UniqueFd errorEnd(ends[0]);
    UniqueFd childErrorEnd(ends[1]);
    const pid_t pid = Spawn(request, childEnd.get(), childErrorEnd.get());
    childEnd.Reset();
    childErrorEnd.Reset();
    if (pid < 0) return result;
    fcntl(parentEnd.get(), F_SETFL, fcntl(parentEnd.get(), F_GETFL) | O_NONBLOCK);
    shutdown(errorEnd.get(), SHUT_WR);
    // Readable when the child ends; without it (old kernels) the loop looks
    // every few milliseconds.
    UniqueFd exitFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

    size_t written = 0;
    bool writing = true;
    if (request.input.empty()) {
        shutdown(parentEnd.get(), SHUT_WR);
        writing = false;
    }
    bool reading = true;
    bool ended = false;
    size_t received = 0;
    std::array<char, 65536> buffer;

    // Reads what is there; false when the child must be stopped for what it said.
    const auto drain = [&]() {
        while (reading) {
            const ssize_t n = recv(parentEnd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n > 0) {
                received += static_cast<size_t>(n);
                if (received > request.maxOutput ||
                    !onOutput(std::string_view(buffer.data(), static_cast<size_t>(n))))
                    return false;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            reading = false;  // end of output, or the child's side is gone
        }
        return true;
    };

    // Standard error, read as it comes so that the child never waits on it.
    bool readingErrors = true;
    const auto drainErrors = [&]() {
        std::array<char, 4096> text;
        while (readingErrors) {
            const ssize_t n = recv(errorEnd.get(), text.data(), text.size(), MSG_DONTWAIT);
            if (n > 0) {
                if (request.keepStderr) {
                    [[maybe_unused]] const ssize_t shown =
                        write(STDERR_FILENO, text.data(), static_cast<size_t>(n));
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            readingErrors = false;
        }
    };

    bool stopped = false;
    while (reading || !ended) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            result.end = ChildResult::End::kTimedOut;
            stopped = true;
            break;
        }
        // The child has ended: what it wrote is all in the socket. Anything it
        // left running that still holds the socket is not waited for.
        if (ended) {
            drainErrors();
            if (!drain()) {
                result.end = ChildResult::End::kTooMuchOutput;
                stopped = true;
            }
            break;
        }

        std::array<pollfd, 8> fds{};
        fds[0].fd = parentEnd.get();
        fds[0].events = static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
        fds[1].fd = readingErrors ? errorEnd.get() : -1;
        fds[1].events = POLLIN;
        nfds_t count = 2;
        if (exitFd.get() >= 0) {
            fds[count].fd = exitFd.get();
            fds[count++].events = POLLIN;
        }
        const nfds_t firstCancel = count;
        for (const int fd : request.cancelFds) {
            if (count == fds.size()) break;
            fds[count].fd = fd;
            fds[count++].events = POLLIN;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int wait = static_cast<int>(std::min<long long>(left, exitFd.get() >= 0 ? left : 5));
        if (poll(fds.data(), count, wait) < 0 && errno != EINTR) break;
        if (std::any_of(fds.begin() + firstCancel, fds.begin() + count,
                        [](const pollfd& p) { return p.revents != 0; })) {
            result.end = ChildResult::End::kCancelled;
            stopped = true;
            break;
        }

        if (writing && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const size_t piece = std::min<size_t>(request.input.size() - written, 65536);
            const ssize_t n = send(parentEnd.get(), request.input.data() + written, piece,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written += static_cast<size_t>(n);
            // A child that stops reading early has said all it will say.
            if (written == request.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                shutdown(parentEnd.get(), SHUT_WR);
                writing = false;
            }
        }
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) drainErrors();
        if (reading && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && !drain()) {
            result.end = ChildResult::End::kTooMuchOutput;
            stopped = true;
            break;
        }
        if (!ended) ended = HasEnded(pid);
    }

    // The whole group goes, before the child is reaped: until then its id,
    // which is the group's, cannot be reused.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (stopped) return result;
    if (WIFEXITED(status)) {
        result.end = ChildResult::End::kExited;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.end = ChildResult::End::kSignalled;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

}  // namespace kolvara
