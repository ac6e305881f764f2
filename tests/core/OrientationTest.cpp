#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/Orientation.h"

namespace kolvara {
namespace {

// A picture of labelled pixels, a letter each.
struct Labelled {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    RasterView View() const { return {pixels.data(), width, height, width}; }
};

Labelled FromRows(const std::vector<std::string>& rows) {
    Labelled p{static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), {}};
    for (const std::string& row : rows)
        for (const char c : row) p.pixels.push_back(static_cast<uint32_t>(c));
    return p;
}

std::vector<std::string> Turned(const Labelled& stored, int orientation) {
    const bool swapped = OrientationSwapsSides(orientation);
    const int32_t w = swapped ? stored.height : stored.width;
    const int32_t h = swapped ? stored.width : stored.height;
    std::vector<uint32_t> out(static_cast<size_t>(w) * h + 1, 0xDEADu);  // one past the end
    TurnUpright(stored.View(), orientation, out.data(), w);
    EXPECT_EQ(out.back(), 0xDEADu) << "wrote past the picture";
    std::vector<std::string> rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) rows[y] += static_cast<char>(out[y * w + x]);
    return rows;
}

TEST(Orientation, EveryOrientationTurnsThePictureUpright) {
    // Stored as a camera wrote it; what a viewer shows for each orientation.
    const Labelled stored = FromRows({"ABC", "DEF"});
    const struct {
        int orientation;
        std::vector<std::string> upright;
    } cases[] = {
        {1, {"ABC", "DEF"}},      // as stored
        {2, {"CBA", "FED"}},      // mirrored left to right
        {3, {"FED", "CBA"}},      // half a turn
        {4, {"DEF", "ABC"}},      // mirrored top to bottom
        {5, {"AD", "BE", "CF"}},  // mirrored along the main diagonal
        {6, {"DA", "EB", "FC"}},  // a quarter turn clockwise
        {7, {"FC", "EB", "DA"}},  // mirrored along the other diagonal
        {8, {"CF", "BE", "AD"}},  // a quarter turn anticlockwise
        {0, {"ABC", "DEF"}},      // unknown values leave the pixels as they are
        {9, {"ABC", "DEF"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Turned(stored, c.orientation), c.upright) << c.orientation;
}

TEST(Orientation, LargePicturesTurnAndTurnBack) {
    // Larger than a tile in both directions and no multiple of one, with a
    // stride wider than the rows: turning upright and then by the inverse
    // orientation gives the stored picture back, pixel for pixel.
    const int32_t w = 150, h = 70;
    const ptrdiff_t stride = w + 3;
    std::vector<uint32_t> pixels(static_cast<size_t>(stride) * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    const RasterView stored{pixels.data(), w, h, stride};
    const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const bool swapped = OrientationSwapsSides(o);
        const int32_t uw = swapped ? h : w, uh = swapped ? w : h;
        std::vector<uint32_t> upright(static_cast<size_t>(uw) * uh);
        TurnUpright(stored, o, upright.data(), uw);
        std::vector<uint32_t> back(static_cast<size_t>(w) * h);
        TurnUpright({upright.data(), uw, uh, uw}, inverse[o], back.data(), w);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(back[y * w + x], stored.Pixel(x, y)) << x << ", " << y;
    }
}

}  // namespace
}  // namespace kolvara
