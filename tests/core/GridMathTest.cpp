/*
 * Checks the converter's integer arithmetic, which wraps at 32 bits and cuts quotients towards
 * zero, and the check that refuses grids of a bad or too large size.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/Error.h"
#include "convert/Estimate.h"
#include "convert/GridMath.h"

namespace kolvara {
namespace {

using test::Sjis;

TEST(GridMath, WrappedProductsAndTruncatingDivisions) {
    EXPECT_EQ(WrapMul(65536, 65536), 0);
    // 46341 squared is 2147488281, just above the 32-bit maximum, so 4294967296 comes off.
    EXPECT_EQ(WrapMul(46341, 46341), -2147479015);
    EXPECT_EQ(CheckedDiv(-7, 2), -3);
    EXPECT_THROW(CheckedDiv(1, 0), Error);
    // 999 rows × 12 × 40000 wraps to a negative product.
    EXPECT_EQ(GridColumns(999, {12, 12}, 400000, 300000),
              WrapMul(WrapMul(999, 12), 400000) / 12 / 300000);
}

TEST(CheckGridFits, BoundsMemoryAndPayload) {
    EXPECT_NO_THROW(CheckGridFits(999, 1332, 2));  // 999 rows of a 4:3 picture
    EXPECT_NO_THROW(CheckGridFits(0, 0, 2));
    EXPECT_NO_THROW(CheckGridFits(5, 0, 2));
    // Negative counts are refused as well as large ones. The last two rows multiply out to 32 and
    // 40 million.
    for (auto [rows, cols, bytes] : {std::tuple{-1, 10, 2},
                                     {10, -1, 2},
                                     {999, 2000000000, 2},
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
