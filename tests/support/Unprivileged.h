#pragma once

// Permissions do not bind the superuser, and the tests may well run as root:
// a test about permissions then runs its case again in a child process as the
// user nobody, so that it is tested wherever it runs.
//
//     TEST_F(SomeTest, UnreadableFile) {
//         if (test::RanAsNobody()) return;
//         ...  // runs as nobody, or as the unprivileged user who started the tests
//     }

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kolvara::test {

// Set in the child's environment.
inline constexpr std::string_view kUnprivilegedChildVariable = "KOLVARA_UNPRIVILEGED_CHILD";

namespace unprivileged {

// Whether a user other than the owner can reach and run the program at path.
inline bool OthersCanRun(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    for (auto folder = path.parent_path();; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (folder == folder.root_path() || folder.empty()) return true;
    }
}

struct ChildResult {
    int status = -1;
    std::string output;  // standard output and standard error together
};

inline ChildResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ChildResult result;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        result.output = "pipe2 failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        result.output = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = status;
    return result;
}

}  // namespace unprivileged

// Run as root, runs the current test in a child process of the same test
// program as nobody, with TMPDIR and HOME in a fresh folder of nobody's own,
// reports here whether it passed there, and returns true: the caller returns
// at once. Otherwise returns false and the caller runs the test itself.
inline bool RanAsNobody() {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) return false;
    if (std::getenv(std::string(kUnprivilegedChildVariable).c_str()) != nullptr) {
        ADD_FAILURE() << "the child still runs as root";
        return true;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        ADD_FAILURE() << "there is no user nobody";
        return true;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    std::string folder = "/tmp/kolvara-nobody-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return true;
    }
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{folder};
    if (::chown(folder.c_str(), uid, gid) != 0) {
        ADD_FAILURE() << "chown " << folder << ": " << std::strerror(errno);
        return true;
    }

    // The test program, where nobody can run it: the build folder may be closed to others.
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        ADD_FAILURE() << "cannot find the test program: " << ec.message();
        return true;
    }
    if (!unprivileged::OthersCanRun(program)) {
        const fs::path copy = fs::path(folder) / program.filename();
        fs::copy_file(program, copy, ec);
        fs::permissions(copy, fs::perms(0755), ec);
        if (ec) {
            ADD_FAILURE() << "cannot copy the test program: " << ec.message();
            return true;
        }
        program = copy;
    }

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "TMPDIR" || name == "HOME" || name == "XDG_RUNTIME_DIR" ||
            name == "GTEST_OUTPUT" || name == kUnprivilegedChildVariable) {
            continue;
        }
        env.emplace_back(entry);
    }
    for (const char* name : {"TMPDIR=", "HOME=", "XDG_RUNTIME_DIR="}) env.push_back(name + folder);
    env.push_back(std::string(kUnprivilegedChildVariable) + "=1");

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    const unprivileged::ChildResult child = unprivileged::Run(
        {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
         "--clear-groups", "--", program.string(), "--gtest_filter=" + filter, "--gtest_color=no"},
        env);
    const bool exited = WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
    // Skipped or filtered away counts as a failure: the case must have run.
    const bool passed = child.output.find("[  PASSED  ] 1 test.") != std::string::npos;
    EXPECT_TRUE(exited && passed) << "the test run as nobody (uid " << uid << "):\n"
                                  << child.output;
    return true;
}

}  // namespace kolvara::test
