/*
 * Tests the conversions between UTF-8, UTF-16 and code page 932. Encoding into the code page
 * returns an optional that is empty for a character it lacks, while decoding always gives a
 * string.
 */
#include <gtest/gtest.h>

#include "common/CodePage.h"

namespace kolvara::codepage {
namespace {

TEST(CodePage, RoundTripsJapaneseThroughUtf8AndUtf16) {
    // Some Shift_JIS tables read 0x5C and 0x7E as a yen sign and an overline; such a table would
    // fail here.
    const std::string utf8 = "■画像 ｱｲｳ ＭＳ Ｐゴシック ~\\";
    const auto cp932 = Utf8ToCp932(utf8);
    ASSERT_TRUE(cp932.has_value());
    EXPECT_EQ(Cp932ToUtf8(*cp932), utf8);
    const std::u16string utf16 = Cp932ToUtf16(*cp932);
    EXPECT_EQ(Utf16ToCp932(utf16), cp932);
    EXPECT_EQ(Utf16LengthOfCp932(*cp932), static_cast<int64_t>(utf16.size()));
}

TEST(CodePage, KnownBytes) {
    EXPECT_EQ(*Utf8ToCp932("■"), "\x81\xa1");
    EXPECT_EQ(*Utf8ToCp932("ＭＳ Ｐゴシック"),
              "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e");
    EXPECT_EQ(*Utf8ToCp932("ｱ"), "\xb1");  // half-width katakana is one byte
}

// CR and LF count one unit each, so "■■\r\n" gives 2 + 2 = 4.
TEST(CodePage, Utf16LengthCountsCharactersAndLineBreaksTwice) {
    struct Case {
        std::string utf8;
        int64_t units;
    } cases[] = {{"", 0}, {"■", 1}, {"ab", 2}, {"■■\r\n", 4}, {"ｱ画", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(Utf16LengthOfCp932(*Utf8ToCp932(c.utf8)), c.units) << c.utf8;
}

TEST(CodePage, RefusesWhatCp932CannotHold) {
    EXPECT_FALSE(Utf8ToCp932("😀").has_value());
    EXPECT_FALSE(Utf8ToCp932("é").has_value());
    EXPECT_FALSE(Utf16ToCp932(u"\u00e9").has_value());
}

TEST(CodePage, DecodingIsLossyNeverThrows) {
    // A lone lead byte at the end and an invalid second byte.
    EXPECT_EQ(Cp932ToUtf16("a\x81"), u"a\u30fb");
    // The broken pair gives one unit in all, not one for each byte.
    EXPECT_EQ(Cp932ToUtf16(std::string("\x81\x0a", 2)).size(), 1u);
}

}  // namespace
}  // namespace kolvara::codepage
