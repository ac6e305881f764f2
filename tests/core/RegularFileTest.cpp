/*
 * Opens each kind of path in a scratch folder and checks that regular files, also through a
 * symbolic link, give a descriptor and size, while others give nothing and leave the reason in
 * errno.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/RegularFile.h"
#include "support/ScratchFolder.h"

namespace kolvara {
namespace {

namespace fs = std::filesystem;

TEST(RegularFile, OpensOnlyRegularFilesAndSaysWhyNot) {
    const test::ScratchFolder scratch("kolvara-regular");
    ASSERT_TRUE(scratch.Made());
    const std::string dir = scratch.Path();
    std::ofstream(dir + "/file") << "12345";
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);  // nobody writes: an open would wait
    // The relative target is resolved from the folder that holds the link.
    fs::create_symlink("file", dir + "/link");

    for (const char* name : {"file", "link"}) {
        const std::optional<RegularFile> file = OpenRegularFile((dir + "/" + name).c_str());
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->size, 5u) << name;
        EXPECT_TRUE(file->fd.valid()) << name;
    }

    const struct {
        std::string path;
        int error;
    } refused[] = {
        {dir + "/missing", ENOENT}, {dir + "/file/below", ENOTDIR}, {dir, EISDIR},
        {dir + "/fifo", ENODEV},    {"/dev/zero", ENODEV},
    };
    for (const auto& c : refused) {
        // Cleared first, so that a value left by an earlier call cannot pass for the expected one.
        errno = 0;
        EXPECT_FALSE(OpenRegularFile(c.path.c_str())) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

}  // namespace
}  // namespace kolvara
