/*
 * Corrects the rectangle proposed while a window is moved or sized, using only the values passed
 * in. Sizing handles height and width separately, so a dragged corner passes through two of the
 * four blocks.
 */
#include "components/FormCtrlRules.h"

#include <initializer_list>

namespace kolvara {

WindowRect ApplyMoveRule(WindowRect r, TAcceptMoves moves, int32_t left, int32_t top, int32_t width,
                         int32_t height) {
    // With only amVertical accepted, left 10 and width 200 give 10 to 210, whatever was proposed.
    if (!(moves & (1u << amHorizonal))) {
        r.left = left;
        r.right = left + width;
    }
    if (!(moves & (1u << amVertical))) {
        r.top = top;
        r.bottom = top + height;
    }
    return r;
}

WindowRect ApplySizingRule(WindowRect r, int32_t edge, const SizeConstraints& c) {
    auto is = [edge](std::initializer_list<int32_t> edges) {
        for (const int32_t e : edges)
            if (e == edge) return true;
        return false;
    };
    if (is({kSizeBottom, kSizeBottomLeft, kSizeBottomRight})) {
        // Top 100, bottom 600 and maxHeight 400 give bottom 500; the minimum is then tested
        // against the corrected height.
        if (c.maxHeight != 0 && c.maxHeight < r.bottom - r.top) r.bottom = r.top + c.maxHeight;
        if (c.minHeight != 0 && c.minHeight > r.bottom - r.top) r.bottom = r.top + c.minHeight;
    }
    if (is({kSizeTop, kSizeTopLeft, kSizeTopRight})) {
        // Here the bottom stays: 100 to 600 with maxHeight 400 becomes 200 to 600.
        if (c.maxHeight != 0 && c.maxHeight < r.bottom - r.top) r.top = r.bottom - c.maxHeight;
        if (c.minHeight != 0 && c.minHeight > r.bottom - r.top) r.top = r.bottom - c.minHeight;
    }
    if (is({kSizeLeft, kSizeTopLeft, kSizeBottomLeft})) {
        if (c.maxWidth != 0 && c.maxWidth < r.right - r.left) r.left = r.right - c.maxWidth;
        if (c.minWidth != 0 && c.minWidth > r.right - r.left) r.left = r.right - c.minWidth;
    }
    if (is({kSizeRight, kSizeTopRight, kSizeBottomRight})) {
        if (c.maxWidth != 0 && c.maxWidth < r.right - r.left) r.right = r.left + c.maxWidth;
        if (c.minWidth != 0 && c.minWidth > r.right - r.left) r.right = r.left + c.minWidth;
    }
    return r;
}

}  // namespace kolvara
