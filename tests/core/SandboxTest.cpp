/*
 * Applies process limits in forked children and checks that the kernel enforces them, since limits
 * set in the test program itself would stay in force for later tests. A child reports through its
 * pipe or through the way it ends, and the parent judges both. Assertions stay in the parent,
 * because a failure recorded in the child would be lost with it.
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
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "decoder/Sandbox.h"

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
        // _exit skips the exit handlers and stream buffers inherited from the parent, which would
        // otherwise run or be written twice.
        _exit(0);
    }
    // The read loop sees the end of the pipe only when no write end is left open, so the parent
    // must give up its own copy first.
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    if (report) *report = text;
    return status;
}

void Say(int report, const std::string& text) {
    [[maybe_unused]] const ssize_t n = write(report, text.data(), text.size());
}

class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/kolvara-sandbox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        existing_ = dir_ + "/existing";
        const int fd = open(existing_.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "abc", 3), 3);
        close(fd);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
    std::string existing_;
};

TEST_F(SandboxTest, CpuLimitEndsABusyProcess) {
    const int status = InChild([](int) {
        ProcessLimits limits;
        limits.cpuSeconds = 1;
        if (!LimitThisProcess(limits)) _exit(2);
        // volatile keeps the compiler from dropping the loop, which has to burn processor time
        // because sleeping does not count towards the limit.
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // Passing the soft limit raises SIGXCPU and reaching the hard one brings SIGKILL, so either
    // shows that the limit worked.
    EXPECT_TRUE(WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL) << WTERMSIG(status);
}

TEST_F(SandboxTest, NoFileGrowsAndFewFilesOpen) {
    std::string report;
    const int status = InChild(
        [&](int out) {
            // Opened before the limits, as the helper's descriptors are.
            const int fd = open(existing_.c_str(), O_WRONLY | O_APPEND);
            // By default SIGXFSZ kills the process; when it is ignored, the write fails with
            // EFBIG, which the child can report.
            signal(SIGXFSZ, SIG_IGN);
            ProcessLimits limits;
            limits.openFiles = 16;
            if (!LimitThisProcess(limits)) {
                Say(out, "limits not set");
                return;
            }
            errno = 0;
            if (write(fd, "more", 4) != -1 || errno != EFBIG) Say(out, "the file grew; ");
            // The descriptors are left open so that they add up; the bound of 100 ends the loop if
            // no limit is in force.
            int opened = 0;
            while (open(existing_.c_str(), O_RDONLY) >= 0 && opened < 100) ++opened;
            if (opened > 16) Say(out, "opened " + std::to_string(opened) + " files; ");
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            // The hard limit is the one tested, since a soft limit of zero alone could be raised
            // again.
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
            limits.addressSpace = uint64_t{256} << 20;
            if (!LimitThisProcess(limits)) {
                Say(out, "limits not set");
                return;
            }
            // 512 MiB is twice the whole limit of 256 MiB, so the request cannot fit however
            // little is already mapped.
            void* large = std::malloc(size_t{512} << 20);
            Say(out, large ? "allocated" : "refused");
        },
        &report);
    // A child that died early would leave an empty report, which fails here too.
    EXPECT_EQ(report, "refused");
}
#endif

}  // namespace
}  // namespace kolvara
