#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRawFont>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

class QPainter;
class QRect;

namespace kolvara {

class LineLayout;
class RichEditDocument;

// Paints the cells of a result document's lines in a font: each character's
// cell filled with its background colour, one rectangle per stretch of equal
// colour, and its glyph on top in its text colour, one glyph run per stretch
// of equal colour; selected cells in inverted colours. What a character takes
// to draw (its glyph, or its text where the font has no single glyph for it)
// is looked up once.
class CellPainter {
  public:
    explicit CellPainter(const QFont& font);

    // The advance of a character, its code one byte or lead << 8 | trail (the
    // layout's measure): tabs and other control characters are blank cells as
    // wide as a space.
    int Advance(uint16_t code) const;
    // The width shown for a selected line break.
    int BreakWidth() const { return breakWidth_; }

    // Paints the cells of a line that lie in clip, and its line break when
    // selected. origin: where the line's start and top are in the painter's
    // coordinates.
    void PaintLine(QPainter& painter, const RichEditDocument& document, const LineLayout& layout,
                   int32_t line, QPoint origin, const QRect& clip);

  private:
    enum class Draw : uint8_t { kUnknown, kNothing, kGlyph, kText };
    struct Glyph {
        Draw draw = Draw::kUnknown;
        uint32_t index = 0;
    };
    struct Queued {
        int x;
        uint16_t code;
        QRgb color;
    };

    const Glyph& GlyphOf(uint16_t code) {
        const Glyph& glyph = glyphs_[code];
        return glyph.draw != Draw::kUnknown ? glyph : LookUp(code);
    }
    const Glyph& LookUp(uint16_t code);
    // Draws the queued glyphs on a baseline and empties the queue.
    void DrawQueued(QPainter& painter, int baseline);

    QFontMetrics metrics_;
    QRawFont rawFont_;
    int ascent_;
    int breakWidth_;
    std::vector<Glyph> glyphs_;
    std::unordered_map<uint16_t, QString> fallbackText_;
    std::vector<Queued> queued_;
};

}  // namespace kolvara
