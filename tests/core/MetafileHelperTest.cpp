#include <gtest/gtest.h>

#include "convert/MetafileHelper.h"

namespace kolvara {
namespace {

using namespace std::chrono_literals;

TEST(MetafileHelper, LimitsGrowWithThePictureAndStopAtTheCaps) {
    struct Case {
        PixelSize size;
        uint64_t bytes;
        int cpuSeconds;
    } cases[] = {
        {{96, 48}, 200, 7},                      // the usual small picture
        {{8192, 8192}, 200, 5 + 16 + 1},         // the largest picture, few records
        {{4096, 4096}, 48u << 20, 5 + 4 + 96},   // a photo embedded in an EMF
        {{8192, 8192}, kMaxMetafileBytes, 120},  // everything at once
        {{100000, 100000}, 200, 6},              // refused sizes give nothing extra
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height) + ", " +
                     std::to_string(c.bytes) + " bytes");
        const MetafileLimits limits = MetafileLimitsFor(c.size, c.bytes);
        EXPECT_EQ(limits.cpuSeconds, c.cpuSeconds);
        // The wall clock never ends a helper that the CPU limit would let finish
        // on a machine that gives it a third of a core.
        EXPECT_EQ(limits.wallClock, std::chrono::seconds(3 * c.cpuSeconds));
        // Room for the pixels of the page at least twice over, never above the cap.
        const auto pixels =
            static_cast<uint64_t>(PictureSizeAllowed(c.size) ? c.size.width * c.size.height : 0);
        EXPECT_GE(limits.addressSpace, std::min(kMaxMetafileAddressSpace, 8 * pixels));
        EXPECT_LE(limits.addressSpace, kMaxMetafileAddressSpace);
    }
}

TEST(MetafileHelper, SvgLimitsAllowForTheLargestPicture) {
    // The size of an SVG picture is unknown until the helper has read it:
    // whatever it turns out to be, the limits are those of the largest one.
    for (const uint64_t bytes : {uint64_t{1}, uint64_t{300}, uint64_t{1} << 20, kMaxSvgBytes}) {
        SCOPED_TRACE(bytes);
        const MetafileLimits svg = UnsizedLimitsFor(bytes);
        for (const PixelSize size : {PixelSize{1, 1}, PixelSize{8192, 8192}, PixelSize{32767, 2048},
                                     PixelSize{2048, 32767}}) {
            const MetafileLimits fixed = MetafileLimitsFor(size, bytes);
            EXPECT_GE(svg.cpuSeconds, fixed.cpuSeconds);
            EXPECT_GE(svg.wallClock, fixed.wallClock);
            EXPECT_GE(svg.addressSpace, fixed.addressSpace);
        }
    }
    EXPECT_EQ(UnsizedLimitsFor(300).cpuSeconds, 5 + 16 + 1);
    EXPECT_EQ(UnsizedLimitsFor(kMaxSvgBytes).cpuSeconds, 5 + 16 + 32);
}

TEST(MetafileHelper, AnswerHeaderCarriesTheSize) {
    const std::string header = MetafileAnswerHeader({8192, 17});
    ASSERT_EQ(header.size(), kMetafileAnswerHeaderSize);
    EXPECT_EQ(ReadMetafileAnswerHeader(header), (PixelSize{8192, 17}));

    std::string wrongMagic = header;
    wrongMagic[0] = 'X';
    EXPECT_EQ(ReadMetafileAnswerHeader(wrongMagic), std::nullopt);
    EXPECT_EQ(ReadMetafileAnswerHeader(header.substr(0, 11)), std::nullopt);
}

TEST(MetafileHelper, EveryFailureButMemoryHasAReason) {
    for (int status = 0; status < 256; ++status) {
        const bool failure = status >= static_cast<int>(MetafileFailure::kBadRequest) &&
                             status <= static_cast<int>(MetafileFailure::kSvgDashes) &&
                             status != static_cast<int>(MetafileFailure::kOutOfMemory);
        EXPECT_EQ(MetafileFailureReason(status).has_value(), failure) << status;
    }
}

}  // namespace
}  // namespace kolvara
