/*
 * Checks that SizeLabel drops the folders of a path and keeps a bare name.
 */
#include <gtest/gtest.h>

#include "convert/SizeLabel.h"

namespace kolvara {
namespace {

TEST(SizeLabel, FileNameAfterLastSlash) {
    EXPECT_EQ(SizeLabel("/home/u/写真/cat.png", 640, 480), "cat.png  幅 640 x 高さ 480");
    EXPECT_EQ(SizeLabel("cat", 1, 2), "cat  幅 1 x 高さ 2");
}

}  // namespace
}  // namespace kolvara
