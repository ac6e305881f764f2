// Windows metafile records onto the Canvas. Longer than most files here: it
// is the one table of WMF records, each case a few lines that read the
// record's parameters (every read bounded by the record) and make one
// Canvas call.
#include "decoder/metafile/WmfPlayer.h"

#include <QRegion>
#include <algorithm>

#include "decoder/metafile/Mapping.h"

namespace kolvara::metafile {
namespace {

constexpr size_t kPlaceableSize = 22;
constexpr uint32_t kEmbeddedEmfId = 0x43464D57;  // "WMFC"

// The records' first byte, after both headers.
uint64_t RecordsStart(Bytes file) {
    // The header gives its own length in 16-bit words: 9 words put the first record at 22 + 18 =
    // 40.
    return kPlaceableSize + 2 * uint64_t{file.U16(kPlaceableSize + 2)};
}

// Calls visit(function, record) for each record up to META_EOF, within the
// file and each record's own length.
template <typename Visit>
void ForEachRecord(Bytes file, Visit visit) {
    uint64_t at = RecordsStart(file);
    while (file.Has(at, 6)) {
        // Sizes are in 16-bit words and include the 6-byte record header. Widening before doubling
        // keeps a huge size from wrapping to a small one.
        const uint64_t size = uint64_t{file.U32(at)} * 2;
        // A size below 6 could not hold its own header, and a size of 0 would keep the loop on the
        // same record for ever.
        if (size < 6 || !file.Has(at, size)) break;
        const uint16_t function = file.U16(at + 4);
        if (function == 0) break;
        // The visitor gets the record with its header, which is why parameters start at byte 6 in
        // the code below.
        visit(function, file.Sub(at, size));
        at += size;
    }
}

// Plays records one at a time onto a borrowed Canvas, which holds the device context and the
// object table. Everything that lasts from one record to the next lives there; the path kept here
// is scratch space.
class WmfReader {
  public:
    explicit WmfReader(Canvas& canvas) : c_(canvas) {}
    void Record(uint16_t function, Bytes r);

  private:
    // The nth 16-bit parameter.
    int P(Bytes r, int n) const { return r.I16(6 + 2 * n); }
    // Parameters are stored last argument first, so y comes before x.
    QPointF Point(Bytes r, int yIndex) const { return QPointF(P(r, yIndex + 1), P(r, yIndex)); }
    // bottom, right, top, left from parameter n on.
    QRectF Rect(Bytes r, int n) const {
        // With n = 0 and the values 50, 80, 10, 20 this is the rectangle from (20, 10) to (80,
        // 50). Corners stored the other way round give a negative width or height.
        return QRectF(QPointF(P(r, n + 3), P(r, n + 2)), QPointF(P(r, n + 1), P(r, n)));
    }
    void Put(Object object);
    std::optional<DecodedDib> PackedDib(Bytes dib, uint32_t usage);
    void Text(Bytes r, bool extended);
    void Font(Bytes r);
    void Region(Bytes r);
    const QPainterPath* RegionAt(int index);
    QPainterPath ToDevice(const QPainterPath& logical);
    void Blit(uint16_t function, Bytes r);

    Canvas& c_;
    // Backs the pointer that RegionAt returns, so the next successful RegionAt call overwrites it.
    QPainterPath deviceRegion_;
};

void WmfReader::Put(Object object) {
    // A new object takes the lowest free slot; without one it is lost, as
    // the records that follow expect.
    if (const std::optional<uint32_t> slot = c_.FirstFreeSlot())
        c_.PutObject(*slot, std::move(object));
}

std::optional<DecodedDib> WmfReader::PackedDib(Bytes dib, uint32_t usage) {
    const DibColors colors = usage == 1 ? DibColors::kPalette : DibColors::kRgb;
    // In a packed DIB the pixels follow the header and colour table directly, so the header's
    // length is also the offset of the bits. A length of 0 or one past the end means there is
    // nothing to decode.
    const uint64_t header = DibHeaderLength(dib, colors);
    if (header == 0 || header > dib.size()) return std::nullopt;
    // Colours given as palette indices are resolved through the palette selected at this moment,
    // not one selected later.
    return DecodeDib(dib, dib.From(header), colors, c_.Dc().palette.colors, c_.Budget());
}

void WmfReader::Text(Bytes r, bool extended) {
    QPointF at;
    uint64_t count = 0, stringAt = 0;
    uint32_t options = 0;
    std::optional<QRectF> rect;
    if (extended) {
        at = Point(r, 0);
        count = r.U16(10);
        options = r.U16(12);
        stringAt = 14;
        if (options & (kEtoOpaque | kEtoClipped)) {
            // This rectangle is stored left, top, right, bottom, the reverse of what Rect reads.
            // It is present when either option is set and moves the string from byte 14 to byte
            // 22.
            rect = QRectF(QPointF(P(r, 4), P(r, 5)), QPointF(P(r, 6), P(r, 7)));
            stringAt = 22;
        }
    } else {
        count = r.U16(6);
        stringAt = 8;
        // The string is padded to an even length and the position follows it: 5 characters fill
        // bytes 8 to 12, y is at 14 and x at 16.
        const uint64_t after = stringAt + ((count + 1) & ~uint64_t{1});
        at = QPointF(r.I16(after + 2), r.I16(after));
    }
    // When the count runs past the record no text is drawn, but an opaque or clipping rectangle
    // still goes to the canvas with an empty string.
    if (!r.Has(stringAt, count)) {
        if (rect) c_.Text(at, {}, {}, {}, options, rect);
        return;
    }
    const std::vector<TextChar> text =
        DecodeCharsetText(r.Sub(stringAt, count), c_.Dc().font.charset);
    std::vector<double> dx;
    const uint64_t dxAt = stringAt + ((count + 1) & ~uint64_t{1});
    // Advances are per stored byte, not per character, and are taken all together or not at all.
    // If the array is missing or cut short, dx stays empty.
    if (extended && r.Has(dxAt, 2 * count)) {
        dx.reserve(count);
        for (uint64_t i = 0; i < count; ++i) dx.push_back(r.I16(dxAt + 2 * i));
    }
    c_.Text(at, text, dx, {}, options, rect);
}

void WmfReader::Font(Bytes r) {
    // The namespace is needed because inside the class Font names this method.
    metafile::Font f;
    f.height = P(r, 0);
    f.width = P(r, 1);
    f.escapement = P(r, 2);
    // Parameter 3 is passed over, so the weight is parameter 4, at byte 14.
    f.weight = P(r, 4);
    f.italic = r.U8(16);
    f.underline = r.U8(17);
    f.strikeOut = r.U8(18);
    f.charset = r.U8(19);
    f.pitchAndFamily = r.U8(23);
    // The face name ends at a zero byte, at 32 bytes or at the end of the record, whichever comes
    // first.
    uint64_t length = 0;
    while (length < 32 && r.Has(24 + length, 1) && r.U8(24 + length) != 0) ++length;
    // The name is in the character set of the font being created, not of the one selected now.
    for (const TextChar& c : DecodeCharsetText(r.Sub(24, length), f.charset)) f.face += c.text;
    Put(f);
}

// A region of scans: each a top, a bottom and pairs of left and right.
void WmfReader::Region(Bytes r) {
    const int scans = r.I16(16);
    QList<QRect> rects;
    // The scans start after the bounding box, which takes bytes 20 to 27.
    uint64_t at = 28;
    for (int s = 0; s < scans && r.Has(at, 6); ++s) {
        const uint64_t count = r.U16(at);
        const int top = r.I16(at + 2), bottom = r.I16(at + 4);
        // The extra 2 bytes are the count repeated at the scan's end. A scan that is cut short
        // ends the list, and the scans before it are kept.
        if (!r.Has(at + 6, count * 2 + 2)) break;
        // The count is of edges, not pairs: 4 edges make two rectangles, and the scan takes 6 + 8
        // + 2 = 16 bytes. An odd last edge is ignored.
        for (uint64_t i = 0; i + 1 < count; i += 2) {
            const int left = r.I16(at + 6 + 2 * i), right = r.I16(at + 8 + 2 * i);
            if (right > left && bottom > top)
                rects.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
        }
        at += 6 + count * 2 + 2;
    }
    if (scans == 0) {  // an empty list: the bounding box alone
        const QRect box(QPoint(r.I16(20), r.I16(22)), QPoint(r.I16(24) - 1, r.I16(26) - 1));
        if (box.isValid()) rects.append(box);
    }
    QRegion region;
    region.setRects(rects.constData(), static_cast<int>(rects.size()));
    metafile::Region out;
    out.path.addRegion(region);
    // Stored even when it holds no rectangle, because a skipped object would shift the slots that
    // later records count on.
    Put(out);
}

// Regions of 16-bit metafiles are in logical units, taken through the
// mapping in force when they are used.
QPainterPath WmfReader::ToDevice(const QPainterPath& logical) {
    return ClampPath(c_.LogicalToDevice().map(logical));
}

const QPainterPath* WmfReader::RegionAt(int index) {
    const Object* object = c_.ObjectAt(static_cast<uint32_t>(index));
    const metafile::Region* region = object ? std::get_if<metafile::Region>(object) : nullptr;
    if (!region) return nullptr;
    // Mapped anew for each use, since the stored path is logical and the mapping may have changed
    // since the last one. Copy the result if it must outlive another call.
    deviceRegion_ = ToDevice(region->path);
    return &deviceRegion_;
}

void WmfReader::Blit(uint16_t function, Bytes r) {
    // Records without a bitmap are three words plus their parameters, with a
    // reserved word among them.
    const bool withoutBitmap = r.U32(0) == static_cast<uint32_t>((function >> 8) + 3);
    const uint32_t rop = r.U32(6);
    std::optional<DecodedDib> dib;
    QRectF dest, src;
    switch (function) {
        case 0x0922:    // BITBLT
        case 0x0940: {  // DIBBITBLT
            // The reserved word sits between the source position and the height, so without a
            // bitmap everything from parameter 4 on moves up by one.
            const int o = withoutBitmap ? 1 : 0;
            // This operation does not scale, so the source takes the destination's width and
            // height.
            src = QRectF(P(r, 3), P(r, 2), P(r, 5 + o), P(r, 4 + o));
            dest = QRectF(P(r, 7 + o), P(r, 6 + o), P(r, 5 + o), P(r, 4 + o));
            if (!withoutBitmap)
                dib = function == 0x0940 ? PackedDib(r.From(22), 0)
                                         : DecodeBitmap16(r.From(22), c_.Budget());
            break;
        }
        case 0x0B23:    // STRETCHBLT
        case 0x0B41: {  // DIBSTRETCHBLT
            // Here the reserved word comes after all four source values, so it shifts the
            // destination alone.
            const int o = withoutBitmap ? 1 : 0;
            src = QRectF(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
            dest = QRectF(P(r, 9 + o), P(r, 8 + o), P(r, 7 + o), P(r, 6 + o));
            if (!withoutBitmap)
                dib = function == 0x0B41 ? PackedDib(r.From(26), 0)
                                         : DecodeBitmap16(r.From(26), c_.Budget());
            break;
        }
        case 0x0F43: {  // STRETCHDIB
            dib = PackedDib(r.From(28), r.U16(10));
            dest = QRectF(P(r, 10), P(r, 9), P(r, 8), P(r, 7));
            const double ySrc = P(r, 5), cy = P(r, 3);
            // A positive height in the DIB header means rows stored from the bottom up, and the
            // source y is then counted from the bottom. With 100 rows, ySrc 10 and cy 30 the
            // rectangle starts at row 100 - 10 - 30 = 60 from the top.
            const bool bottomUp = r.I32(28 + 8) > 0;
            const double height = dib ? dib->image.height() : 0;
            src = QRectF(P(r, 6), bottomUp ? height - ySrc - cy : ySrc, P(r, 4), cy);
            break;
        }
        case 0x0D33: {  // SETDIBTODEV
            dib = PackedDib(r.From(24), r.U16(6));
            const double width = P(r, 6), height = P(r, 5);
            dest = QRectF(P(r, 8), P(r, 7), width, height);
            const double ySrc = P(r, 3);
            const bool bottomUp = r.I32(24 + 8) > 0;
            const double rows = dib ? dib->image.height() : 0;
            src = QRectF(P(r, 4), bottomUp ? rows - ySrc - height : ySrc, width, height);
            // This record has no raster operation of its own, so it always copies the source. The
            // rop read above is made of other fields here, which is why this case does not go on
            // to the shared call.
            c_.Blit(dest, dib ? &*dib : nullptr, src, 0x00CC0020);
            return;
        }
        default: return;
    }
    c_.Blit(dest, dib ? &*dib : nullptr, src, rop);
}

void WmfReader::Record(uint16_t function, Bytes r) {
    // Plain attributes are written straight into the context. Mapping, clipping and saved states
    // go through Canvas methods instead.
    DeviceContext& dc = c_.Dc();
    switch (function) {
        case 0x001E: c_.Save(); break;
        case 0x0127: c_.Restore(P(r, 0)); break;
        case 0x0102: dc.bkOpaque = r.U16(6) == 2; break;
        case 0x0103: c_.SetMapMode(P(r, 0)); break;
        // Binary raster operations are numbered 1 to 16, so a value outside that range is brought
        // to the nearest end.
        case 0x0104: dc.rop2 = std::clamp(P(r, 0), 1, 16); break;
        case 0x0106: dc.windingFill = r.U16(6) == 2; break;
        case 0x012E: dc.textAlign = r.U16(6); break;
        case 0x0201: dc.bkColor = ColorRef(r.U32(6)); break;
        case 0x0209: dc.textColor = ColorRef(r.U32(6)); break;
        case 0x020B: c_.SetWindowOrg(Point(r, 0)); break;
        case 0x020C: c_.SetWindowExt(QSizeF(P(r, 1), P(r, 0))); break;
        case 0x020D: c_.SetViewportOrg(Point(r, 0)); break;
        case 0x020E: c_.SetViewportExt(QSizeF(P(r, 1), P(r, 0))); break;
        case 0x020F: c_.SetWindowOrg(dc.windowOrg + Point(r, 0)); break;
        case 0x0211: c_.SetViewportOrg(dc.viewportOrg + Point(r, 0)); break;
        case 0x0410:
        case 0x0412: {  // SCALEWINDOWEXT, SCALEVIEWPORTEXT
            const double yd = P(r, 0), xd = P(r, 2);
            // A zero denominator leaves both extents as they were.
            if (xd == 0 || yd == 0) break;
            const QSizeF e = function == 0x0410 ? dc.windowExt : dc.viewportExt;
            // Each numerator follows its denominator in the record. A width of 1000 with 3 over 4
            // becomes 750, and in floating point no fraction is lost.
            const QSizeF s(e.width() * P(r, 3) / xd, e.height() * P(r, 1) / yd);
            function == 0x0410 ? c_.SetWindowExt(s) : c_.SetViewportExt(s);
            break;
        }
        case 0x0415: c_.ExcludeClipRect(Rect(r, 0)); break;
        case 0x0416: c_.IntersectClipRect(Rect(r, 0)); break;
        case 0x0220: c_.OffsetClip(Point(r, 0)); break;
        // An index that names no region passes a null pointer on.
        case 0x012C: c_.SelectClipRegion(RegionAt(P(r, 0)), kRgnCopy); break;
        case 0x0213: c_.LineTo(Point(r, 0)); break;
        case 0x0214: c_.MoveTo(Point(r, 0)); break;
        case 0x0324:
        case 0x0325: {  // POLYGON, POLYLINE
            const uint64_t n = r.U16(6);
            // Tested before the reserve, so a false count cannot ask for more points than the
            // record holds.
            if (!r.Has(8, n * 4)) break;
            QPolygonF p;
            p.reserve(static_cast<qsizetype>(n));
            // Points in arrays are stored x first, unlike the single points that Point reads.
            for (uint64_t i = 0; i < n; ++i) p.append(QPointF(r.I16(8 + 4 * i), r.I16(10 + 4 * i)));
            function == 0x0324 ? c_.Polygon(p) : c_.Polyline(p);
            break;
        }
        case 0x0538: {  // POLYPOLYGON
            const uint64_t polys = r.U16(6);
            if (!r.Has(8, polys * 2)) break;
            // All the counts come first, then the points of every polygon in one run. Two polygons
            // put the first point at 8 + 4 = 12, and if the first has 3 points the second starts
            // at 24.
            uint64_t at = 8 + polys * 2;
            std::vector<QPolygonF> shapes;
            for (uint64_t k = 0; k < polys; ++k) {
                const uint64_t n = r.U16(8 + 2 * k);
                // Leaves the whole method, so a record cut short draws none of its polygons.
                if (!r.Has(at, n * 4)) return;
                QPolygonF p;
                p.reserve(static_cast<qsizetype>(n));
                for (uint64_t i = 0; i < n; ++i)
                    p.append(QPointF(r.I16(at + 4 * i), r.I16(at + 2 + 4 * i)));
                shapes.push_back(std::move(p));
                at += n * 4;
            }
            c_.PolyPolygon(shapes);
            break;
        }
        case 0x041B: c_.Rectangle(Rect(r, 0)); break;
        case 0x0418: c_.Ellipse(Rect(r, 0)); break;
        // The corner's height and width come first, which moves the rectangle to parameter 2.
        case 0x061C: c_.RoundRect(Rect(r, 2), QSizeF(P(r, 1), P(r, 0))); break;
        // The end point is stored before the start point, so parameter 2 is the start and
        // parameter 0 the end.
        case 0x0817: c_.Arc(Rect(r, 4), Point(r, 2), Point(r, 0), ArcKind::kArc); break;
        case 0x081A: c_.Arc(Rect(r, 4), Point(r, 2), Point(r, 0), ArcKind::kPie); break;
        case 0x0830: c_.Arc(Rect(r, 4), Point(r, 2), Point(r, 0), ArcKind::kChord); break;
        case 0x041F: c_.SetPixel(Point(r, 2), ColorRef(r.U32(6))); break;
        case 0x061D:  // PATBLT
            c_.Blit(QRectF(P(r, 5), P(r, 4), P(r, 3), P(r, 2)), nullptr, {}, r.U32(6));
            break;
        case 0x0922:
        case 0x0940:
        case 0x0B23:
        case 0x0B41:
        case 0x0F43:
        case 0x0D33: Blit(function, r); break;
        case 0x0521: Text(r, false); break;
        case 0x0A32: Text(r, true); break;
        case 0x02FA: {  // CREATEPENINDIRECT
            Pen p;
            p.style = r.U16(6);
            p.width = P(r, 1);
            p.color = ColorRef(r.U32(12));
            Put(p);
            break;
        }
        case 0x02FC: {  // CREATEBRUSHINDIRECT
            Brush b;
            b.style = r.U16(6);
            b.color = ColorRef(r.U32(8));
            b.hatch = r.U16(12);
            // This record carries no pattern, so a style that would need one falls back to the
            // solid colour.
            if (b.style != kBsNull && b.style != kBsHatched) b.style = kBsSolid;
            Put(b);
            break;
        }
        case 0x0142: {  // DIBCREATEPATTERNBRUSH
            Brush b;
            b.style = kBsDibPatternPt;
            if (std::optional<DecodedDib> dib = PackedDib(r.From(10), r.U16(8))) {
                b.pattern = dib->image.convertToFormat(QImage::Format_RGB32);
            } else {
                // A pattern that does not decode still yields a brush, so it takes its slot and
                // later indices stay right.
                b.style = kBsSolid;
                b.color = Qt::black;
            }
            Put(b);
            break;
        }
        case 0x01F9: {  // CREATEPATTERNBRUSH: a Bitmap16 header, 18 reserved bytes, the bits
            Brush b;
            b.style = kBsPattern;
            // The 10 header bytes and the bits at byte 38 are apart in the record, while
            // DecodeBitmap16 takes them as one run. They are joined here; a record too short for
            // the header adds none of it.
            std::string bitmap(
                reinterpret_cast<const char*>(r.data()) + std::min<size_t>(6, r.size()),
                r.Has(6, 10) ? 10 : 0);
            const Bytes bits = r.From(38);
            bitmap.append(reinterpret_cast<const char*>(bits.data()), bits.size());
            if (std::optional<DecodedDib> dib =
                    DecodeBitmap16(Bytes(bitmap.data(), bitmap.size()), c_.Budget())) {
                b.pattern = dib->image.convertToFormat(QImage::Format_RGB32);
                b.monochrome = dib->monochrome;
            } else {
                b.style = kBsSolid;
                b.color = Qt::black;
            }
            Put(b);
            break;
        }
        case 0x02FB: Font(r); break;
        case 0x00F7: {  // CREATEPALETTE
            Palette p;
            const uint64_t n = r.U16(8);
            // Entries are four bytes, red, green and blue and one that is not read. The list stops
            // at the first entry that is cut off.
            for (uint64_t i = 0; i < n && r.Has(10 + 4 * i, 4); ++i)
                p.colors.push_back(qRgb(r.U8(10 + 4 * i), r.U8(11 + 4 * i), r.U8(12 + 4 * i)));
            Put(p);
            break;
        }
        case 0x06FF: Region(r); break;
        case 0x0234:  // SELECTPALETTE
        // Palettes share the object table with pens, brushes and fonts, so the index alone is
        // enough to select one.
        case 0x012D: c_.SelectObject(r.U16(6)); break;
        // A freed slot can be taken again by a later create record, because Put picks the lowest
        // free one.
        case 0x01F0: c_.DeleteObject(r.U16(6)); break;
        case 0x0228:
        case 0x0429: {  // FILLREGION, FRAMEREGION
            const QPainterPath* region = RegionAt(P(r, 0));
            // Looking up the brush does not touch deviceRegion_, so the region pointer from the
            // line above still holds.
            const Object* object = c_.ObjectAt(r.U16(8));
            const Brush* brush = object ? std::get_if<Brush>(object) : nullptr;
            if (!region || !brush) break;
            if (function == 0x0228) {
                c_.FillRegion(*region, *brush);
            } else {
                c_.FrameRegion(*region, *brush, QSizeF(P(r, 3), P(r, 2)));
            }
            break;
        }
        case 0x012B:
            if (const QPainterPath* region = RegionAt(P(r, 0))) c_.PaintRegion(*region);
            break;
        case 0x012A:
            if (const QPainterPath* region = RegionAt(P(r, 0))) c_.InvertRegion(*region);
            break;
        default: break;
    }
}

}  // namespace

std::optional<QRectF> WmfBox(Bytes file) {
    if (file.U32(0) != 0x9AC6CDD7 || !file.Has(0, kPlaceableSize)) return std::nullopt;
    // The corners may be stored in either order; normalized() makes the size positive, so left 300
    // and right 100 give a box from 100 to 300.
    const QRectF box =
        QRectF(QPointF(file.I16(6), file.I16(8)), QPointF(file.I16(10), file.I16(12))).normalized();
    if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
    return box;
}

std::optional<PictureMapping> WmfMapping(Bytes file, QSizeF picture) {
    const std::optional<QRectF> box = WmfBox(file);
    const double inch = file.U16(14);
    // The box is tested before it is used, and WmfBox returns none without a positive width and
    // height, so the divisions below cannot be by zero.
    if (!box || inch == 0) return std::nullopt;
    PictureMapping m;
    const double sx = picture.width() / box->width();
    const double sy = picture.height() / box->height();
    // Moves the box's corner to the picture's origin while scaling. A box from 1000 to 3000 in a
    // picture 500 wide has a scale of 0.25 and an offset of -250, so 1000 lands on 0 and 3000 on
    // 500.
    m.deviceToPicture = QTransform(sx, 0, 0, sy, -box->left() * sx, -box->top() * sy);
    // The header gives units per inch: 1440 makes about 56.7 a millimetre.
    m.devicePixelsPerMm = QSizeF(inch / 25.4, inch / 25.4);
    m.pixelScale = 1;
    return m;
}

void PrepareWmfCanvas(Bytes file, Canvas& canvas) {
    const std::optional<QRectF> box = WmfBox(file);
    if (!box) return;
    // Until the file sets its own window, its units are the box's.
    canvas.SetWindowOrg(box->topLeft());
    canvas.SetWindowExt(box->size());
    canvas.SetViewportOrg(box->topLeft());
    canvas.SetViewportExt(box->size());
    // Sized before any record is played, because create records look for a free slot in this
    // table.
    canvas.SetObjectTableSize(file.U16(kPlaceableSize + 10));
}

// Joins an enhanced metafile that was split over comment records. Chunks are appended in file
// order and the result counts only if they add up exactly: a total of 20000 may come as 8192, 8192
// and 3616.
std::optional<std::string> EmbeddedEmf(Bytes file) {
    std::string emf;
    uint64_t expected = 0;
    bool broken = false;
    ForEachRecord(file, [&](uint16_t function, Bytes r) {
        if (broken || function != 0x0626 || r.U16(6) != 0x000F) return;  // META_ESCAPE, MFCOMMENT
        const Bytes data = r.Sub(10, r.U16(8));
        // Other comments, and those too short for the 34 bytes before the chunk, are passed over
        // without spoiling the result.
        if (data.U32(0) != kEmbeddedEmfId || data.U32(4) != 1 || !data.Has(0, 34)) return;
        const uint64_t total = data.U32(30);
        const uint64_t chunk = data.U32(22);
        if (expected == 0) expected = total;
        // Every chunk repeats the total, and a different one breaks the whole. The total may not
        // exceed the file, which bounds the memory used. As emf never grows past expected, the
        // subtraction cannot wrap.
        if (total != expected || total > file.size() || !data.Has(34, chunk) ||
            chunk > expected - emf.size()) {
            broken = true;
            return;
        }
        emf.append(reinterpret_cast<const char*>(data.data()) + 34, chunk);
    });
    if (broken || expected == 0 || emf.size() != expected) return std::nullopt;
    return emf;
}

// Returns false, with nothing drawn, when there is no usable box. True means that the records were
// walked, even if a damaged one ended the walk early. The window and object table are left as
// found; PrepareWmfCanvas sets them.
bool PlayWmfRecords(Bytes file, Canvas& canvas) {
    if (!WmfBox(file)) return false;
    WmfReader reader(canvas);
    ForEachRecord(file, [&](uint16_t function, Bytes r) { reader.Record(function, r); });
    return true;
}

}  // namespace kolvara::metafile
