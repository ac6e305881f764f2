/*
 * Does the grid's arithmetic in 64 bits. The column and estimate formulas go through the checked
 * multiply and divide, so a failure leaves as an Error instead of a wrong number. A separate check
 * turns down a grid by its sides and sizes.
 */
#include "convert/GridMath.h"

#include <climits>

#include "common/Error.h"
#include "common/StrFormat.h"

namespace kolvara {

int64_t CheckedMul(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) throw Error(kOutOfResources);
    return product;
}

int64_t CheckedDiv(int64_t a, int64_t b) {
    if (b == 0) throw Error("Division by zero");
    // The one quotient 64 bits cannot hold: 2^63 is one more than INT64_MAX.
    if (a == INT64_MIN && b == -1) throw Error(kOutOfResources);
    return a / b;
}

int64_t GridColumns(int32_t rows, Extent e, int32_t width, int32_t height) {
    // Multiplies before dividing to lose less to truncation: 10 rows, cy 16, cx 8 and a 200 × 100
    // picture give 32000 / 8 / 100 = 40.
    const int64_t p = CheckedMul(CheckedMul(rows, e.cy), width);
    return CheckedDiv(CheckedDiv(p, e.cx), height);
}

Estimate ComputeEstimate(int64_t n, int32_t rows, Extent e, int32_t width, int32_t height) {
    // n is multiplied in before the divisions, so perRow can exceed n times GridColumns.
    const int64_t p = CheckedMul(CheckedMul(CheckedMul(n, rows), e.cy), width);
    Estimate out;
    out.perRow = CheckedDiv(CheckedDiv(p, e.cx), height);
    // Leaves room for the line break's two characters added next.
    if (out.perRow > INT64_MAX - 2) throw Error(kOutOfResources);
    out.perRow += 2;
    out.rows = rows;
    out.total = CheckedMul(out.perRow, rows);
    return out;
}

std::string EstimateLabel(const Estimate& e) {
    return StrFormat("%lld文字 x %lld行 = %lld文字", static_cast<long long>(e.perRow),
                     static_cast<long long>(e.rows), static_cast<long long>(e.total));
}

void CheckGridFits(int64_t rows, int64_t columns, int64_t stringBytes) {
    if (rows < 0 || columns < 0) throw Error(kOutOfResources);
    // Within these bounds none of the products below can overflow.
    if (rows > kMaxGridCells || columns > kMaxGridCells || stringBytes > kMaxDocumentBytes)
        throw Error(kOutOfResources);
    const int64_t cells = rows * columns;
    const int64_t documentBytes = cells * stringBytes + rows * 2;
    // Worst case per cell in the payload: an opening tag (under 128 bytes in UTF-8),
    // "</FONT>" and the string with every byte escaped as "&amp;".
    const int64_t payloadBound = cells * (128 + 7 + stringBytes * 5) + rows * 4 + 4096;
    if (cells > kMaxGridCells || documentBytes > kMaxDocumentBytes ||
        payloadBound >= 1'000'000'000) {
        throw Error(kOutOfResources);
    }
}

}  // namespace kolvara
