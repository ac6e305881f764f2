#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/Error.h"
#include "convert/Conversion.h"
#include "convert/Raster.h"

namespace kolvara {
namespace {

using test::Sjis;

TEST(Conversion, TypedRowsAndStringBecomeTheGrid) {
    Raster pic(4, 2);
    pic.SetPixel(0, 0, 0xFF123456);
    RichEditDocument doc(ResultBaseFormat());
    // "$2" is two rows in the rows field's hexadecimal form; "ab" measures 14 × 12.
    RunConversion(doc, pic.View(), "$2", "ab", test::FixedMeasurer(7, 12));
    EXPECT_EQ(doc.Text(), "ababab\r\nababab\r\n");
    EXPECT_EQ(doc.FormatAt(0).text, PixelToColorRef(0xFF123456));

    // The typed string is UTF-8; the document holds its code page 932 bytes.
    RichEditDocument square(ResultBaseFormat());
    RunConversion(square, pic.View(), "1", "■", test::FixedMeasurer(12, 12));
    EXPECT_EQ(square.Text(), Sjis("■■") + "\r\n");
}

TEST(Conversion, FailsWithTheFirstFaultInTheOrderTheUserSeesThem) {
    const Raster pic(4, 3);
    struct Case {
        const char* rows;
        const char* typed;
        const char* message;
    } cases[] = {
        // Rows are read before the string, so bad rows win over a bad string.
        {"x", "é", "'x' is not a valid integer value"},
        {"8", "é", "使用文字「é」には Shift_JIS で表せない文字が含まれています"},
        {"8", "01234567890", "使用文字は 10 文字までです"},
        {"100000", "■", "システム リソースが足りません"},
        {"-3", "■", "システム リソースが足りません"},
    };
    for (const auto& c : cases) {
        RichEditDocument doc(ResultBaseFormat());
        try {
            RunConversion(doc, pic.View(), c.rows, c.typed, test::FixedMeasurer(12, 12));
            ADD_FAILURE() << "no failure for " << c.rows << " / " << c.typed;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.rows << " / " << c.typed;
        }
        EXPECT_EQ(doc.TextLength(), 0) << c.rows;
    }
}

}  // namespace
}  // namespace kolvara
