/*
 * Tests how a list entry is cut into fields and how a list is shuffled. The field tests feed
 * literal bytes to ExtractField, alone and on entries split from a text. The shuffle tests replace
 * the source of random numbers: a callback records or dictates each draw, and seeded generators
 * make runs repeatable. Where the order can't be foretold, IsPermutationOf compares the content
 * against an untouched list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ads/AdList.h"
#include "ads/StringList.h"

namespace kolvara {
namespace {

// Fields count from 1, and a number of 0, below 0 or past the last field gives an empty string.
// Two delimiters in a row enclose an empty field that still counts: in "a\t\tc" field 2 is empty
// and field 3 is "c". Trimming takes bytes up to 0x20 off both ends, control characters included.
TEST(ExtractField, PicksTheNthDelimitedField) {
    const struct {
        std::string text;
        int n;
        bool trim;
        std::string field;
    } cases[] = {
        {"a\tb\tc", 1, false, "a"},
        {"a\tb\tc", 2, false, "b"},
        {"a\tb\tc", 3, false, "c"},
        {"a\tb\tc", 4, false, ""},
        {"a\tb\tc", 0, false, ""},
        {"a\tb\tc", -1, false, ""},
        {"abc", 1, false, "abc"},
        {"abc", 2, false, ""},
        {"a\t\tc", 2, false, ""},
        {"a\t\tc", 3, false, "c"},
        {"\tb", 1, false, ""},
        {"\tb", 2, false, "b"},
        {"a\t", 2, false, ""},
        {"", 1, false, ""},
        {"\t", 1, false, ""},
        {" a \t b ", 2, true, "b"},
        {" a \t b ", 2, false, " b "},
        {" a \t b ", 1, true, "a"},
        {"\x01\x1F x\r\n\t", 1, true, "x"},
        {" \t ", 2, true, ""},
        // Bytes above 0x20, Shift_JIS ones included, are never trimmed.
        {"\x81\x40\x7F\t", 1, true, "\x81\x40\x7F"},
        {"caption\thttp://127.0.0.1/x\textra", 2, false, "http://127.0.0.1/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" n=" << c.n << " trim=" << c.trim);
        EXPECT_EQ(ExtractField('\t', c.text, c.n, c.trim), c.field);
    }
}

// The backslash case cuts a two-byte character in half, leaving "a" as field 2. Its literal is
// written in two parts because "a" is a hex digit and would otherwise join the \x5C escape.
TEST(ExtractField, OtherDelimitersAndSecondBytesOfShiftJis) {
    EXPECT_EQ(ExtractField(',', "x,y,,z", 4, false), "z");
    EXPECT_EQ(ExtractField(',', "x,y,,z", 3, false), "");
    // The comparison is per byte: 0x5C is the second byte of this character.
    EXPECT_EQ(ExtractField('\\',
                           "\x95\x5C"
                           "a",
                           2, false),
              "a");
}

TEST(AdList, EntriesSplitIntoCaptionAndLink) {
    // CR LF and a bare LF both end an entry, and the empty line stays as an entry of its own,
    // which makes five. In the last one field 2 is empty although "x" follows as field 3.
    const StringList list = StringListFromText("a\t1\r\nb\t2\nno link\n\n\xB1\t\tx");
    struct Entry {
        std::string caption, link;
    };
    const std::vector<Entry> expected = {
        {"a", "1"}, {"b", "2"}, {"no link", ""}, {"", ""}, {"\xB1", ""}};
    // The loop indexes expected with the list's positions, so a longer list must stop the test
    // here.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ExtractField('\t', list[i], 1, false), expected[i].caption);
        EXPECT_EQ(ExtractField('\t', list[i], 2, false), expected[i].link);
    }
}

// The entries all differ, so a lost or doubled one shows up in the permutation check.
StringList Numbered(size_t c) {
    StringList list;
    for (size_t i = 0; i < c; ++i) list.push_back("entry " + std::to_string(i));
    return list;
}

// The form with both end iterators also returns false for lists of different length, and it counts
// duplicates.
bool IsPermutationOf(const StringList& a, const StringList& b) {
    return std::is_permutation(a.begin(), a.end(), b.begin(), b.end());
}

TEST(ShuffleStrings, DrawsTwoCPlusOnePairs) {
    for (size_t c : {0u, 1u, 2u, 3u, 10u, 1000u}) {
        SCOPED_TRACE(c);
        StringList list = Numbered(c);
        std::mt19937 gen(static_cast<uint32_t>(c));
        std::vector<size_t> bounds;
        ShuffleStrings(list, [&](size_t bound) {
            bounds.push_back(bound);
            // The distribution includes its upper end, hence bound - 1 for an index below bound.
            return std::uniform_int_distribution<size_t>(0, bound - 1)(gen);
        });
        // Each pair takes two draws: 3 entries mean 7 pairs and 14 draws. An empty list has no
        // index to draw, so the formula's 1 must not apply to it.
        const size_t pairs = c == 0 ? 0 : 2 * c + 1;
        EXPECT_EQ(bounds.size(), 2 * pairs);
        EXPECT_TRUE(std::all_of(bounds.begin(), bounds.end(), [c](size_t b) { return b == c; }));
        EXPECT_TRUE(IsPermutationOf(list, Numbered(c)));
    }
}

// The pairs (0,1), (1,2), (2,2), (0,2), (1,0), (2,1), (0,0) turn abc into bac, bca, bca, acb, cab,
// cba and cba. A pair of equal indices changes nothing but still uses up its two draws.
TEST(ShuffleStrings, SwapsEntryIAndEntryJForEachDrawnPair) {
    // Three entries: seven pairs, drawn i first, then j.
    const std::vector<size_t> draws = {0, 1, 1, 2, 2, 2, 0, 2, 1, 0, 2, 1, 0, 0};
    StringList list = {"a", "b", "c"};
    size_t next = 0;
    // at() throws once more than 14 draws are asked for; the check of next below catches fewer.
    ShuffleStrings(list, [&](size_t) { return draws.at(next++); });
    EXPECT_EQ(next, draws.size());
    EXPECT_EQ(list, (StringList{"c", "b", "a"}));
}

TEST(ShuffleStrings, OneEntryIsLeftAsItIs) {
    StringList list = {"only\thttp://127.0.0.1/"};
    ShuffleStrings(list);
    EXPECT_EQ(list, StringList{"only\thttp://127.0.0.1/"});
    StringList empty;
    ShuffleStrings(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(ShuffleStrings, ReordersWithoutLosingEntries) {
    // Duplicates and empty entries too: the shuffle moves entries, never edits them.
    StringList original = Numbered(20);
    original.push_back("");
    original.push_back("entry 3");
    // Holds each distinct order once, so its size tells how many different results the 20 seeds
    // gave.
    std::set<StringList> orders;
    for (uint32_t seed = 0; seed < 20; ++seed) {
        StringList list = original;
        std::mt19937 gen(seed);
        ShuffleStrings(list, gen);
        EXPECT_TRUE(IsPermutationOf(list, original)) << "seed " << seed;
        orders.insert(list);
    }
    // Different seeds must give different orders, or nothing is random.
    EXPECT_GT(orders.size(), 1u);

    // No generator is passed here, so no particular order can be expected and only the content is
    // compared.
    StringList clockSeeded = original;
    ShuffleStrings(clockSeeded);
    EXPECT_TRUE(IsPermutationOf(clockSeeded, original));
}

}  // namespace
}  // namespace kolvara
