#pragma once

#include <cstdint>

namespace kolvara {

// A window rectangle in screen coordinates: left, top, right, bottom.
struct WindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

enum TAcceptMove : uint8_t { amVertical = 0, amHorizonal = 1 };
// A set of TAcceptMove: bit 0 amVertical, bit 1 amHorizonal.
using TAcceptMoves = uint8_t;
inline constexpr TAcceptMoves kAcceptBothMoves = (1u << amVertical) | (1u << amHorizonal);

// The edge being dragged while sizing (1 left ... 8 bottom right).
enum SizingEdge : int32_t {
    kSizeLeft = 1,
    kSizeRight = 2,
    kSizeTop = 3,
    kSizeTopLeft = 4,
    kSizeTopRight = 5,
    kSizeBottom = 6,
    kSizeBottomLeft = 7,
    kSizeBottomRight = 8,
};

// Size limits; 0 means no limit.
struct SizeConstraints {
    int32_t maxHeight = 0;
    int32_t maxWidth = 0;
    int32_t minHeight = 0;
    int32_t minWidth = 0;
};

// Keeps a window that is being moved from moving along the directions that
// moves does not accept: the proposed rectangle keeps the window's current
// left/right or top/bottom.
WindowRect ApplyMoveRule(WindowRect proposed, TAcceptMoves moves, int32_t left, int32_t top,
                         int32_t width, int32_t height);

// Holds a rectangle being sized within the constraints: only the dragged side
// moves; the maximum is applied before the minimum, so a minimum larger than
// the maximum wins.
WindowRect ApplySizingRule(WindowRect proposed, int32_t edge, const SizeConstraints& limits);

}  // namespace kolvara
