/*
 * Checks the ticker from loading to rest: Load splits the text into entries and passes them to a
 * shuffle function, ShowNext picks the next entry and places its caption at the given width, and
 * Slide moves it left until it rests. Tests pass a shuffle that changes nothing, so the order is
 * known.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ads/Ticker.h"

namespace kolvara {
namespace {

// Keeps the order, so that the entries come in the order of the text.
void NoShuffle(StringList&) {}

TEST(TickerTest, EmptyOrMissingListsShowNothing) {
    for (const char* text : {"", "\0a\tb\r\n"}) {
        Ticker ticker;
        EXPECT_FALSE(ticker.Load(std::string_view(text, text[0] ? 0 : 6), NoShuffle));
        EXPECT_TRUE(ticker.List().empty());
        EXPECT_EQ(ticker.Index(), -1);
    }
}

TEST(TickerTest, EntriesRotateAndSplitIntoCaptionAndLink) {
    Ticker ticker;
    int shuffles = 0;
    ASSERT_TRUE(ticker.Load("a\t1\r\nb\t2\tignored\nno tab\r", [&](StringList&) { ++shuffles; }));
    EXPECT_EQ(shuffles, 1);
    // Loading alone shows nothing; the first ShowNext moves the index from -1 to 0.
    EXPECT_EQ(ticker.Index(), -1);
    // Three entries and four rows, so the last row shows the return to the first entry. A second
    // tab ends the link, and an entry without a tab has an empty one.
    const struct {
        int index;
        const char* caption;
        const char* link;
    } expected[] = {{0, "a", "1"}, {1, "b", "2"}, {2, "no tab", ""}, {0, "a", "1"}};
    for (const auto& e : expected) {
        EXPECT_TRUE(ticker.ShowNext(500));
        EXPECT_EQ(ticker.Index(), e.index);
        EXPECT_EQ(ticker.Caption(), e.caption);
        EXPECT_EQ(ticker.Link(), e.link);
        EXPECT_EQ(ticker.CaptionX(), 500);  // a new caption starts out of sight
    }
}

TEST(TickerTest, OneEntryIsShownOnceAndThenStays) {
    Ticker ticker;
    ASSERT_TRUE(ticker.Load("only\thttp://x/", NoShuffle));
    EXPECT_TRUE(ticker.ShowNext(463));
    while (ticker.Slide()) {
    }
    EXPECT_FALSE(ticker.ShowNext(463));  // the same entry: nothing changes
    EXPECT_EQ(ticker.CaptionX(), Ticker::kRestX);
    EXPECT_EQ(ticker.Caption(), "only");
}

TEST(TickerTest, SlideStepsTwentyToTheLeftAndRestsAtFortyEight) {
    // With a rest of 48, 68 lands on it in one step, while 69 stops at 49 first and needs two; 48
    // is there already.
    for (const int32_t width : {463, 48, 60, 69, 68}) {
        SCOPED_TRACE(width);
        Ticker ticker;
        ASSERT_TRUE(ticker.Load("x", NoShuffle));
        ticker.ShowNext(width);
        int k = 0;
        while (ticker.Slide()) {
            ++k;
            EXPECT_EQ(ticker.CaptionX(), std::max(Ticker::kRestX, width - 20 * k));
        }
        // The step after the one that reached the rest ends the slide.
        EXPECT_EQ(ticker.CaptionX(), std::min(Ticker::kRestX, width));
        // Steps are rounded up: 463 gives (463 - 48 + 19) / 20 = 21, as 20 steps reach 63 and the
        // next would pass the rest.
        EXPECT_EQ(k, width <= Ticker::kRestX ? 0 : (width - Ticker::kRestX + 19) / 20);
        EXPECT_FALSE(ticker.Slide());
    }
}

}  // namespace
}  // namespace kolvara
