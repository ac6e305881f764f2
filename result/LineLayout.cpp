/*
 * Turns positions in a document into pixels and back by walking a line character by character and
 * adding up advances. An advance is measured on first use and then cached, while line widths are
 * kept beside the document. Edits are not noticed here, so Recompute or LinesReplaced has to run
 * after a change before the kept widths are read.
 */
#include "result/LineLayout.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kolvara {

LineLayout::LineLayout(const RichEditDocument& document, int lineHeight, Measure measure)
    : document_(document),
      lineHeight_(std::max(1, lineHeight)),
      measure_(std::move(measure)),
      advances_(0x10000, -1) {}

// Clamped to 0..32767, because the cache holds 16-bit values and a negative one reads as not yet
// measured.
int LineLayout::MeasureAdvance(uint16_t code) const {
    const int advance = std::clamp(measure_(code), 0, int{std::numeric_limits<int16_t>::max()});
    advances_[code] = static_cast<int16_t>(advance);
    return advance;
}

int LineLayout::MeasureLine(int32_t line) const {
    int width = 0;
    const int32_t end = document_.LineEnd(line);
    for (int32_t pos = document_.LineStart(line); pos < end;) {
        int bytes;
        width += Advance(CodeAt(pos, bytes));
        pos += bytes;
    }
    return width;
}

// Needs at least one kept width, since an empty range has no element to dereference.
void LineLayout::UpdateMaxWidth() { maxWidth_ = *std::max_element(widths_.begin(), widths_.end()); }

void LineLayout::Recompute() {
    const int32_t lines = document_.LineCount();
    widths_.resize(static_cast<size_t>(lines));
    for (int32_t k = 0; k < lines; ++k) widths_[static_cast<size_t>(k)] = MeasureLine(k);
    UpdateMaxWidth();
}

void LineLayout::LinesReplaced(int32_t first, int32_t oldLast, int32_t newLast) {
    // Widths that were not the document's before the edit are not after it.
    if (static_cast<int64_t>(widths_.size()) + (newLast - oldLast) != document_.LineCount()) {
        Recompute();
        return;
    }
    // Only the lines from the edit's first to its last changed.
    const auto begin = widths_.begin() + first;
    widths_.erase(begin + 1, begin + (oldLast - first) + 1);
    widths_.insert(widths_.begin() + first + 1, static_cast<size_t>(newLast - first), 0);
    for (int32_t k = first; k <= newLast; ++k) widths_[static_cast<size_t>(k)] = MeasureLine(k);
    UpdateMaxWidth();
}

int LineLayout::XOfPosition(int32_t pos) const {
    const int32_t line = document_.LineFromPosition(pos);
    int x = 0;
    const int32_t end = std::min(pos, document_.LineEnd(line));
    for (int32_t p = document_.LineStart(line); p < end;) {
        int bytes;
        x += Advance(CodeAt(p, bytes));
        p += bytes;
    }
    return x;
}

int32_t LineLayout::PositionInLine(int32_t line, int x) const {
    const int32_t end = document_.LineEnd(line);
    int cellX = 0;
    for (int32_t pos = document_.LineStart(line); pos < end;) {
        int bytes;
        // Halves round up: with an advance of 7, offsets 0 to 3 give the cell's start and 4 goes
        // on to the next edge.
        const int advance = Advance(CodeAt(pos, bytes));
        // The nearer edge of the cell wins.
        if (x < cellX + advance / 2 + advance % 2) return pos;
        cellX += advance;
        pos += bytes;
    }
    return end;
}

int32_t LineLayout::LineAt(int y) const {
    return y < 0 ? 0 : std::min(document_.LineCount() - 1, y / lineHeight_);
}

LineLayout::Cell LineLayout::FirstCellPast(int32_t line, int x) const {
    const int32_t end = document_.LineEnd(line);
    Cell cell{document_.LineStart(line), 0};
    while (cell.pos < end) {
        int bytes;
        const int advance = Advance(CodeAt(cell.pos, bytes));
        // An edge exactly at x does not count: with cells 8 wide, x 8 gives the second cell.
        if (cell.x + advance > x) break;
        cell.x += advance;
        cell.pos += bytes;
    }
    return cell;
}

}  // namespace kolvara
