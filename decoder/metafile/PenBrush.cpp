/*
 * Translates a device context's pens, brushes and binary raster operations into what QPainter
 * takes. Pen widths and user dashes are scaled to picture pixels and bounded, while brushes become
 * small repeating tiles anchored at the brush origin. The functions keep no state, so a result
 * reflects the context's colours and origin at the time of the call and has to be made again when
 * those change.
 */
#include "decoder/metafile/PenBrush.h"

#include <algorithm>
#include <cmath>

namespace kolvara::metafile {

// An 800 by 600 picture gives 1602. The added 2 keeps the cap above the one-pixel minimum of
// MakePicturePen whatever the image's size.
double MaxPenWidth(const QImage& image) {
    return 2.0 * std::max(image.width(), image.height()) + 2;
}

QPen MakePicturePen(const Pen& pen, double scale, double miterLimit, double maxWidth) {
    const uint32_t style = pen.style & kPsStyleMask;
    if (style == kPsNull) return QPen(Qt::NoPen);
    double width = pen.width * scale;
    // Hairlines and unusable widths become one pixel: width 3 at scale 0.25 is 0.75, drawn as 1.
    // The user dashes further down divide by this width, so it must stay above zero.
    if (!std::isfinite(width) || width < 1) width = 1;
    width = std::min(width, maxWidth);
    QPen out(pen.color, width);
    const bool thin = width <= 1.5;
    {
        switch (pen.style & kPsEndcapMask) {
            case kPsEndcapSquare: out.setCapStyle(Qt::SquareCap); break;
            case kPsEndcapFlat: out.setCapStyle(Qt::FlatCap); break;
            default: out.setCapStyle(Qt::RoundCap); break;
        }
        switch (pen.style & kPsJoinMask) {
            case kPsJoinBevel: out.setJoinStyle(Qt::BevelJoin); break;
            case kPsJoinMiter: out.setJoinStyle(Qt::MiterJoin); break;
            default: out.setJoinStyle(Qt::RoundJoin); break;
        }
    }
    // An unusable limit leaves QPen's own default in place.
    if (std::isfinite(miterLimit) && miterLimit >= 1)
        out.setMiterLimit(std::min(miterLimit, 100.0));

    // Dashes: a thin pen's in pixels, as a display draws them; a wide
    // geometric pen's in multiples of its width. A pen made by CreatePen
    // that comes out wider than a pixel draws solid lines whatever its style.
    QList<qreal> dashes;
    // The condition reads as (thin || geometric) ? style : kPsSolid. QPen counts dash lengths in
    // pen widths, so for a one-pixel pen the numbers below are pixels.
    switch (thin || pen.geometric ? style : kPsSolid) {
        case kPsDash: dashes = thin ? QList<qreal>{18, 6} : QList<qreal>{3, 1}; break;
        case kPsDot: dashes = thin ? QList<qreal>{3, 3} : QList<qreal>{1, 1}; break;
        case kPsDashDot: dashes = thin ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1}; break;
        case kPsDashDotDot:
            dashes = thin ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1};
            break;
        case kPsAlternate: dashes = {1, 1}; break;
        case kPsUserStyle:
            for (size_t i = 0; i < pen.dashes.size() && i < 16; ++i) {
                // Dividing by the width converts a length into QPen's unit: for a geometric pen of
                // width 2 at scale 2, a dash of 6 becomes 12 pixels over a width of 4, so 3.
                const double d = std::abs(pen.dashes[i]) * (pen.geometric ? scale : 1) / width;
                dashes.append(std::isfinite(d) ? std::clamp(d, 0.01, 1e4) : 1);
            }
            // QPen needs dash and gap in pairs, so 5, 2, 7 becomes 5, 2, 7, 7. An empty list stays
            // empty and the line solid.
            if (dashes.size() % 2) dashes.append(dashes.back());
            break;
        default: break;
    }
    if (!dashes.isEmpty()) {
        out.setDashPattern(dashes);
        // Round caps reach half a width past each dash end and would close a gap of one width, so
        // dashed pens with the default cap get flat ends.
        if ((pen.style & kPsEndcapMask) == 0) out.setCapStyle(Qt::FlatCap);
    }
    return out;
}

namespace {

// A hatch tile of 8 device pixels, drawn at `unit` picture pixels a device
// pixel so that its lines stay sharp: lines in colour over background
// (transparent when background is invalid).
QImage HatchTile(uint32_t hatch, QColor color, QColor background, int unit) {
    const int side = 8 * unit;
    QImage tile(side, side, QImage::Format_ARGB32);
    tile.fill(background.isValid() ? background.rgba() : qRgba(0, 0, 0, 0));
    const QRgb c = color.rgba();
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Whole-number division maps each block of unit by unit pixels back to one cell of the
            // 8 by 8 pattern: at unit 3, x = 10 falls in column 3.
            const int dx = x / unit, dy = y / unit;
            bool on = false;
            switch (hatch) {
                case 0: on = dy == 3; break;             // HS_HORIZONTAL
                case 1: on = dx == 3; break;             // HS_VERTICAL
                case 2: on = dx == dy; break;            // HS_FDIAGONAL: top left to bottom right
                case 3: on = dx == 7 - dy; break;        // HS_BDIAGONAL
                case 4: on = dy == 3 || dx == 3; break;  // HS_CROSS
                case 5: on = dx == dy || dx == 7 - dy; break;  // HS_DIAGCROSS
                default: on = false; break;
            }
            if (on) tile.setPixel(x, y, c);
        }
    }
    return tile;
}

}  // namespace

// Returns std::nullopt for a null brush, meaning there is nothing to fill with. Styles without a
// case of their own, and patterns without an image, fall back to the plain brush colour.
std::optional<QBrush> MakePictureBrush(const Brush& brush, const DeviceContext& dc,
                                       const PictureMapping& mapping) {
    // A device pixel of a pattern is drawn at 1/16 to 64 picture pixels; the
    // origin is taken modulo a tile, so that a far-off origin stays small.
    const double scale = std::isfinite(mapping.pixelScale) && mapping.pixelScale > 0
                             ? std::clamp(mapping.pixelScale, 1.0 / 16, 64.0)
                             : 1;
    QPointF origin = mapping.deviceToPicture.map(dc.brushOrigin);
    const auto wrap = [](double v, double period) {
        // std::fmod keeps the sign, so a negative origin stays negative; the tile repeats, so the
        // phase is the same. With a period of 16, an origin of 100 becomes 4.
        return std::isfinite(v) && period > 0 ? std::fmod(v, period) : 0.0;
    };
    const QSize tile = brush.pattern.isNull() ? QSize(8, 8) : brush.pattern.size();
    origin =
        QPointF(wrap(origin.x(), tile.width() * scale), wrap(origin.y(), tile.height() * scale));
    const QTransform place = QTransform::fromTranslate(origin.x(), origin.y()).scale(scale, scale);
    switch (brush.style) {
        case kBsNull: return std::nullopt;
        case kBsHatched: {
            if (brush.hatch > 5) return QBrush(brush.color);
            // Hatches use a whole number of pixels per cell, at least 1: scale 1.5 gives 2 and
            // scale 0.3 gives 1.
            const int unit = std::clamp(static_cast<int>(std::lround(scale)), 1, 64);
            QBrush b(
                HatchTile(brush.hatch, brush.color, dc.bkOpaque ? dc.bkColor : QColor(), unit));
            // The origin is wrapped again here because the tile is 8 * unit wide, which differs
            // from 8 * scale once unit has been rounded. Rounding the offset keeps the lines on
            // whole pixels.
            const QPointF at = mapping.deviceToPicture.map(dc.brushOrigin);
            b.setTransform(QTransform::fromTranslate(std::round(wrap(at.x(), 8.0 * unit)),
                                                     std::round(wrap(at.y(), 8.0 * unit))));
            return b;
        }
        case kBsPattern:
        case kBsDibPattern:
        case kBsDibPatternPt: {
            if (brush.pattern.isNull()) return QBrush(brush.color);
            QImage pattern = brush.pattern;
            // Black pixels take the text colour and all others the background colour. The loop
            // writes QRgb values, so the pattern must hold 32 bits a pixel; scanLine detaches the
            // copy, leaving brush.pattern untouched for the next call with other colours.
            if (brush.monochrome) {
                const QRgb zero = dc.textColor.rgb(), one = dc.bkColor.rgb();
                for (int y = 0; y < pattern.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(pattern.scanLine(y));
                    for (int x = 0; x < pattern.width(); ++x)
                        line[x] = (line[x] & 0xFFFFFF) == 0 ? zero : one;
                }
            }
            QBrush b(pattern);
            // The scale applies before the shift, so one pattern pixel covers one device pixel and
            // the tile starts at the wrapped origin.
            b.setTransform(place);
            return b;
        }
        default: return QBrush(brush.color);
    }
}

// The pen or brush is the source and the picture the destination. These modes combine bits, so
// with mode 7 drawing the same shape twice brings the picture back.
QPainter::CompositionMode Rop2Mode(int rop2) {
    switch (rop2) {
        case 2: return QPainter::RasterOp_NotSourceAndNotDestination;  // R2_NOTMERGEPEN
        case 3: return QPainter::RasterOp_NotSourceAndDestination;     // R2_MASKNOTPEN
        case 4: return QPainter::RasterOp_NotSource;                   // R2_NOTCOPYPEN
        case 5: return QPainter::RasterOp_SourceAndNotDestination;     // R2_MASKPENNOT
        case 6: return QPainter::RasterOp_NotDestination;              // R2_NOT
        case 7: return QPainter::RasterOp_SourceXorDestination;        // R2_XORPEN
        case 8: return QPainter::RasterOp_NotSourceOrNotDestination;   // R2_NOTMASKPEN
        case 9: return QPainter::RasterOp_SourceAndDestination;        // R2_MASKPEN
        case 10: return QPainter::RasterOp_NotSourceXorDestination;    // R2_NOTXORPEN
        case 12: return QPainter::RasterOp_NotSourceOrDestination;     // R2_MERGENOTPEN
        case 14: return QPainter::RasterOp_SourceOrNotDestination;     // R2_MERGEPENNOT
        case 15: return QPainter::RasterOp_SourceOrDestination;        // R2_MERGEPEN
        default: return QPainter::CompositionMode_SourceOver;  // R2_COPYPEN, R2_BLACK, R2_WHITE
    }
}

}  // namespace kolvara::metafile
