/*
 * Checks the size label worked out from row count, string and picture size, along with the error
 * raised when the row text is no integer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TestSupport.h"
#include "common/Error.h"
#include "convert/Estimate.h"
#include "convert/GridMath.h"

namespace kolvara {
namespace {

using test::Sjis;

TEST(Estimate, WorkedExamples) {
    const test::FixedMeasurer square(12, 12);
    struct Case {
        const char* rows;
        std::string text;
        int32_t w, h;
        std::optional<std::string> label;
    } cases[] = {
        {"32", Sjis("■"), 640, 480, "44文字 x 32行 = 1408文字"},
        {"0", Sjis("■"), 640, 480, "2文字 x 0行 = 0文字"},
        {"32", Sjis("■"), 0, 0, std::nullopt},  // no picture yet
        {"32", "", 640, 480, std::nullopt},     // empty string
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateEstimate(c.rows, c.text, square, c.w, c.h), c.label) << c.rows;
    }
    // "ab" measuring 14 × 12: the estimate multiplies by n before dividing.
    class Ab : public TextMeasurer {
        Extent Measure(std::string_view) const override { return {14, 12}; }
    } ab;
    // 8 × 12 × 100 × 2 / 14 / 100 is 13, and the label has 2 more, the same 2 that zero rows show.
    // The grid itself has 9600 / 14 / 100 = 6 whole columns, or 12 characters.
    EXPECT_EQ(UpdateEstimate("8", "ab", ab, 100, 100), "15文字 x 8行 = 120文字");
    EXPECT_EQ(GridColumns(8, {14, 12}, 100, 100), 6);
}

TEST(Estimate, RowsThatAreNoIntegerFailWithTheirText) {
    const test::FixedMeasurer square(12, 12);
    for (const char* bad : {"", "a", "1a", " ", "--1", "99999999999"}) {
        try {
            UpdateEstimate(bad, "x", square, 10, 10);
            // Reached only when nothing was thrown; without it a text that was accepted would pass
            // unnoticed.
            ADD_FAILURE() << "no failure for '" << bad << "'";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

}  // namespace
}  // namespace kolvara
