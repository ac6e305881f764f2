// Enhanced metafile records onto the Canvas. Longer than most files here:
// it is the one table of EMF records, each case a few lines that read the
// record's fields (every read bounded by the record) and make one Canvas call.
#include "decoder/metafile/EmfPlayer.h"

#include <QRegion>
#include <algorithm>
#include <cmath>

namespace kolvara::metafile {
namespace {

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
// Marks an object index that names a stock object instead of an entry in the file's object table.
// The bit is cleared before the number reaches SelectStockObject.
constexpr uint32_t kStockFlag = 0x80000000u;
// When set, the 16 bytes of the rectangle are absent and the fields after it move up.
constexpr uint32_t kEtoNoRect = 0x100;
constexpr uint32_t kEtoSmallChars = 0x200;

// Left, top, right, bottom. The corners stay in stored order, so width and height can be negative
// until a caller normalizes them.
QRectF RectL(Bytes r, uint64_t at) {
    return QRectF(QPointF(r.I32(at), r.I32(at + 4)), QPointF(r.I32(at + 8), r.I32(at + 12)));
}
QPointF PointL(Bytes r, uint64_t at) { return QPointF(r.I32(at), r.I32(at + 4)); }
QPointF PointS(Bytes r, uint64_t at) { return QPointF(r.I16(at), r.I16(at + 2)); }

// count points from at, 8 (32-bit) or 4 (16-bit) bytes each; empty when they
// do not fit the record.
QPolygonF Points(Bytes r, uint64_t at, uint64_t count, bool small) {
    const uint64_t size = small ? 4 : 8;
    QPolygonF points;
    // The count is bounded by the record's size before it is multiplied or used to reserve memory,
    // so an invented count cannot cause a large allocation.
    if (count > r.size() / size || !r.Has(at, count * size)) return points;
    points.reserve(static_cast<qsizetype>(count));
    for (uint64_t i = 0; i < count; ++i)
        points.append(small ? PointS(r, at + i * size) : PointL(r, at + i * size));
    return points;
}

// RGNDATA: a 32-byte header, then nCount rectangles in device units.
std::optional<QPainterPath> RegionData(Bytes data) {
    // No value means the data is malformed. Zero rectangles are not an error: they give an empty
    // path, which callers pass on as a region.
    if (!data.Has(0, 32)) return std::nullopt;
    const uint64_t count = data.U32(8);
    if (count > (data.size() - 32) / 16) return std::nullopt;
    QList<QRect> rects;
    rects.reserve(static_cast<qsizetype>(count));
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = 32 + 16 * i;
        const int64_t l = data.I32(at), t = data.I32(at + 4), r = data.I32(at + 8),
                      b = data.I32(at + 12);
        const auto c = [](int64_t v) {
            // Held to 2^28 either way, so that widths and heights, at most 2^29, stay within the
            // int that QRect uses.
            return static_cast<int>(std::clamp<int64_t>(v, -(1 << 28), 1 << 28));
        };
        // The stored right and bottom edges are exclusive while QRect's corners are inclusive,
        // hence the minus one: 0 to 10 becomes columns 0 to 9. Empty and reversed rectangles are
        // dropped.
        if (r > l && b > t) rects.append(QRect(QPoint(c(l), c(t)), QPoint(c(r) - 1, c(b) - 1)));
    }
    QRegion region;
    region.setRects(rects.constData(), static_cast<int>(rects.size()));
    QPainterPath path;
    path.addRegion(region);
    return path;
}

// Six floats, 24 bytes, stored in the order that QTransform's constructor takes them. They can be
// infinite or not a number, so a caller that depends on them must test them.
QTransform XForm(Bytes r, uint64_t at) {
    return QTransform(r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16),
                      r.F32(at + 20));
}

// Translates one record at a time. It keeps no state between records: the drawing state, the
// object table and the pixel budget are all reached through the canvas, which must outlive the
// reader.
class EmfReader {
  public:
    explicit EmfReader(Canvas& canvas) : c_(canvas) {}
    void Record(uint32_t type, Bytes r);

  private:
    std::optional<DecodedDib> Dib(Bytes r, uint64_t offBmi, uint64_t cbBmi, uint64_t offBits,
                                  uint64_t cbBits, uint32_t usage);
    std::optional<Brush> BrushAt(uint32_t index);
    void PolyRecord(uint32_t type, Bytes r);
    void PolyPolyRecord(uint32_t type, Bytes r);
    void TextRecord(Bytes r, uint64_t emrText, bool wide);
    void SmallText(Bytes r);
    void BitBlt(Bytes r, bool stretch);
    void StretchDibits(Bytes r);
    void SetDibitsToDevice(Bytes r);
    void MaskBlt(Bytes r);
    void BlendOrTransparent(Bytes r, bool alpha);
    void GradientFill(Bytes r);
    void CreateFont(Bytes r);
    void CreatePen(Bytes r, bool extended);
    void CreatePatternBrush(Bytes r, bool mono);

    Canvas& c_;
};

std::optional<DecodedDib> EmfReader::Dib(Bytes r, uint64_t offBmi, uint64_t cbBmi, uint64_t offBits,
                                         uint64_t cbBits, uint32_t usage) {
    // A header length of 0 is how a record says that it carries no bitmap. Callers get the same
    // empty result for that as for offsets outside the record, which count from the record's
    // start.
    if (cbBmi == 0 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits)) return std::nullopt;
    // Palette indexes are resolved against the palette selected now, so a brush made from such a
    // bitmap keeps its colours when another palette is selected later.
    return DecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits),
                     usage == 1 ? DibColors::kPalette : DibColors::kRgb, c_.Dc().palette.colors,
                     c_.Budget());
}

// Returns a copy. A stock brush is obtained by selecting it, copying what became current and
// putting the former brush back, since a region record must not change the selected brush. With no
// brush at the index the result is empty and the region is not drawn.
std::optional<Brush> EmfReader::BrushAt(uint32_t index) {
    if (index & kStockFlag) {
        const DeviceContext saved = c_.Dc();
        c_.SelectStockObject(index & ~kStockFlag);
        Brush b = c_.Dc().brush;
        c_.Dc().brush = saved.brush;
        return b;
    }
    const Object* object = c_.ObjectAt(index);
    if (const Brush* b = object ? std::get_if<Brush>(object) : nullptr) return *b;
    return std::nullopt;
}

void EmfReader::PolyRecord(uint32_t type, Bytes r) {
    // The 16-bit records 85 to 89 are the 32-bit ones 2 to 6 shifted by 83, so 87 less 83 is 4, a
    // polyline. Both keep the point count at 24 and the points from 28.
    const bool small = type >= 85 && type <= 92;
    const QPolygonF p = Points(r, 28, r.U32(24), small);
    switch (small ? type - 83 : type) {
        case 2: c_.PolyBezier(p); break;
        case 3: c_.Polygon(p); break;
        case 4: c_.Polyline(p); break;
        case 5: c_.PolyBezierTo(p); break;
        case 6: c_.PolylineTo(p); break;
        default: break;
    }
}

// After the two totals come one point count for each shape and then the points of all shapes in
// one run. With two shapes the counts fill 32 to 39 and the points start at 40.
void EmfReader::PolyPolyRecord(uint32_t type, Bytes r) {
    const bool small = type == 90 || type == 91;
    const uint64_t polys = r.U32(24);
    const uint64_t total = r.U32(28);
    if (polys > r.size() / 4 || !r.Has(32, polys * 4)) return;
    const uint64_t pointsAt = 32 + polys * 4;
    const QPolygonF all = Points(r, pointsAt, total, small);
    if (all.isEmpty()) return;
    std::vector<QPolygonF> shapes;
    uint64_t used = 0;
    for (uint64_t i = 0; i < polys; ++i) {
        const uint64_t n = r.U32(32 + 4 * i);
        // The subtraction cannot wrap, as used never exceeds total. One count that overruns the
        // points drops the whole record, before anything is drawn.
        if (n > total - used) return;
        shapes.push_back(all.mid(static_cast<qsizetype>(used), static_cast<qsizetype>(n)));
        used += n;
    }
    if (type == 7 || type == 90) {
        c_.PolyPolyline(shapes);
    } else {
        c_.PolyPolygon(shapes);
    }
}

// Here `at` is where the text fields begin: 36 for a single string, further on for each string of
// a POLYTEXTOUT record. The offsets of the characters and advances still count from the start of
// the record.
void EmfReader::TextRecord(Bytes r, uint64_t at, bool wide) {
    const QPointF reference = PointL(r, at);
    const uint64_t chars = r.U32(at + 8);
    const uint64_t offString = r.U32(at + 12);
    const uint32_t options = r.U32(at + 16);
    std::optional<QRectF> rect;
    uint64_t offDxAt = at + 20;
    if (!(options & kEtoNoRect)) {
        rect = RectL(r, at + 20);
        offDxAt = at + 36;
        // A rectangle of no width and no height is treated as none given.
        if (rect->isNull()) rect.reset();
    }
    const uint64_t offDx = r.U32(offDxAt);
    const uint64_t bytes = chars * (wide ? 2 : 1);
    // Characters that do not fit the record are dropped, but a rectangle is still handed on, so
    // that Canvas::Text can paint its opaque background.
    if (chars > r.size() || !r.Has(offString, bytes)) {
        if (rect) c_.Text(reference, {}, {}, {}, options, rect);
        return;
    }
    const std::vector<TextChar> text =
        wide ? DecodeUtf16Text(r.Sub(offString, bytes), chars)
             : DecodeCharsetText(r.Sub(offString, bytes), c_.Dc().font.charset);
    std::vector<double> dx, dy;
    const bool pdy = options & kEtoPdy;
    const uint64_t entries = chars * (pdy ? 2 : 1);
    // Without usable advances dx stays empty, and Canvas::Text falls back on the font's own. With
    // kEtoPdy the entries are pairs: character 3 has its dx at offDx + 24 and its dy at offDx +
    // 28. There is one entry for each stored character; Canvas::Text adds up as many as a TextChar
    // has units.
    if (offDx != 0 && r.Has(offDx, entries * 4)) {
        dx.reserve(chars);
        for (uint64_t i = 0; i < chars; ++i) {
            dx.push_back(r.I32(offDx + (pdy ? 8 : 4) * i));
            if (pdy) dy.push_back(r.I32(offDx + 8 * i + 4));
        }
    }
    // Glyph indexes are accepted only from 16-bit text, because narrow text has been through a
    // character set and no longer holds the stored values.
    c_.Text(reference, text, dx, dy, options, rect, wide && (options & kEtoGlyphIndex));
}

void EmfReader::SmallText(Bytes r) {
    const QPointF reference = PointL(r, 8);
    const uint64_t chars = r.U32(16);
    const uint32_t options = r.U32(20);
    std::optional<QRectF> rect;
    // The characters follow the fixed fields directly, at 36, or at 52 behind a rectangle. No
    // offset is stored, and no advances either, so the font's own are used.
    uint64_t at = 36;
    if (!(options & kEtoNoRect)) {
        rect = RectL(r, 36);
        at = 52;
    }
    const bool narrow = options & kEtoSmallChars;
    const uint64_t bytes = chars * (narrow ? 1 : 2);
    if (chars > r.size() || !r.Has(at, bytes)) return;
    const std::vector<TextChar> text =
        narrow ? DecodeCharsetText(r.Sub(at, bytes), c_.Dc().font.charset)
               : DecodeUtf16Text(r.Sub(at, bytes), chars);
    c_.Text(reference, text, {}, {}, options, rect, !narrow && (options & kEtoGlyphIndex));
}

// Both records share their layout up to offset 100. Only the stretching one goes on with a source
// size; the other takes the destination's.
void EmfReader::BitBlt(Bytes r, bool stretch) {
    const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
    const uint32_t rop = r.U32(40);
    const std::optional<DecodedDib> dib =
        Dib(r, r.U32(84), r.U32(88), r.U32(92), r.U32(96), r.U32(80));
    QRectF src(r.I32(44), r.I32(48), dest.width(), dest.height());
    if (stretch) src.setSize(QSizeF(r.I32(100), r.I32(104)));
    // The source's own transform: only its offset and scale are taken.
    const QTransform xform = XForm(r, 52);
    // A zero scale would collapse the source rectangle and a value that is not finite would spoil
    // it, so in those cases the rectangle is used as read.
    if (dib && std::isfinite(xform.m11()) && std::isfinite(xform.m22()) && xform.m11() != 0 &&
        xform.m22() != 0 && std::isfinite(xform.dx()) && std::isfinite(xform.dy()))
        src = xform.mapRect(src);
    // A record without a bitmap still reaches Blit, with a null source, since a raster operation
    // may need only the destination and the brush.
    c_.Blit(dest, dib ? &*dib : nullptr, src, rop);
}

void EmfReader::StretchDibits(Bytes r) {
    const QRectF dest(r.I32(24), r.I32(28), r.I32(72), r.I32(76));
    const std::optional<DecodedDib> dib =
        Dib(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), r.U32(64));
    const uint32_t rop = r.U32(68);
    if (!dib) {
        c_.Blit(dest, nullptr, {}, rop);
        return;
    }
    // The source rectangle counts rows from the bottom of a bottom-up bitmap.
    const double height = dib->image.height();
    const double ySrc = r.I32(36), cySrc = r.I32(44);
    // The sign of the height has to come from the stored header, because the decoded image is
    // top-down either way. In a 12-byte header offset 8 holds the planes and bits instead, which
    // read as a positive number, so it counts as bottom-up.
    const bool bottomUp = r.I32(r.U32(48) + 8) > 0;
    // In a bottom-up bitmap 100 rows high, 20 rows from row 10 start at 100 - 10 - 20 = 70 in the
    // decoded image.
    const QRectF src(r.I32(32), bottomUp ? height - ySrc - cySrc : ySrc, r.I32(40), cySrc);
    c_.Blit(dest, &*dib, src, rop);
}

void EmfReader::SetDibitsToDevice(Bytes r) {
    const std::optional<DecodedDib> dib =
        Dib(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), r.U32(64));
    if (!dib) return;
    const double cx = r.I32(40), cy = r.I32(44);
    const double height = dib->image.height();
    const double ySrc = r.I32(36);
    const bool bottomUp = r.I32(r.U32(48) + 8) > 0;
    const QRectF src(r.I32(32), bottomUp ? height - ySrc - cy : ySrc, cx, cy);
    // The one stored size serves source and destination alike. The record has no raster operation
    // of its own, so a fixed one is passed.
    c_.Blit(QRectF(r.I32(24), r.I32(28), cx, cy), &*dib, src, 0x00CC0020);
}

void EmfReader::MaskBlt(Bytes r) {
    const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
    const std::optional<DecodedDib> dib =
        Dib(r, r.U32(84), r.U32(88), r.U32(92), r.U32(96), r.U32(80));
    // The mask has its own set of offsets behind the source's. If it is absent or cannot be
    // decoded, the blit goes ahead without one.
    const std::optional<DecodedDib> mask =
        Dib(r, r.U32(112), r.U32(116), r.U32(120), r.U32(124), r.U32(108));
    const QRectF src(r.I32(44), r.I32(48), dest.width(), dest.height());
    c_.Blit(dest, dib ? &*dib : nullptr, src, r.U32(40), mask ? &mask->image : nullptr);
}

void EmfReader::BlendOrTransparent(Bytes r, bool alpha) {
    const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
    const std::optional<DecodedDib> dib =
        Dib(r, r.U32(84), r.U32(88), r.U32(92), r.U32(96), r.U32(80));
    if (!dib) return;
    const QRectF src(r.I32(44), r.I32(48), r.I32(100), r.I32(104));
    // One field with two meanings. For a blend, bits 16 to 23 are the constant alpha and bit 24
    // turns on the bitmap's own: 0x01800000 is alpha 128 with per-pixel alpha. Otherwise it is the
    // colour that is left out.
    const uint32_t value = r.U32(40);
    if (alpha) {
        c_.AlphaBlend(dest, *dib, src, (value >> 16) & 0xFF, (value >> 24) & 1);
    } else {
        c_.TransparentBlit(dest, *dib, src, ColorRef(value).rgb());
    }
}

void EmfReader::GradientFill(Bytes r) {
    const uint64_t vertices = r.U32(24);
    const uint64_t shapes = r.U32(28);
    const uint32_t mode = r.U32(32);
    if (vertices > r.size() / 16 || !r.Has(36, vertices * 16)) return;
    const uint64_t shapesAt = 36 + vertices * 16;
    // A triangle is three vertex indexes, a rectangle two, at 4 bytes each.
    const uint64_t shapeSize = mode == 2 ? 12 : 8;
    if (shapes > r.size() / shapeSize || !r.Has(shapesAt, shapes * shapeSize)) return;
    // Shapes name vertices by index, so the index is tested here and a bad one leaves the outputs
    // alone. Channels are 16 bits wide and keep their high byte: 0xFF00 becomes 255.
    const auto vertex = [&](uint64_t i, QPointF* p, QColor* color) {
        if (i >= vertices) return false;
        const uint64_t at = 36 + 16 * i;
        *p = PointL(r, at);
        *color = QColor(r.U16(at + 8) >> 8, r.U16(at + 10) >> 8, r.U16(at + 12) >> 8);
        return true;
    };
    for (uint64_t s = 0; s < shapes; ++s) {
        const uint64_t at = shapesAt + s * shapeSize;
        if (mode == 2) {
            QPolygonF triangle(3);
            QColor colors[3];
            bool ok = true;
            // One bad index drops this triangle only; those after it are still drawn.
            for (int k = 0; k < 3; ++k) ok &= vertex(r.U32(at + 4 * k), &triangle[k], &colors[k]);
            if (ok) c_.GradientTriangle(triangle, colors);
        } else {
            QPointF a, b;
            QColor ca, cb;
            if (vertex(r.U32(at), &a, &ca) && vertex(r.U32(at + 4), &b, &cb))
                c_.GradientRect(QRectF(a, b), ca, cb, mode == 1);
        }
    }
}

void EmfReader::CreateFont(Bytes r) {
    Font f;
    // The sign is kept, because PictureFont reads a positive height as the cell's and a negative
    // one as the characters'.
    f.height = r.I32(12);
    f.width = r.I32(16);
    f.escapement = r.I32(20);
    f.weight = r.I32(28);
    f.italic = r.U8(32);
    f.underline = r.U8(33);
    f.strikeOut = r.U8(34);
    f.charset = r.U8(35);
    f.pitchAndFamily = r.U8(39);
    // A name that fills all 32 units has no terminator, so the loop needs both ends.
    for (uint64_t i = 0; i < 32; ++i) {
        const char16_t u = r.U16(40 + 2 * i);
        if (u == 0) break;
        f.face.append(QChar(u));
    }
    c_.PutObject(r.U32(8), f);
}

void EmfReader::CreatePen(Bytes r, bool extended) {
    Pen p;
    if (extended) {
        p.style = r.U32(28);
        p.geometric = p.style & kPsGeometric;
        // A pen that is not geometric gets width 0, which Pen defines as one device pixel,
        // whatever width is stored.
        p.width = p.geometric ? r.U32(32) : 0;
        p.color = ColorRef(r.U32(40));
        // Pen has no brush of its own, so a hollow brush is expressed as the null line style. The
        // other style bits are kept.
        if (r.U32(36) == kBsNull) p.style = (p.style & ~kPsStyleMask) | kPsNull;
        const uint64_t entries = r.U32(48);
        // A list of more than 16 entries, or one that overruns the record, is left out entirely,
        // not cut short.
        if ((p.style & kPsStyleMask) == kPsUserStyle && entries <= 16 && r.Has(52, entries * 4))
            for (uint64_t i = 0; i < entries; ++i) p.dashes.push_back(r.U32(52 + 4 * i));
    } else {
        p.style = r.U32(12);
        p.width = r.I32(16);
        p.color = ColorRef(r.U32(24));
    }
    c_.PutObject(r.U32(8), p);
}

void EmfReader::CreatePatternBrush(Bytes r, bool mono) {
    Brush b;
    b.style = mono ? kBsPattern : kBsDibPatternPt;
    const std::optional<DecodedDib> dib =
        Dib(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28), r.U32(12));
    if (dib) {
        b.pattern = dib->image.convertToFormat(QImage::Format_RGB32);
        // Only the monochrome record lets the text and background colours replace the bits. A
        // 1-bit bitmap from the other record keeps the colours of its table.
        b.monochrome = mono && dib->monochrome;
    } else {
        // A bitmap that cannot be decoded becomes solid black, so that the index is filled all the
        // same and later records that select it find a brush.
        b.style = kBsSolid;
        b.color = Qt::black;
    }
    c_.PutObject(r.U32(8), b);
}

// r is the whole record with its type and size, so the first field is at 8. State that only needs
// storing is written straight to the device context; the rest goes through a Canvas method.
// Unknown types change nothing.
void EmfReader::Record(uint32_t type, Bytes r) {
    DeviceContext& dc = c_.Dc();
    switch (type) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 85:
        case 86:
        case 87:
        case 88:
        case 89: PolyRecord(type, r); break;
        case 7:
        case 8:
        case 90:
        case 91: PolyPolyRecord(type, r); break;
        case 56:
        case 92: {  // POLYDRAW, POLYDRAW16
            const uint64_t n = r.U32(24);
            const QPolygonF p = Points(r, 28, n, type == 92);
            // One type byte for each point follows the points: for 3 points they start at 52, or
            // at 40 in the 16-bit record.
            const uint64_t typesAt = 28 + n * (type == 92 ? 4 : 8);
            // Points comes back empty when n does not fit, so this test must stand before the
            // vector is sized by n.
            if (p.isEmpty() || !r.Has(typesAt, n)) break;
            std::vector<uint8_t> types(n);
            for (uint64_t i = 0; i < n; ++i) types[i] = r.U8(typesAt + i);
            c_.PolyDraw(p, types);
            break;
        }
        case 9: c_.SetWindowExt(QSizeF(r.I32(8), r.I32(12))); break;
        case 10: c_.SetWindowOrg(PointL(r, 8)); break;
        case 11: c_.SetViewportExt(QSizeF(r.I32(8), r.I32(12))); break;
        case 12: c_.SetViewportOrg(PointL(r, 8)); break;
        case 13: dc.brushOrigin = PointL(r, 8); break;
        case 15: c_.SetPixel(PointL(r, 8), ColorRef(r.U32(16))); break;
        case 17: c_.SetMapMode(r.I32(8)); break;
        case 18: dc.bkOpaque = r.U32(8) == 2; break;
        case 19: dc.windingFill = r.U32(8) == 2; break;
        // Values too large for int turn negative in the cast and end up as 1.
        case 20: dc.rop2 = std::clamp<int>(static_cast<int>(r.U32(8)), 1, 16); break;
        case 22: dc.textAlign = r.U32(8); break;
        case 24: dc.textColor = ColorRef(r.U32(8)); break;
        case 25: dc.bkColor = ColorRef(r.U32(8)); break;
        case 26: c_.OffsetClip(PointL(r, 8)); break;
        case 27: c_.MoveTo(PointL(r, 8)); break;
        case 29: c_.ExcludeClipRect(RectL(r, 8)); break;
        case 30: c_.IntersectClipRect(RectL(r, 8)); break;
        case 31:
        case 32: {  // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX
            // Numerator and denominator alternate: x at 8 and 12, y at 16 and 20. An extent of 100
            // scaled by 3 over 2 becomes 150. A zero denominator leaves the extent as it was.
            const double xd = r.I32(12), yd = r.I32(20);
            if (xd == 0 || yd == 0) break;
            const QSizeF e = type == 31 ? dc.viewportExt : dc.windowExt;
            const QSizeF s(e.width() * r.I32(8) / xd, e.height() * r.I32(16) / yd);
            type == 31 ? c_.SetViewportExt(s) : c_.SetWindowExt(s);
            break;
        }
        case 33: c_.Save(); break;
        case 34: c_.Restore(r.I32(8)); break;
        case 35: c_.SetWorldTransform(XForm(r, 8)); break;
        case 36: c_.ModifyWorldTransform(XForm(r, 8), r.U32(32)); break;
        case 37: {
            const uint32_t index = r.U32(8);
            if (index & kStockFlag) {
                c_.SelectStockObject(index & ~kStockFlag);
            } else {
                c_.SelectObject(index);
            }
            break;
        }
        case 38: CreatePen(r, false); break;
        case 95: CreatePen(r, true); break;
        case 39: {
            Brush b;
            b.style = r.U32(12);
            b.color = ColorRef(r.U32(16));
            b.hatch = r.U32(20);
            // This record holds no bitmap, so a style other than null or hatched can only be drawn
            // as its plain colour.
            if (b.style != kBsNull && b.style != kBsHatched) b.style = kBsSolid;
            c_.PutObject(r.U32(8), b);
            break;
        }
        case 40: c_.DeleteObject(r.U32(8)); break;
        case 41: c_.AngleArc(PointL(r, 8), r.U32(16), r.F32(20), r.F32(24)); break;
        case 42: c_.Ellipse(RectL(r, 8)); break;
        case 43: c_.Rectangle(RectL(r, 8)); break;
        case 44: c_.RoundRect(RectL(r, 8), QSizeF(r.I32(24), r.I32(28))); break;
        case 45: c_.Arc(RectL(r, 8), PointL(r, 24), PointL(r, 32), ArcKind::kArc); break;
        case 46: c_.Arc(RectL(r, 8), PointL(r, 24), PointL(r, 32), ArcKind::kChord); break;
        case 47: c_.Arc(RectL(r, 8), PointL(r, 24), PointL(r, 32), ArcKind::kPie); break;
        case 55: c_.Arc(RectL(r, 8), PointL(r, 24), PointL(r, 32), ArcKind::kArcTo); break;
        case 48: {  // SELECTPALETTE
            const Object* object = c_.ObjectAt(r.U32(8));
            // The palette is copied into the device context, so deleting the object later does not
            // affect it. An index that holds something else leaves the current palette in place.
            if (const Palette* p = object ? std::get_if<Palette>(object) : nullptr) dc.palette = *p;
            break;
        }
        case 49: {  // CREATEPALETTE
            Palette p;
            const uint64_t n = r.U16(14);
            // Entries are red, green, blue and a flag byte that is not read. A count beyond the
            // record's end keeps the entries that fit.
            for (uint64_t i = 0; i < n && r.Has(16 + 4 * i, 4); ++i)
                p.colors.push_back(qRgb(r.U8(16 + 4 * i), r.U8(17 + 4 * i), r.U8(18 + 4 * i)));
            c_.PutObject(r.U32(8), p);
            break;
        }
        case 54: c_.LineTo(PointL(r, 8)); break;
        case 57: dc.arcClockwise = r.U32(8) == 2; break;
        case 58: dc.miterLimit = r.U32(8); break;
        case 59: c_.BeginPath(); break;
        case 60: c_.EndPath(); break;
        case 61: c_.CloseFigure(); break;
        case 62: c_.FillPath(); break;
        case 63: c_.StrokeAndFillPath(); break;
        case 64: c_.StrokePath(); break;
        case 66: c_.WidenPath(); break;
        case 67: c_.SelectClipPath(static_cast<int>(r.U32(8))); break;
        case 68: c_.AbortPath(); break;
        case 71:
        case 72:
        case 73:
        case 74: {  // FILLRGN, FRAMERGN, INVERTRGN, PAINTRGN
            const uint64_t size = r.U32(24);
            // The region data starts behind the fields each record puts first: a brush index for
            // FILLRGN, a brush index and a frame size for FRAMERGN, nothing for the other two.
            const uint64_t at = type == 71 ? 32 : type == 72 ? 40 : 28;
            const std::optional<QPainterPath> region = RegionData(r.Sub(at, size));
            if (!region) break;
            if (type == 73) {
                c_.InvertRegion(*region);
            } else if (type == 74) {
                c_.PaintRegion(*region);
            } else if (const std::optional<Brush> b = BrushAt(r.U32(28))) {
                if (type == 71) {
                    c_.FillRegion(*region, *b);
                } else {
                    c_.FrameRegion(*region, *b, QSizeF(r.I32(32), r.I32(36)));
                }
            }
            break;
        }
        case 75: {  // EXTSELECTCLIPRGN
            const uint64_t size = r.U32(8);
            const int mode = static_cast<int>(r.U32(12));
            // No data at all is a request in itself and is passed on as a null region. Data that
            // cannot be read makes no call, so the clip stays as it was.
            if (size == 0) {
                c_.SelectClipRegion(nullptr, mode);
                break;
            }
            if (const std::optional<QPainterPath> region = RegionData(r.Sub(16, size)))
                c_.SelectClipRegion(&*region, mode);
            break;
        }
        case 76: BitBlt(r, false); break;
        case 77: BitBlt(r, true); break;
        case 78: MaskBlt(r); break;
        case 80: SetDibitsToDevice(r); break;
        case 81: StretchDibits(r); break;
        case 82: CreateFont(r); break;
        case 83: TextRecord(r, 36, false); break;
        case 84: TextRecord(r, 36, true); break;
        case 93: CreatePatternBrush(r, true); break;
        case 94: CreatePatternBrush(r, false); break;
        case 96:
        case 97: {  // POLYTEXTOUTA, POLYTEXTOUTW
            const uint64_t strings = r.U32(36);
            // Text entries are 40 bytes each, the third at 120. The loop stops at the first that
            // does not fit, which also bounds an invented count.
            for (uint64_t i = 0; i < strings && r.Has(40 + 40 * i, 40); ++i)
                TextRecord(r, 40 + 40 * i, type == 97);
            break;
        }
        case 108: SmallText(r); break;
        case 114: BlendOrTransparent(r, true); break;
        case 116: BlendOrTransparent(r, false); break;
        case 118: GradientFill(r); break;
        default: break;  // comments (EMF+ among them), colour management, the rest
    }
}

}  // namespace

// Makes the same type and signature test as PlayEmfRecords and asks for 88 bytes, enough for the
// last field read here, at 84.
std::optional<PictureMapping> EmfMapping(Bytes file, QSizeF picture) {
    if (file.U32(0) != kEmrHeader || file.U32(40) != 0x464D4520 || !file.Has(0, 88))
        return std::nullopt;
    const QRectF frame = RectL(file, 24).normalized();
    // Both scales divide by the frame's size, so an empty frame cannot be mapped.
    if (frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
    double pxX = file.I32(72), pxY = file.I32(76);
    double mmX = file.I32(80), mmY = file.I32(84);
    // The reference device in whole millimetres (szlMicrometers, where a
    // header has it, is left unread).
    if (pxX <= 0 || pxY <= 0 || mmX <= 0 || mmY <= 0) {
        // With no usable device size, 96 pixels to 25.4 mm are assumed, which is 96 dots an inch.
        pxX = pxY = 96;
        mmX = mmY = 25.4;
    }
    PictureMapping m;
    m.devicePixelsPerMm = QSizeF(pxX / mmX, pxY / mmY);
    // Device pixels to 0.01 mm, less the frame's corner, onto the picture.
    const double sx = 100 * mmX / pxX * picture.width() / frame.width();
    const double sy = 100 * mmY / pxY * picture.height() / frame.height();
    // For example, 1920 pixels over 480 mm make 25 units of 0.01 mm a pixel. A frame 10000 wide on
    // a picture 400 wide then gives sx = 25 * 400 / 10000 = 1, and a left edge at 500 shifts by
    // -20: device pixel 20 lies 500 units in and lands on 0.
    m.deviceToPicture = QTransform(sx, 0, 0, sy, -frame.left() * picture.width() / frame.width(),
                                   -frame.top() * picture.height() / frame.height());
    // The geometric mean gives one factor for widths that have no direction: scales of 2 and 8
    // make 4.
    m.pixelScale = std::sqrt(sx * sy);
    return m;
}

// Returns false only when the header is not recognized. After that a broken record ends the
// playback, what was drawn before it stays, and the result is still true.
bool PlayEmfRecords(Bytes file, Canvas& canvas) {
    if (file.U32(0) != kEmrHeader || file.U32(40) != 0x464D4520) return false;
    // The table is sized before any record can create an object, with one slot at least even if
    // the header states none.
    canvas.SetObjectTableSize(std::max<uint32_t>(file.U16(56), 1));
    EmfReader reader(canvas);
    uint64_t at = 0;
    while (file.Has(at, 8)) {
        const uint32_t type = file.U32(at);
        const uint64_t size = file.U32(at + 4);
        // A size below 8 would not cover the type and size fields themselves, and a size of 0
        // would keep the loop on the same record for ever.
        if (size < 8 || size % 4 != 0 || !file.Has(at, size)) break;
        if (type == kEmrEof) break;
        // The first record is the header. It is stepped over by its own size, which varies, and
        // not played.
        if (at != 0) reader.Record(type, file.Sub(at, size));
        at += size;
    }
    return true;
}

}  // namespace kolvara::metafile
