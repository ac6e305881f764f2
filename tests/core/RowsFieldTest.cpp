/*
 * Checks that ParseRows takes signs, leading zeros, a leading blank and hexadecimal after $ or 0x;
 * $FFFFFFFF wraps to -1, and INT32_MIN still fits.
 */
#include <gtest/gtest.h>

#include <climits>

#include "convert/RowsField.h"

namespace kolvara {
namespace {

TEST(ParseRows, AcceptedForms) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"32", 32},   {"007", 7},        {"-5", -5},
                 {"+8", 8},    {" 16", 16},       {"$10", 16},
                 {"0x1F", 31}, {"$FFFFFFFF", -1}, {"-2147483648", INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(ParseRows(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace kolvara
