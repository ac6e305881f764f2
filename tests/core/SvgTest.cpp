/*
 * Checks how SVG lengths become pixels, then how width, height and view box combine into a picture
 * size. Both tests walk a table in which nullopt means that no value may come back, and the second
 * passes the lengths as raw text.
 */
#include <gtest/gtest.h>

#include <optional>

#include "convert/formats/Svg.h"

namespace kolvara {
namespace {

// An inch is 96 pixels and the other absolute units follow from it: 101.6Q is 101.6 quarter
// millimetres, or 25.4 mm, hence 96. Units that depend on a font or a container have no fixed size
// and give nothing, as do negative, overflowing or partly numeric texts.
TEST(Svg, SvgLengthsAt96Dpi) {
    struct Case {
        const char* length;
        std::optional<double> pixels;
    } cases[] = {
        {"120", 120},
        {"120px", 120},
        {" 12.5 ", 12.5},
        {"+7", 7},
        {".5", 0.5},
        {"1e2", 100},
        {"1E2PX", 100},
        {"1in", 96},
        {"2.54cm", 96},
        {"25.4mm", 96},
        {"101.6Q", 96},
        {"72pt", 96},
        {"6pc", 96},
        {"0", 0},
        {"3 px", std::nullopt},
        {"50%", std::nullopt},
        {"2em", std::nullopt},
        {"2ex", std::nullopt},
        {"-4", std::nullopt},
        {"", std::nullopt},
        {"px", std::nullopt},
        {"auto", std::nullopt},
        {"1e400", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"12in5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = SvgLengthInPixels(c.length);
        // Stops the test on a mismatch, so that neither optional is read below while empty.
        ASSERT_EQ(got.has_value(), c.pixels.has_value()) << c.length;
        if (got) {
            // Unit conversions such as 2.54cm need not come out exact in binary, hence the
            // tolerance.
            EXPECT_NEAR(*got, *c.pixels, 1e-9) << c.length;
        }
    }
}

TEST(Svg, SvgSizeFromLengthsAndViewBox) {
    struct Case {
        const char* width;
        const char* height;
        // A box of 0 by 0 gives no proportions. With a box of 40 by 30, a width of 100 gives a
        // height of 100 * 30 / 40 = 75, and a height of 60 gives a width of 80.
        double boxWidth, boxHeight;
        std::optional<PixelSize> size;
    } cases[] = {
        {"40", "30", 400, 100, PixelSize{40, 30}},  // both lengths win over the box
        {"1in", "0.5in", 0, 0, PixelSize{96, 48}},
        {"100", "", 40, 30, PixelSize{100, 75}},  // the box gives the proportions
        {"", "60", 40, 30, PixelSize{80, 60}},
        {"100%", "100%", 40, 30, PixelSize{40, 30}},  // relative lengths: the box alone
        {"", "", 12.4, 12.5, PixelSize{12, 13}},      // rounded half up
        {"100", "", 0, 0, std::nullopt},              // nothing to take the height from
        {"", "", 0, 0, std::nullopt},                 // nothing to draw
        {"0.4", "10", 0, 0, std::nullopt},            // less than a pixel wide
        {"1e6", "1e6", 0, 0, PixelSize{1000000, 1000000}},
        {"1e300", "1", 0, 0, PixelSize{kMaxSvgSide, 1}},
        {"", "1e300", 1, 1, PixelSize{kMaxSvgSide, kMaxSvgSide}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SvgPixelSize(c.width, c.height, c.boxWidth, c.boxHeight), c.size)
            << c.width << " " << c.height << " " << c.boxWidth << " " << c.boxHeight;
    // Sides are only capped at kMaxSvgSide here; whether the picture as a whole is acceptable is a
    // separate question, which PictureSizeAllowed answers with no for this size.
    const auto huge = SvgPixelSize("1e6", "1e6", 0, 0);
    ASSERT_TRUE(huge.has_value());
    EXPECT_FALSE(PictureSizeAllowed(*huge));
}

}  // namespace
}  // namespace kolvara
