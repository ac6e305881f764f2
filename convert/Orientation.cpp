#include "convert/Orientation.h"

#include <algorithm>
#include <cstring>

namespace kolvara {

void TurnUpright(const RasterView& stored, int orientation, uint32_t* upright,
                 ptrdiff_t uprightStride) {
    const ptrdiff_t w = stored.width, h = stored.height, s = stored.stride;
    if (w <= 0 || h <= 0) return;
    // Upright pixel (x, y) is stored at base + x * dx + y * dy.
    ptrdiff_t base = 0, dx = 1, dy = s;
    switch (orientation) {
        case 2: base = w - 1, dx = -1, dy = s; break;
        case 3: base = (w - 1) + (h - 1) * s, dx = -1, dy = -s; break;
        case 4: base = (h - 1) * s, dx = 1, dy = -s; break;
        case 5: base = 0, dx = s, dy = 1; break;
        case 6: base = (h - 1) * s, dx = -s, dy = 1; break;
        case 7: base = (w - 1) + (h - 1) * s, dx = -s, dy = -1; break;
        case 8: base = w - 1, dx = s, dy = -1; break;
        default: break;
    }
    const bool swapped = OrientationSwapsSides(orientation);
    const ptrdiff_t uprightWidth = swapped ? h : w, uprightHeight = swapped ? w : h;
    const uint32_t* from = stored.bits + base;

    if (dx == 1) {  // whole rows, in order
        for (ptrdiff_t y = 0; y < uprightHeight; ++y)
            std::memcpy(upright + y * uprightStride, from + y * dy,
                        static_cast<size_t>(uprightWidth) * sizeof(uint32_t));
        return;
    }
    if (dx == -1) {  // whole rows, reversed
        for (ptrdiff_t y = 0; y < uprightHeight; ++y)
            std::reverse_copy(from + y * dy - (uprightWidth - 1), from + y * dy + 1,
                              upright + y * uprightStride);
        return;
    }
    // Upright rows are stored columns: copied a tile at a time, so that the
    // stored rows a tile reads stay in the cache.
    constexpr ptrdiff_t kTile = 64;
    for (ptrdiff_t ty = 0; ty < uprightHeight; ty += kTile) {
        const ptrdiff_t yEnd = std::min(ty + kTile, uprightHeight);
        for (ptrdiff_t tx = 0; tx < uprightWidth; tx += kTile) {
            const ptrdiff_t xEnd = std::min(tx + kTile, uprightWidth);
            for (ptrdiff_t y = ty; y < yEnd; ++y) {
                uint32_t* out = upright + y * uprightStride;
                const uint32_t* row = from + y * dy;
                for (ptrdiff_t x = tx; x < xEnd; ++x) out[x] = row[x * dx];
            }
        }
    }
}

}  // namespace kolvara
