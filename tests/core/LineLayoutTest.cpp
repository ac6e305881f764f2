#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "result/LineLayout.h"

namespace kolvara {
namespace {

using test::Sjis;

constexpr int kLineHeight = 10;
constexpr uint16_t kBlock = 0x81A1;  // "■" in code page 932

// Advances of a proportional font: odd and even widths, a two-byte character.
int FakeAdvance(uint16_t code) {
    switch (code) {
        case 'a': return 5;
        case 'i': return 2;
        case 'm': return 8;
        case kBlock: return 12;
        default: return 6;
    }
}

class LineLayoutTest : public ::testing::Test {
  protected:
    // "a■i" CR LF, an empty line, CR LF "m■": lines [0, 4), [6, 6) and [8, 11).
    void SetUp() override { Load("a■i\r\n\r\nm■"); }
    void Load(const std::string& utf8) {
        doc.SetSelection(0, doc.TextLength());
        doc.ReplaceSel(Sjis(utf8));
        layout.Recompute();
    }
    std::vector<int> Widths() const {
        std::vector<int> widths;
        for (int32_t k = 0; k < doc.LineCount(); ++k) widths.push_back(layout.LineWidth(k));
        return widths;
    }

    RichEditDocument doc{ResultBaseFormat()};
    std::map<uint16_t, int> measured;  // how often each character was measured
    LineLayout layout{doc, kLineHeight, [this](uint16_t code) {
                          ++measured[code];
                          return FakeAdvance(code);
                      }};
};

TEST_F(LineLayoutTest, LineWidthsAreTheSumsOfTheirAdvances) {
    EXPECT_EQ(Widths(), (std::vector<int>{5 + 12 + 2, 0, 8 + 12}));
    EXPECT_EQ(layout.MaxLineWidth(), 20);
    EXPECT_EQ(layout.ContentHeight(), 3 * kLineHeight);
    // Each character is measured once, however often it occurs; line breaks never.
    EXPECT_EQ(measured, (std::map<uint16_t, int>{{'a', 1}, {'i', 1}, {'m', 1}, {kBlock, 1}}));
    Load("");
    EXPECT_EQ(Widths(), std::vector<int>{0});
    EXPECT_EQ(layout.MaxLineWidth(), 0);
}

TEST_F(LineLayoutTest, XAndPositionConvertBothWays) {
    const struct {
        int32_t line;
        int x;
        int32_t position;
    } toPosition[] = {
        {0, -5, 0},    // before the line
        {0, 0, 0},     // the left edge of "a" (0 to 5)
        {0, 2, 0},     // its left half
        {0, 3, 1},     // its midpoint rounds up: the right edge wins
        {0, 5, 1},     // the left edge of "■" (5 to 17)
        {0, 10, 1},    // just before its midpoint
        {0, 11, 3},    // its midpoint
        {0, 17, 3},    // the left edge of "i" (17 to 19)
        {0, 18, 4},    // its midpoint: the line's end
        {0, 19, 4},    // the right edge of the line
        {0, 500, 4},   // far past the line's end
        {1, 0, 6},     // the empty line
        {1, 500, 6},   // the empty line, past its end
        {2, 3, 8},     // the last line: the left half of "m" (0 to 8)
        {2, 4, 9},     // the midpoint of "m"
        {2, 14, 11},   // the midpoint of its "■" (8 to 20): the end of the text
        {2, 500, 11},  // past the last line's end
    };
    for (const auto& c : toPosition) {
        EXPECT_EQ(layout.PositionInLine(c.line, c.x), c.position)
            << "line " << c.line << " x " << c.x;
    }

    const struct {
        int32_t position;
        int x;
    } toX[] = {
        {0, 0},  {1, 5}, {3, 17},  {4, 19},  // the first line's cells and its end
        {5, 19},                             // inside the line break: the line's end
        {6, 0},  {7, 0},                     // the empty line
        {8, 0},  {9, 8}, {11, 20},           // the last line, up to the end of the text
    };
    for (const auto& c : toX) EXPECT_EQ(layout.XOfPosition(c.position), c.x) << c.position;
}

TEST_F(LineLayoutTest, HitTestingFindsTheLineThenTheNearestPosition) {
    const struct {
        int x, y;
        int32_t position;
    } cases[] = {
        {0, -30, 0},                 // above the first line: the first
        {11, 0, 3},                  // the top edge of the first line
        {11, kLineHeight - 1, 3},    // its bottom edge
        {500, 5, 4},                 // past its end
        {7, kLineHeight, 6},         // the empty line
        {4, 2 * kLineHeight, 9},     // the last line
        {500, 2 * kLineHeight, 11},  // past the end of the last line
        {4, 50 * kLineHeight, 9},    // far below the last line: the last line
        {-9, 50 * kLineHeight, 8},   // below and left of everything
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout.PositionAt(c.x, c.y), c.position) << c.x << "," << c.y;
    }
    EXPECT_EQ(layout.LineAt(-1), 0);
    EXPECT_EQ(layout.LineAt(3 * kLineHeight), 2);
}

// The first cell to draw for an area starting at x.
TEST_F(LineLayoutTest, FirstCellPastXIsTheFirstOneReachingIntoTheArea) {
    const struct {
        int32_t line;
        int x;
        LineLayout::Cell want;
    } cases[] = {
        {0, -1, {0, 0}},  {0, 0, {0, 0}},    {0, 4, {0, 0}},  // "a" reaches past them
        {0, 5, {1, 5}},   {0, 16, {1, 5}},   {0, 17, {3, 17}},
        {0, 19, {4, 19}}, {0, 500, {4, 19}},  // no cell: the line's end and width
        {1, 0, {6, 0}},   {2, 8, {9, 8}},    {2, 20, {11, 20}},
    };
    for (const auto& c : cases) {
        const LineLayout::Cell cell = layout.FirstCellPast(c.line, c.x);
        EXPECT_EQ(cell.pos, c.want.pos) << "line " << c.line << " x " << c.x;
        EXPECT_EQ(cell.x, c.want.x) << "line " << c.line << " x " << c.x;
    }
}

// An edit remeasures only the lines it touched; the widths stay what a full
// recount gives, also when the lines kept were out of step with the document.
TEST_F(LineLayoutTest, WidthsAfterAnEditEqualAFullRecount) {
    const struct {
        const char* name;
        int32_t start, end;
        const char* text;
        bool stale;  // the document changed before without the layout hearing of it
    } cases[] = {
        {"type into the first line", 1, 1, "mm", false},
        {"split the first line", 1, 3, "\r\n\r\n", false},
        {"join every line", 0, 11, "a", false},
        {"widen the last line", 11, 11, "■■■", false},
        {"a line break at the very end", 11, 11, "\r\n", false},
        {"delete a line break", 4, 6, "", false},
        {"replace the empty line", 6, 6, "mmmmmmm", false},
        {"after a change it did not hear of", 0, 1, "\r\n", true},
    };
    for (const auto& c : cases) {
        Load("a■i\r\n\r\nm■");
        if (c.stale) doc.ReplaceSel(Sjis("\r\nmmmm\r\n"));
        doc.SetSelection(c.start, c.end);
        const int32_t first = doc.LineFromPosition(doc.SelStart());
        const int32_t oldLast = doc.LineFromPosition(doc.SelEnd());
        doc.ReplaceSel(Sjis(c.text));
        layout.LinesReplaced(first, oldLast, doc.LineFromPosition(doc.Caret()));
        const std::vector<int> incremental = Widths();
        const int widest = layout.MaxLineWidth();
        layout.Recompute();
        EXPECT_EQ(incremental, Widths()) << c.name;
        EXPECT_EQ(widest, layout.MaxLineWidth()) << c.name;
    }
}

}  // namespace
}  // namespace kolvara
