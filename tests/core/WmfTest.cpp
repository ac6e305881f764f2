/*
 * Checks the pixel size read from a placeable metafile header, built here from bounds and units
 * per inch, and that other or incomplete data gives no size.
 */
#include <gtest/gtest.h>

#include <string>

#include "FormatFixtures.h"
#include "convert/formats/Wmf.h"

namespace kolvara {
namespace {

using test::EmfHeader;
using test::WmfPlaceable;

// A side is its extent * 96 / inch, rounded: 1000 * 96 / 2540 = 37.8 gives 38. Only the difference
// of the edges counts, so negative origins are fine. The product outgrows 16 bits: 32767 * 96 =
// 3145632.
TEST(Wmf, WmfSizeFromPlaceableHeaderAt96Dpi) {
    struct Case {
        int16_t left, top, right, bottom;
        uint16_t inch;
        std::optional<PixelSize> size;
    } cases[] = {
        {0, 0, 1440, 720, 1440, PixelSize{96, 48}},  // twips
        {0, 0, 100, 50, 96, PixelSize{100, 50}},     // already pixels
        {-500, -250, 500, 250, 1000, PixelSize{96, 48}},
        {0, 0, 1000, 1000, 2540, PixelSize{38, 38}},  // 37.8 rounds up
        {0, 0, 100, 50, 0, std::nullopt},             // no units per inch
        {10, 10, 10, 50, 96, std::nullopt},           // no width
        {0, 0, 32767, 32767, 1, PixelSize{3145632, 3145632}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WmfPixelSize(WmfPlaceable(c.left, c.top, c.right, c.bottom, c.inch)), c.size)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom << "/" << c.inch;
    // The placeable header takes 22 bytes, so this one is a byte short.
    EXPECT_EQ(WmfPixelSize(WmfPlaceable(0, 0, 100, 100, 96).substr(0, 21)), std::nullopt);
    EXPECT_EQ(WmfPixelSize(EmfHeader(0, 0, 2540, 2540)), std::nullopt);
}

}  // namespace
}  // namespace kolvara
