/*
 * Checks BmpHeaderSize on hand-built headers of both layouts, with a 40-byte and a 12-byte info
 * block after the 14-byte file header, then on damaged copies of them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FormatFixtures.h"
#include "convert/formats/Bmp.h"

namespace kolvara {
namespace {

using test::PutU16;
using test::PutU32;

TEST(Bmp, BmpHeaderSize) {
    std::string info(54, '\0');
    std::memcpy(info.data(), "BM", 2);
    PutU32(info, 14, 40);
    PutU32(info, 18, 100000);
    PutU32(info, 22, static_cast<uint32_t>(-7));  // top-down rows
    EXPECT_EQ(BmpHeaderSize(info), (PixelSize{100000, 7}));

    std::string core(26, '\0');
    std::memcpy(core.data(), "BM", 2);
    PutU32(core, 14, 12);
    PutU16(core, 18, 640);
    PutU16(core, 20, 480);
    EXPECT_EQ(BmpHeaderSize(core), (PixelSize{640, 480}));

    // Each is one byte short of its height field's end: 22 + 4 = 26 and 20 + 2 = 22.
    EXPECT_EQ(BmpHeaderSize(info.substr(0, 25)), std::nullopt);
    EXPECT_EQ(BmpHeaderSize(core.substr(0, 21)), std::nullopt);
    std::string negativeWidth = info;
    PutU32(negativeWidth, 18, static_cast<uint32_t>(-5));
    EXPECT_EQ(BmpHeaderSize(negativeWidth), std::nullopt);
    std::string oddHeader = info;
    // A header length that is neither 12 nor 40.
    PutU32(oddHeader, 14, 8);
    EXPECT_EQ(BmpHeaderSize(oddHeader), std::nullopt);
}

}  // namespace
}  // namespace kolvara
