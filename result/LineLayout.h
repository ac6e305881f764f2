#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/CodePage.h"
#include "result/RichEditDocument.h"

namespace kolvara {

// Where the characters of a result document stand when shown: one line per
// document line, no wrapping, each character a cell as wide as its advance,
// lines LineHeight() apart. Coordinates are the content's pixels: x from the
// start of a line, y from the top of the first line.
//
// Advances come from a measure function, asked once per character. The width
// of every line is kept, so that the widest is known at once; Recompute and
// LinesReplaced keep the widths in step with the document.
class LineLayout {
  public:
    // The advance in pixels of a character, its code one byte or lead << 8 | trail.
    using Measure = std::function<int(uint16_t code)>;

    // Measures nothing yet: call Recompute once the document is filled.
    LineLayout(const RichEditDocument& document, int lineHeight, Measure measure);

    int LineHeight() const { return lineHeight_; }

    // The character at pos, a character boundary before the end: its code and
    // its length in bytes.
    uint16_t CodeAt(int32_t pos, int& bytes) const {
        const std::string& text = document_.Text();
        const auto b = static_cast<unsigned char>(text[static_cast<size_t>(pos)]);
        // The document keeps only whole characters, so a lead byte has its trail.
        if (codepage::IsLeadByte(b)) {
            bytes = 2;
            return static_cast<uint16_t>(
                b << 8 | static_cast<unsigned char>(text[static_cast<size_t>(pos) + 1]));
        }
        bytes = 1;
        return b;
    }
    int Advance(uint16_t code) const {
        const int16_t advance = advances_[code];
        return advance >= 0 ? advance : MeasureAdvance(code);
    }

    // Measures every line again, after the whole document may have changed.
    void Recompute();
    // After an edit that made lines first to oldLast into lines first to
    // newLast: measures those again, or every line when the widths kept were
    // not the document's before the edit.
    void LinesReplaced(int32_t first, int32_t oldLast, int32_t newLast);
    // The kept width of a line, and of the widest line.
    int LineWidth(int32_t line) const { return widths_[static_cast<size_t>(line)]; }
    int MaxLineWidth() const { return maxWidth_; }
    int ContentHeight() const { return document_.LineCount() * lineHeight_; }

    // x of a position on its line.
    int XOfPosition(int32_t pos) const;
    // The position on a line nearest to x: the nearer edge of the cell under
    // x, the line's start before it and its end behind it.
    int32_t PositionInLine(int32_t line, int x) const;
    // The line at y; above the first line the first, below the last the last.
    int32_t LineAt(int y) const;
    // The position nearest to a point.
    int32_t PositionAt(int x, int y) const { return PositionInLine(LineAt(y), x); }

    // The first cell of a line that reaches past x (its right edge beyond x)
    // and where it starts; the line's end and width when no cell does.
    struct Cell {
        int32_t pos;
        int x;
    };
    Cell FirstCellPast(int32_t line, int x) const;

  private:
    int MeasureAdvance(uint16_t code) const;
    int MeasureLine(int32_t line) const;
    void UpdateMaxWidth();

    const RichEditDocument& document_;
    int lineHeight_;
    Measure measure_;
    mutable std::vector<int16_t> advances_;  // -1: not measured yet
    std::vector<int> widths_;
    int maxWidth_ = 0;
};

}  // namespace kolvara
