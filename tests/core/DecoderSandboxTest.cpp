// The decoder helper's sandbox, probed from inside the real helper once it has
// set itself up for a format: every way out a hostile decoder could take is
// refused, and what the decoders need still works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/UniqueFd.h"
#include "decoder/Protocol.h"

namespace kolvara {
namespace {

namespace fs = std::filesystem;

// A memory file holding bytes.
UniqueFd MemoryFile(const std::string& bytes, off_t size = 0) {
    UniqueFd fd(memfd_create("probe", MFD_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    EXPECT_EQ(write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (size > 0) {
        EXPECT_EQ(ftruncate(fd.get(), size), 0);
    }
    return fd;
}

struct HelperRun {
    ChildResult result;
    std::string output;
};

// Runs the helper on bytes of the format, with extra descriptors after its two
// (from 5 on) and extra arguments in front.
HelperRun RunHelper(const std::vector<std::string>& front, const char* format,
                    const std::string& bytes, const std::vector<int>& extraFds = {}) {
    const UniqueFd input = MemoryFile(bytes);
    const UniqueFd pixels = MemoryFile({}, 1 << 20);
    ChildRequest request;
    request.program = KOLVARA_DECODER;
    request.args = front;
    for (const char* arg : {format, "10", "2000000000"}) request.args.emplace_back(arg);
    request.passFds = {input.get(), pixels.get()};
    request.passFds.insert(request.passFds.end(), extraFds.begin(), extraFds.end());
    request.timeout = std::chrono::seconds(60);
    request.maxOutput = 1 << 20;
    HelperRun run;
    run.result = RunChild(request, [&](std::string_view piece) {
        run.output.append(piece);
        return true;
    });
    return run;
}

class DecoderSandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kolvara-sandbox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        marker_ = home_ / "secret.txt";
        std::ofstream(marker_) << "the user's secret";
        written_ = home_ / "written.txt";
    }
    void TearDown() override { fs::remove_all(home_); }
    fs::path home_, marker_, written_;
};

// A tiny picture of each kind, so that every module's set-up is probed.
const struct {
    const char* format;
    std::string bytes;
} kFormats[] = {
    {"jpeg", "\xff\xd8\xff"},
    {"png", "\x89PNG\r\n\x1a\n"},
    {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"},
    {"emf", std::string(108, '\0')},
    {"heif", std::string(64, '\0')},
};

TEST_F(DecoderSandbox, EveryWayOutIsRefused) {
    // A terminal of our own, given to the helper as descriptor 5.
    const UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.valid());
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    const UniqueFd terminal(open(ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(terminal.valid());

    const struct {
        const char* probe;
        std::string argument;
    } probes[] = {
        {"read-file", marker_.string()},  // a file in the user's home
        {"write-file", written_.string()},
        {"tiocsti", "-"},
        {"signal-parent", "-"},
        {"limit-parent", "-"},
        {"socket", "-"},
        {"sysv-shm", "-"},
        {"fork", "-"},
        {"exec", "-"},
    };
    for (const auto& f : kFormats) {
        for (const auto& p : probes) {
            SCOPED_TRACE(std::string(f.format) + ": " + p.probe);
            const HelperRun run =
                RunHelper({"--probe", p.probe, p.argument}, f.format, f.bytes, {terminal.get()});
            ASSERT_EQ(run.result.end, ChildResult::End::kExited);
            // 0: refused; 1: it worked; anything else: the sandbox did not even start.
            EXPECT_EQ(run.result.exitCode, 0);
        }
    }
    EXPECT_FALSE(fs::exists(written_));
    // Nothing was typed into the terminal.
    pollfd p{master.get(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST_F(DecoderSandbox, DrawingsCanStillReadFontsButNothingElse) {
    // Text needs the font files; the rest of the system stays closed.
    const char* font = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    ASSERT_TRUE(fs::exists(font)) << "deps.sh installs the IPA fonts";
    const HelperRun svg = RunHelper({"--probe", "read-file", font}, "svg", kFormats[2].bytes);
    EXPECT_EQ(svg.result.exitCode, 1);
    for (const char* other : {"/etc/passwd", "/proc/self/environ"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(
            RunHelper({"--probe", "read-file", other}, "svg", kFormats[2].bytes).result.exitCode,
            0);
    }
    // Decoders that draw no text open no file at all, fonts included.
    EXPECT_EQ(RunHelper({"--probe", "read-file", font}, "png", kFormats[1].bytes).result.exitCode,
              0);
}

TEST_F(DecoderSandbox, AnswersThroughItsMemoryAfterSettingUp) {
    // The sandbox holds while the helper does its job.
    const HelperRun run = RunHelper({}, "svg", kFormats[2].bytes);
    ASSERT_EQ(run.result.end, ChildResult::End::kExited);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.output, EncodeDecoderMessage({DecoderMessageKind::kSize, 4, 4}) +
                              EncodeDecoderMessage({DecoderMessageKind::kRows, 4, 0}) +
                              EncodeDecoderMessage({DecoderMessageKind::kDone, 0, 0}));
}

}  // namespace
}  // namespace kolvara
