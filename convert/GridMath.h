#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolvara {

// The pixel extent of a string drawn on one line.
struct Extent {
    int32_t cx = 0;
    int32_t cy = 0;
};

// The arithmetic of the grid, in 64 bits: divisions truncate toward zero, a
// zero divisor is a failure ("Division by zero"), and a product that 64 bits
// cannot hold is one too (kOutOfResources), never a number that wrapped round.
int64_t CheckedMul(int64_t a, int64_t b);
int64_t CheckedDiv(int64_t a, int64_t b);

// Cells per row of a run: ((rows × cy) × W) / cx, then / H.
int64_t GridColumns(int32_t rows, Extent extent, int32_t width, int32_t height);

// The estimate of the text's size.
struct Estimate {
    int64_t perRow = 0;  // characters per row, line break included
    int64_t rows = 0;
    int64_t total = 0;
};
// n is the string's length in UTF-16 code units. Fails like CheckedMul and CheckedDiv.
Estimate ComputeEstimate(int64_t n, int32_t rows, Extent extent, int32_t width, int32_t height);
// "%d文字 x %d行 = %d文字"
std::string EstimateLabel(const Estimate& e);

// The largest grid a run accepts. Beyond it (or with a negative side) a run
// fails with "システム リソースが足りません" before anything large is allocated.
inline constexpr int64_t kMaxGridCells = 4'000'000;
inline constexpr int64_t kMaxDocumentBytes = 16'000'000;
// Throws when rows × columns cells of a string of stringBytes bytes
// (code page 932) cannot be held or could give a payload of a billion bytes.
void CheckGridFits(int64_t rows, int64_t columns, int64_t stringBytes);

}  // namespace kolvara
