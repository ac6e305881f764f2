#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "ads/EucJp.h"
#include "ads/StringList.h"
#include "common/CodePage.h"

namespace kolvara {
namespace {

using namespace std::string_literals;

using test::Hex;

TEST(EucToShiftJis, ConvertsByteSequences) {
    const struct {
        std::string euc, sjis;
    } cases[] = {
        {"\xA4\xA2", "\x82\xA0"},  // hiragana a
        {"\xA1\xA1", "\x81\x40"},  // ideographic space
        {"\xB0\xA1", "\x88\x9F"},  // first kanji of level 1
        {"\xDF\xA1", "\xE0\x40"},  // row 0x5F switches to the upper lead range
        {"\xDE\xFE", "\x9F\xFC"},  // last cell of the last row below it
        {"\xA1\xE0", "\x81\x80"},  // odd row, cell 0x60: skips 0x7F
        {"\xA1\xDF", "\x81\x7E"},  // odd row, cell 0x5F
        {"\xFE\xFE", "\xEF\xFC"},  // highest lead and trail bytes
        {"\x8E\xB1", "\xB1"},      // half-width katakana
        {"\x8E\xA1\x8E\xDF", "\xA1\xDF"},
        {"\x8E\x41", "\x8E\x41"},      // no katakana byte: both copied
        {"\x8E\xE0", "\x8E\xE0\xFE"},  // 0xE0 is a lead byte again once 0x8E is copied
        {"\x8E", "\x8E"},
        {"\xA4", "\x82\xFE"},  // lone lead byte at the end pairs with 0x00
        {"\xA1", "\x81\xA0"},
        {"ab\xA4", "ab\x82\xFE"},
        {"\xA4\x41", "\x82\x3F"},  // trail byte below 0xA1 is not validated
        {"\xA4\x00z"s, "\x82\xFEz"},
        {"\x80\x8F\x9F\xA0\xFF", "\x80\x8F\x9F\xA0\xFF"},
        {"a\tb 0~\x7F", "a\tb 0~\x7F"},
        {"", ""},
        {"x\xA4\xA2y\x8E\xB1z", "x\x82\xA0y\xB1z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.euc));
        EXPECT_EQ(Hex(EucToShiftJis(c.euc)), Hex(c.sjis));
    }
}

TEST(EucToShiftJis, AgreesWithIconvOnEveryJisX0208Character) {
    // iconv maps exactly the characters that JIS X 0208 defines; on those the
    // arithmetic must give the same bytes. Unassigned cells (which iconv
    // refuses) have no reference and are only run through the arithmetic.
    int compared = 0;
    std::string allEuc, allSjis;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string euc{static_cast<char>(lead), static_cast<char>(trail)};
            const auto reference = codepage::IconvConvert("EUC-JP", "CP932", euc);
            const std::string ours = EucToShiftJis(euc);
            ASSERT_EQ(ours.size(), 2u) << Hex(euc);
            ASSERT_EQ(ours, JisPairToShiftJis(static_cast<uint8_t>(lead - 0x80),
                                              static_cast<uint8_t>(trail - 0x80)));
            if (!reference) continue;
            ++compared;
            EXPECT_EQ(Hex(ours), Hex(*reference)) << "EUC-JP " << Hex(euc);
            allEuc += euc;
            allSjis += *reference;
        }
    }
    EXPECT_EQ(compared, 6879);  // the characters of JIS X 0208:1997
    EXPECT_EQ(EucToShiftJis(allEuc), allSjis);
}

TEST(JisPairToShiftJis, RowOutsideJisRangeGivesEmpty) {
    for (int row : {0x00, 0x20, 0x7F, 0x80, 0xFF}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(JisPairToShiftJis(static_cast<uint8_t>(row), 0x21), "");
    }
    EXPECT_EQ(JisPairToShiftJis(0x21, 0x21), "\x81\x40");
    EXPECT_EQ(JisPairToShiftJis(0x7E, 0x7E), "\xEF\xFC");
    // The cell wraps modulo 256 instead of being refused.
    EXPECT_EQ(JisPairToShiftJis(0x22, 0xF0), "\x81\x6E");
    EXPECT_EQ(JisPairToShiftJis(0x21, 0xF0), "\x81\x10");
}

TEST(EucToShiftJisLines, ConvertsEveryEntryInPlace) {
    StringList list = {"\xA4\xA2", "", "plain", "\xA4"};
    EucToShiftJisLines(list);
    EXPECT_EQ(list, (StringList{"\x82\xA0", "", "plain", "\x82\xFE"}));
}

}  // namespace
}  // namespace kolvara
