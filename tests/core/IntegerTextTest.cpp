/*
 * Runs ParseInt32 over a table of texts and compares each result with the expected 32-bit value,
 * or with nullopt where the text is no number or does not fit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "common/IntegerText.h"

namespace kolvara {
namespace {

TEST(IntegerText, ParsesDecimalAndHexadecimal) {
    // Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1, while decimal 2147483648 is refused. A
    // leading blank passes, a trailing one does not.
    struct Case {
        std::string text;
        std::optional<int32_t> value;
    } cases[] = {
        {"0", 0},
        {"+7", 7},
        {"-12", -12},
        {"007", 7},
        {"$1f", 31},
        {"x1F", 31},
        {"X10", 16},
        {"0x10", 16},
        {"0XfF", 255},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {std::string(1 << 20, '0') + "1", 1},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {" 1", 1},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"--1", std::nullopt},
        {"$-1", std::nullopt},
        {"12a", std::nullopt},
        {"0x1g", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$100000000", std::nullopt},
        {std::string(1 << 20, '1'), std::nullopt},
    };
    for (const auto& c : cases) {
        // Shortened because two of the texts exceed a million characters.
        EXPECT_EQ(ParseInt32(c.text), c.value) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace kolvara
