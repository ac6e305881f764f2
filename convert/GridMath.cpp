/*
 * Does the 32-bit grid arithmetic, formats the estimate and bounds the grid's size. Columns and
 * estimate multiply and divide in the same order, and differ by the string's length and the line
 * break. Wrapped products can turn the columns negative, which CheckGridFits refuses.
 */
#include "convert/GridMath.h"

#include <climits>

#include "common/Error.h"
#include "common/StrFormat.h"

namespace kolvara {

int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t CheckedDiv(int32_t a, int32_t b) {
    if (b == 0) throw Error("Division by zero");
    // The quotient 2147483648 would not fit, and C++ leaves that division undefined.
    if (a == INT32_MIN && b == -1) throw Error("Integer overflow");
    return a / b;
}

int32_t GridColumns(int32_t rows, Extent e, int32_t width, int32_t height) {
    // With rows 10, cy 12, width 640, cx 24 and height 480: 76800 / 24 = 3200, then / 480 = 6
    // columns.
    const int32_t p = WrapMul(WrapMul(rows, e.cy), width);
    return CheckedDiv(CheckedDiv(p, e.cx), height);
}

Estimate ComputeEstimate(int32_t n, int32_t rows, Extent e, int32_t width, int32_t height) {
    int32_t p = WrapMul(n, rows);
    p = WrapMul(p, e.cy);
    p = WrapMul(p, width);
    Estimate out;
    // The 2 counts CR and LF; added unsigned, so it wraps too.
    out.perRow =
        static_cast<int32_t>(static_cast<uint32_t>(CheckedDiv(CheckedDiv(p, e.cx), height)) + 2u);
    out.rows = rows;
    out.total = WrapMul(out.perRow, rows);
    return out;
}

std::string EstimateLabel(const Estimate& e) {
    return StrFormat("%d文字 x %d行 = %d文字", e.perRow, e.rows, e.total);
}

void CheckGridFits(int32_t rows, int32_t columns, int64_t stringBytes) {
    if (rows < 0 || columns < 0) throw Error(kOutOfResources);
    const int64_t cells = int64_t{rows} * columns;
    const int64_t documentBytes = cells * stringBytes + int64_t{rows} * 2;
    // Worst case per cell in the payload: an opening tag (under 128 bytes in UTF-8),
    // "</FONT>" and the string with every byte escaped as "&amp;".
    const int64_t payloadBound = cells * (128 + 7 + stringBytes * 5) + int64_t{rows} * 4 + 4096;
    if (cells > kMaxGridCells || documentBytes > kMaxDocumentBytes ||
        payloadBound >= 1'000'000'000) {
        throw Error(kOutOfResources);
    }
}

}  // namespace kolvara
