/*
 * Checks two window rules against small tables: one undoes a drag along each axis that may not
 * move, the other moves the dragged sides until the size is within its limits.
 */
#include <gtest/gtest.h>

#include "components/FormCtrlRules.h"

namespace kolvara {
namespace {

TEST(FormCtrlRules, MovesAlongAcceptedDirectionsOnly) {
    const WindowRect proposed{110, 220, 510,
                              520};  // window at 100,200 size 400 × 300, dragged by 10,20
    struct Case {
        TAcceptMoves moves;
        WindowRect expected;
    } cases[] = {
        {kAcceptBothMoves, proposed},
        {0, {100, 200, 500, 500}},
        {1u << amVertical, {100, 220, 500, 520}},
        {1u << amHorizonal, {110, 200, 510, 500}},
    };
    // A blocked axis returns to the old origin at the old size: with only vertical moves allowed,
    // left goes from 110 to 100 and right to 100 + 400 = 500.
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyMoveRule(proposed, c.moves, 100, 200, 400, 300), c.expected) << int(c.moves);
    }
}

TEST(FormCtrlRules, SizingHoldsTheDraggedSideWithinLimits) {
    const WindowRect r{100, 100, 600, 400};  // 500 × 300
    struct Case {
        int32_t edge;
        // The order is maximum height, maximum width, minimum height, minimum width; 0 means no
        // limit.
        SizeConstraints limits;
        WindowRect expected;
    } cases[] = {
        {kSizeRight, {}, r},                                   // no limits
        {kSizeRight, {0, 200, 0, 300}, {100, 100, 400, 400}},  // min 300 beats max 200
        {kSizeBottom, {250, 0, 0, 0}, {100, 100, 600, 350}},
        {kSizeTop, {250, 0, 0, 0}, {100, 150, 600, 400}},
        {kSizeTopLeft, {200, 400, 0, 0}, {200, 200, 600, 400}},  // top, then left
        {kSizeBottomRight, {0, 0, 350, 600}, {100, 100, 700, 450}},
        {0, {10, 10, 10, 10}, r},  // not an edge: unchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplySizingRule(r, c.edge, c.limits), c.expected) << c.edge;
}

}  // namespace
}  // namespace kolvara
