#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/Error.h"
#include "convert/Estimate.h"
#include "convert/GridMath.h"

namespace kolvara {
namespace {

using test::Sjis;

TEST(GridMath, SixtyFourBitProductsAndTruncatingDivisions) {
    EXPECT_EQ(CheckedMul(65536, 65536), int64_t{1} << 32);
    EXPECT_EQ(CheckedDiv(-7, 2), -3);
    EXPECT_THROW(CheckedDiv(1, 0), Error);
    // 999 rows × 12 × 400000 is far beyond 32 bits: the true number of columns.
    EXPECT_EQ(GridColumns(999, {12, 12}, 400000, 300000), 1332);
    // A product beyond 64 bits fails with the program's message, never wraps.
    try {
        CheckedMul(INT64_MAX / 2, 3);
        ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "システム リソースが足りません");
    }
}

TEST(GridMath, EstimateOfTheWidestPictureIsTrue) {
    // 32767 × 64 pixels at 999 rows of a ten-character string 120 pixels wide:
    // the product before the divisions (about 3.9 × 10^9) wrapped round in 32
    // bits to a negative number of characters.
    const Estimate e = ComputeEstimate(10, 999, {120, 12}, 32767, 64);
    EXPECT_EQ(e.perRow, 10LL * 999 * 12 * 32767 / 120 / 64 + 2);
    EXPECT_EQ(e.total, e.perRow * 999);
    EXPECT_EQ(EstimateLabel(e), "511474文字 x 999行 = 510962526文字");
    // And a run of it is refused before anything is allocated.
    EXPECT_THROW(CheckGridFits(999, GridColumns(999, {12, 12}, 32767, 64), 2), Error);
}

TEST(CheckGridFits, BoundsMemoryAndPayload) {
    EXPECT_NO_THROW(CheckGridFits(999, 1332, 2));  // 999 rows of a 4:3 picture
    EXPECT_NO_THROW(CheckGridFits(0, 0, 2));
    EXPECT_NO_THROW(CheckGridFits(5, 0, 2));
    for (auto [rows, cols, bytes] : {std::tuple<int64_t, int64_t, int64_t>{-1, 10, 2},
                                     {10, -1, 2},
                                     {999, 2000000000, 2},
                                     {5462, int64_t{1} << 40, 2},
                                     {int64_t{1} << 40, 3, 2},
                                     {4000, 4000, 2},
                                     {2000, 1000, 20}}) {
        try {
            CheckGridFits(rows, cols, bytes);
            ADD_FAILURE() << rows << " x " << cols;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "システム リソースが足りません");
        }
    }
}

}  // namespace
}  // namespace kolvara
