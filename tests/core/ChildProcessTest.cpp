#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/ChildProcess.h"

namespace kolvara {
namespace {

using namespace std::chrono_literals;
using End = ChildResult::End;

struct ShellRun {
    ChildResult result;
    std::string output;
};

ShellRun Shell(const std::string& script, std::string_view input = {},
               std::chrono::milliseconds timeout = 10s, size_t maxOutput = 1 << 20) {
    ChildRequest request;
    request.program = "/bin/sh";
    request.args = {"-c", script};
    request.input = input;
    request.timeout = timeout;
    request.maxOutput = maxOutput;
    ShellRun run;
    run.result = RunChild(request, [&](std::string_view piece) {
        run.output.append(piece);
        return true;
    });
    return run;
}

// Waits until no process of that id runs any more (gone, or a zombie that
// only waits for whoever adopted it): its pidfd becomes readable when it
// ends. False when it cannot be watched.
bool Gone(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, -1);
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready == 1;
}

// The run leaves no child of ours behind, reaped or not.
void ExpectNoChildren() {
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, EndsAsTheChildEnds) {
    struct Case {
        const char* script;
        End end;
        int exitCode;
        int signal;
    } cases[] = {
        {"exit 0", End::kExited, 0, 0},
        {"exit 87", End::kExited, 87, 0},
        {"kill -SEGV $$", End::kSignalled, 0, SIGSEGV},
        {"kill -FPE $$", End::kSignalled, 0, SIGFPE},
        {"kill -ABRT $$", End::kSignalled, 0, SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ShellRun run = Shell(c.script);
        EXPECT_EQ(run.result.end, c.end);
        EXPECT_EQ(run.result.exitCode, c.exitCode);
        EXPECT_EQ(run.result.signal, c.signal);
        ExpectNoChildren();
    }
}

TEST(ChildProcess, InputAndOutputFlowTogether) {
    // More than any socket buffer holds, both ways: a parent that wrote all
    // the input before reading would wait for ever on a child that echoes.
    std::string input(8 << 20, '\0');
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 131 % 251);
    const ShellRun echoed = Shell("cat", input, 60s, input.size());
    EXPECT_EQ(echoed.result.end, End::kExited);
    EXPECT_TRUE(echoed.output == input) << echoed.output.size() << " bytes came back";

    // A child that reads nothing: the input is dropped, the parent goes on
    // (no SIGPIPE) and the child's answer counts.
    const ShellRun deaf = Shell("echo done", input);
    EXPECT_EQ(deaf.result.end, End::kExited);
    EXPECT_EQ(deaf.output, "done\n");

    // No input: the child sees the end at once.
    const ShellRun empty = Shell("wc -c");
    EXPECT_EQ(empty.output, "0\n");
}

TEST(ChildProcess, HangingChildIsKilledWithEverythingItStarted) {
    // The child starts a grandchild, says its id, and never ends.
    const ShellRun run = Shell("sleep 60 & echo $!; while :; do :; done", {}, 500ms);
    EXPECT_EQ(run.result.end, End::kTimedOut);
    EXPECT_GE(run.result.elapsed, 500ms);
    ASSERT_FALSE(run.output.empty());
    EXPECT_TRUE(Gone(std::stoi(run.output)));
    ExpectNoChildren();
}

TEST(ChildProcess, ChildThatEndsIsNotWaitedForBeyondItsEnd) {
    // A grandchild keeps the output open; the run ends with the child all the
    // same (waiting for the output's end would make it time out), and the
    // grandchild goes with it.
    const ShellRun run = Shell("sleep 60 & echo $!; exit 3", {}, 20s);
    EXPECT_EQ(run.result.end, End::kExited);
    EXPECT_EQ(run.result.exitCode, 3);
    ASSERT_FALSE(run.output.empty());
    EXPECT_TRUE(Gone(std::stoi(run.output)));
    ExpectNoChildren();
}

TEST(ChildProcess, TooMuchOutputStopsTheChild) {
    const ShellRun endless = Shell("yes", {}, 20s, 100000);
    EXPECT_EQ(endless.result.end, End::kTooMuchOutput);
    EXPECT_LE(endless.output.size(), 100000u);
    EXPECT_LT(endless.result.elapsed, 5s);

    // The reader may refuse what it gets, too.
    ChildRequest request;
    request.program = "/bin/sh";
    request.args = {"-c", "echo header; sleep 60"};
    request.maxOutput = 1000;
    const ChildResult refused =
        RunChild(request, [](std::string_view piece) { return piece.find('h') != 0; });
    EXPECT_EQ(refused.end, End::kTooMuchOutput);
    EXPECT_LT(refused.elapsed, 5s);
    ExpectNoChildren();
}

TEST(ChildProcess, ProgramThatCannotStart) {
    for (const char* program : {"/nonexistent/helper", "/etc/passwd", "sh"}) {
        ChildRequest request;
        request.program = program;  // a path: "sh" is not looked for
        EXPECT_EQ(RunChild(request, [](std::string_view) { return true; }).end, End::kNotStarted)
            << program;
    }
}

TEST(ChildProcess, ChildGetsOnlyTheStandardDescriptors) {
    // A descriptor of ours that would be inherited.
    const int leaked = open("/etc/passwd", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const ShellRun run = Shell("ls /proc/$$/fd");
    close(leaked);
    EXPECT_EQ(run.output, "0\n1\n2\n");

    // Standard error is dropped unless asked for; it never mixes with the output.
    const ShellRun errors = Shell("echo out; echo err >&2");
    EXPECT_EQ(errors.output, "out\n");
}

}  // namespace
}  // namespace kolvara
