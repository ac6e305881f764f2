/*
 * Paints one line of a document in two passes. PaintLine walks the visible cells, merging equal
 * backgrounds into rectangles and queueing the glyphs that would show; DrawQueued then draws the
 * queue over the finished backgrounds. How a character is drawn is decided by LookUp on first use
 * and kept in a table indexed by its code, which DrawQueued reads without checking, so a code must
 * go through GlyphOf before it is queued.
 */
#include "result/qt/CellPainter.h"

#include <QColor>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <string>

#include "common/qt/QtText.h"
#include "result/LineLayout.h"
#include "result/RichEditDocument.h"

namespace kolvara {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
// XOR with this flips the three colours and leaves alpha alone: white 0xFFFFFFFF becomes opaque
// black 0xFF000000.
constexpr QRgb kInvert = 0x00FFFFFF;

// A ColorRef keeps red in its lowest byte, the reverse of QRgb: 0x00FF8000 gives red 0, green
// 0x80, blue 0xFF.
QRgb ToRgb(ColorRef c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QRgb BackOf(const CellFormat& f) { return f.effects & kCfeAutoBackColor ? kWhite : ToRgb(f.back); }
QRgb TextOf(const CellFormat& f) { return f.effects & kCfeAutoColor ? kBlack : ToRgb(f.text); }

bool IsControl(uint16_t code) { return code < 0x20 || code == 0x7F; }

QString CharText(uint16_t code) {
    std::string bytes;
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    return FromCp932(bytes);
}

}  // namespace

// The table has an entry for every 16-bit code, so lookups need no range check. The ascent and
// break width are computed from metrics_, which must therefore stay declared before them.
CellPainter::CellPainter(const QFont& font)
    : metrics_(font),
      rawFont_(QRawFont::fromFont(font, QFontDatabase::Japanese)),
      ascent_(metrics_.ascent()),
      breakWidth_(std::max(1, metrics_.horizontalAdvance(QLatin1Char(' ')))),
      glyphs_(0x10000) {}

int CellPainter::Advance(uint16_t code) const {
    // Tabs and other control characters: a blank cell.
    if (IsControl(code)) return breakWidth_;
    return std::max(0, metrics_.horizontalAdvance(CharText(code)));
}

// The returned reference stays valid because the table is never resized.
const CellPainter::Glyph& CellPainter::LookUp(uint16_t code) {
    Glyph& glyph = glyphs_[code];
    const QString s = CharText(code);
    // Whitespace needs no glyph, the cell's background being all that shows.
    if (IsControl(code) || s.trimmed().isEmpty()) {
        glyph.draw = Draw::kNothing;
    } else if (s.size() == 1 && rawFont_.isValid() && rawFont_.supportsCharacter(s.at(0))) {
        const QList<quint32> indexes = rawFont_.glyphIndexesForString(s);
        glyph.draw = indexes.size() == 1 ? Draw::kGlyph : Draw::kText;
        if (glyph.draw == Draw::kGlyph) glyph.index = indexes.front();
    } else {
        glyph.draw = Draw::kText;
    }
    // DrawQueued fetches this string for each cell not drawn by glyph index.
    if (glyph.draw == Draw::kText) fallbackText_[code] = s;
    return glyph;
}

void CellPainter::DrawQueued(QPainter& painter, int baseline) {
    QList<quint32> indexes;
    QList<QPointF> positions;
    size_t i = 0;
    while (i < queued_.size()) {
        const QRgb color = queued_[i].color;
        // One pen serves the whole stretch, both the fallback text and the glyph run that follows
        // it.
        painter.setPen(QColor::fromRgb(color));
        indexes.clear();
        positions.clear();
        // One glyph run per stretch of equal colour; fallback text cell by cell.
        for (; i < queued_.size() && queued_[i].color == color; ++i) {
            const Queued& q = queued_[i];
            const Glyph& glyph = glyphs_[q.code];
            if (glyph.draw == Draw::kGlyph) {
                indexes.push_back(glyph.index);
                positions.push_back(QPointF(q.x, baseline));
            } else {
                painter.drawText(QPointF(q.x, baseline), fallbackText_[q.code]);
            }
        }
        if (!indexes.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(rawFont_);
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
    }
    // Clearing keeps the vector's capacity for the next line.
    queued_.clear();
}

void CellPainter::PaintLine(QPainter& painter, const RichEditDocument& document,
                            const LineLayout& layout, int32_t line, QPoint origin,
                            const QRect& clip) {
    const int y = origin.y();
    const int height = layout.LineHeight();
    const int32_t selStart = document.SelStart();
    const int32_t selEnd = document.SelEnd();
    const int32_t end = document.LineEnd(line);
    // The cells left of the visible area are skipped.
    const LineLayout::Cell first = layout.FirstCellPast(line, clip.left() - origin.x());
    int32_t pos = first.pos;
    int x = origin.x() + first.x;
    // Fill the visible cells, one rectangle per stretch of equal background.
    int runX = x;
    QRgb runColor = 0;
    bool inRun = false;
    // QRect::right() is the last column inside the rectangle, hence <=.
    while (pos < end && x <= clip.right()) {
        int bytes;
        const uint16_t code = layout.CodeAt(pos, bytes);
        const CellFormat format = document.FormatAt(pos);
        QRgb back = BackOf(format);
        QRgb fore = TextOf(format);
        // Testing the first byte is enough, since selection ends never split a character.
        if (pos >= selStart && pos < selEnd) {
            back ^= kInvert;
            fore ^= kInvert;
        }
        // With 8-pixel cells white, white, red from x = 0, the third cell fills 0 to 16 in white
        // and opens a red stretch at 16; the fill after the loop closes the last stretch.
        if (!inRun || back != runColor) {
            if (inRun) painter.fillRect(runX, y, x - runX, height, QColor::fromRgb(runColor));
            runX = x;
            runColor = back;
            inRun = true;
        }
        // A glyph in its own background colour would not show: the cell is a solid block.
        if (fore != back && GlyphOf(code).draw != Draw::kNothing)
            queued_.push_back({x, code, fore});
        x += layout.Advance(code);
        pos += bytes;
    }
    if (inRun) painter.fillRect(runX, y, x - runX, height, QColor::fromRgb(runColor));
    // A selected line break shows as a highlighted blank behind the line.
    if (pos == end && line + 1 < document.LineCount() && end >= selStart && end < selEnd &&
        x <= clip.right()) {
        painter.fillRect(x, y, breakWidth_, height,
                         QColor::fromRgb(BackOf(document.FormatAt(end)) ^ kInvert));
    }
    // Drawn after all the fills, so a glyph reaching into the next cell is not painted over by
    // that cell's background.
    DrawQueued(painter, y + ascent_);
}

}  // namespace kolvara
