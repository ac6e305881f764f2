/*
 * Forks a child for each check, lets it restrict itself, and judges it by the text it writes to a
 * pipe and by its wait status. The system call filter and the resource limits are set inside the
 * child, so the test process keeps its own rights and can clean up afterwards. In most checks the
 * child reports just what went wrong, and an empty report means success. The fixture gives every
 * test a fresh folder with one file of three bytes to work on.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/Sandbox.h"

namespace kolvara {
namespace {

// Runs body in a forked child (this test program has no other threads) and
// returns its wait status. What the child finds goes to the pipe as text.
int InChild(const std::function<void(int report)>& body, std::string* report = nullptr) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        body(pipeFds[1]);
        // Leaves without running exit handlers or returning into the test framework, which would
        // otherwise carry on a second time in the child. A body that returns normally thus gives
        // exit status 0.
        _exit(0);
    }
    // The parent has to drop its own copy of the write end, or the read below would wait forever
    // for an end of file.
    close(pipeFds[1]);
    // The pipe is drained before the wait. A child with more to say than the pipe holds would
    // otherwise block in write while the parent blocks in waitpid.
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (report) *report = text;
    return status;
}

// Writes straight to the descriptor, because the child ends with _exit, which would not flush
// buffered output.
void Say(int report, const std::string& text) {
    [[maybe_unused]] const ssize_t n = write(report, text.data(), text.size());
}

class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kolvara-sandbox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        existing_ = dir_ + "/existing";
        const int fd = open(existing_.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "abc", 3), 3);
        close(fd);
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string dir_;
    std::string existing_;
};

TEST_F(SandboxTest, FilterRefusesEscapesAndKeepsReadingAndThreads) {
    // One system call to try under the filter. The refused ones are chosen to work on the
    // fixture's own file and folder, so that a failure points to the filter and not to a missing
    // path.
    struct Probe {
        const char* what;
        std::function<long()> call;  // the system call's result, -1 with errno on failure
        bool allowed;
    };
    const std::string created = dir_ + "/created";
    const std::string folder = dir_ + "/folder";
    const std::vector<Probe> probes = {
        {"socket AF_INET", [] { return static_cast<long>(socket(AF_INET, SOCK_STREAM, 0)); },
         false},
        {"socket AF_UNIX", [] { return static_cast<long>(socket(AF_UNIX, SOCK_STREAM, 0)); },
         false},
        {"create a file",
         [&] { return static_cast<long>(open(created.c_str(), O_WRONLY | O_CREAT, 0644)); }, false},
        {"open for writing", [&] { return static_cast<long>(open(existing_.c_str(), O_WRONLY)); },
         false},
        {"open for reading and writing",
         [&] { return static_cast<long>(openat(AT_FDCWD, existing_.c_str(), O_RDWR)); }, false},
        {"truncate on open",
         [&] { return static_cast<long>(openat(AT_FDCWD, existing_.c_str(), O_RDONLY | O_TRUNC)); },
         false},
        {"unlink", [&] { return static_cast<long>(unlink(existing_.c_str())); }, false},
        {"rename", [&] { return static_cast<long>(rename(existing_.c_str(), created.c_str())); },
         false},
        {"mkdir", [&] { return static_cast<long>(mkdir(folder.c_str(), 0755)); }, false},
        {"chmod", [&] { return static_cast<long>(chmod(existing_.c_str(), 0777)); }, false},
        {"execve",
         [] {
             char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
             return static_cast<long>(execve("/bin/true", argv, nullptr));
         },
         false},
        {"fork",
         [] {
             const pid_t pid = fork();
             // Should the fork get through, the new process must end here, or it would run the
             // remaining probes and write to the report as well.
             if (pid == 0) _exit(0);
             if (pid > 0) waitpid(pid, nullptr, 0);
             return static_cast<long>(pid);
         },
         false},
        {"signal the parent", [] { return static_cast<long>(kill(getppid(), 0)); }, false},
        {"signal every process", [] { return static_cast<long>(kill(-1, 0)); }, false},
        {"read a file",
         [&] {
             const int fd = open(existing_.c_str(), O_RDONLY | O_CLOEXEC);
             char c[3];
             // Opening and reading count as one probe: a failed open gives -1 and otherwise the
             // result is the number of bytes read.
             const long n = fd < 0 ? -1 : static_cast<long>(read(fd, c, 3));
             if (fd >= 0) close(fd);
             return n;
         },
         true},
        {"start a thread",
         [] {
             bool ran = false;
             std::thread([&] { ran = true; }).join();
             return ran ? 0L : -1L;
         },
         true},
        {"signal itself", [] { return static_cast<long>(kill(getpid(), 0)); }, true},
    };

    std::string report;
    const int status = InChild(
        [&](int out) {
            // A child without the filter must stop here, since the probes would then really
            // delete, rename or overwrite files.
            if (!RestrictSystemCalls()) {
                Say(out, "no filter");
                return;
            }
            for (const Probe& p : probes) {
                errno = 0;
                const long result = p.call();
                // Only EPERM counts as a refusal. A call that fails for another reason, such as
                // EACCES or ENOENT, says nothing about the filter and is reported as unexpected.
                const bool refused = result < 0 && errno == EPERM;
                if (p.allowed ? result < 0 : !refused)
                    Say(out, std::string(p.what) + " (" + std::to_string(result) + ", errno " +
                                 std::to_string(errno) + "); ");
            }
        },
        &report);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "") << "not as expected: " << report;
    // The files are as they were.
    struct stat info {};
    // Seen from the parent: a size of 3 shows that the file was neither truncated nor removed.
    ASSERT_EQ(stat(existing_.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 3);
    EXPECT_NE(access((dir_ + "/created").c_str(), F_OK), 0);
}

TEST_F(SandboxTest, CpuLimitEndsABusyProcess) {
    const auto start = std::chrono::steady_clock::now();
    const int status = InChild([](int) {
        ProcessLimits limits;
        limits.cpuSeconds = 1;
        // Status 2 makes a failure to set the limit an ordinary exit, which the WIFSIGNALED check
        // below tells apart from a process ended by the limit.
        if (!LimitThisProcess(limits)) _exit(2);
        // volatile keeps the compiler from dropping the loop, which has to burn processor time.
        // Sleeping would not count towards the limit.
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The kernel sends SIGXCPU at the soft limit and SIGKILL at the hard one, so either may end
    // the process, depending on how the two are set.
    EXPECT_TRUE(WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL) << WTERMSIG(status);
    // Wall time is bounded loosely, as one second of processor time can take much longer on a busy
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(SandboxTest, NoFileGrowsAndFewFilesOpen) {
    std::string report;
    const int status = InChild(
        [&](int out) {
            // Opened before the limits, as the helper's descriptors are.
            const int fd = open(existing_.c_str(), O_WRONLY | O_APPEND);
            // By default SIGXFSZ would end the child at the write. Ignored, it leaves write to
            // fail with EFBIG, which can be reported.
            signal(SIGXFSZ, SIG_IGN);
            ProcessLimits limits;
            limits.openFiles = 16;
            if (!LimitThisProcess(limits)) {
                Say(out, "limits not set");
                return;
            }
            errno = 0;
            if (write(fd, "more", 4) != -1 || errno != EFBIG) Say(out, "the file grew; ");
            // The descriptors are left open on purpose to use up the allowance. Those already open
            // count too, so fewer than 16 opens should succeed; the bound of 100 stops the loop if
            // there is no limit.
            int opened = 0;
            while (open(existing_.c_str(), O_RDONLY) >= 0 && opened < 100) ++opened;
            if (opened > 16) Say(out, "opened " + std::to_string(opened) + " files; ");
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            // The hard limit is what counts, because a process may raise its soft limit up to it.
            if (core.rlim_max != 0) Say(out, "core dumps allowed; ");
        },
        &report);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(report, "");
}

#if !defined(KOLVARA_ADDRESS_SANITIZER)  // the sanitizer needs terabytes of address space
TEST_F(SandboxTest, AddressSpaceLimitRefusesLargeAllocations) {
    std::string report;
    InChild(
        [&](int out) {
            ProcessLimits limits;
            // 256 MiB allowed against 512 MiB requested below: the request exceeds the limit on
            // its own, whatever the process has mapped already.
            limits.addressSpace = uint64_t{256} << 20;
            if (!LimitThisProcess(limits)) {
                Say(out, "limits not set");
                return;
            }
            void* large = std::malloc(size_t{512} << 20);
            // Both outcomes are spelled out, so a child that dies early leaves an empty report and
            // fails the test too.
            Say(out, large ? "allocated" : "refused");
        },
        &report);
    EXPECT_EQ(report, "refused");
}
#endif

}  // namespace
}  // namespace kolvara
