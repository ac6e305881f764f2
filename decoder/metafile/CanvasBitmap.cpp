// Canvas: bitmaps, raster operations and gradients.
#include <QLinearGradient>
#include <algorithm>
#include <cmath>

#include "decoder/metafile/Canvas.h"
#include "decoder/metafile/Mapping.h"
#include "decoder/metafile/PenBrush.h"

namespace kolvara::metafile {
namespace {

// The composition mode of a ternary raster operation that uses the source
// (its index, the third byte of the code); SRCCOPY for the rest.
QPainter::CompositionMode SourceRopMode(unsigned index) {
    switch (index) {
        case 0xEE: return QPainter::RasterOp_SourceOrDestination;         // SRCPAINT
        case 0x88: return QPainter::RasterOp_SourceAndDestination;        // SRCAND
        case 0x66: return QPainter::RasterOp_SourceXorDestination;        // SRCINVERT
        case 0x44: return QPainter::RasterOp_SourceAndNotDestination;     // SRCERASE
        case 0x33: return QPainter::RasterOp_NotSource;                   // NOTSRCCOPY
        case 0x11: return QPainter::RasterOp_NotSourceAndNotDestination;  // NOTSRCERASE
        case 0xBB: return QPainter::RasterOp_NotSourceOrDestination;      // MERGEPAINT
        default: return QPainter::CompositionMode_SourceOver;             // SRCCOPY and the rest
    }
}

// True when a ternary raster operation reads the source: its truth table
// differs between S = 0 and S = 1.
bool UsesSource(unsigned index) { return ((index >> 2) & 0x33) != (index & 0x33); }
bool UsesPattern(unsigned index) { return ((index >> 4) & 0x0F) != (index & 0x0F); }

// Maps the source rectangle onto the logical destination, mirrored where the
// destination's width or height is negative.
std::optional<QTransform> SourceToLogical(QRectF dest, QRectF src) {
    if (src.width() == 0 || src.height() == 0) return std::nullopt;
    const double sx = dest.width() / src.width();
    const double sy = dest.height() / src.height();
    const QTransform t(sx, 0, 0, sy, dest.x() - src.x() * sx, dest.y() - src.y() * sy);
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(t.dx()) ||
        !std::isfinite(t.dy()))
        return std::nullopt;
    return t;
}

// The transform that puts the source rectangle src onto the logical
// rectangle dest in picture pixels. A bitmap covers whole pixels: unless the
// mapping turns or shears it, dest's corners are rounded to whole pixels, so
// that a bitmap whose destination comes to its own size is copied pixel for
// pixel, and bitmaps that meet leave neither a gap nor an overlap.
std::optional<QTransform> SourceToPicture(QRectF dest, QRectF src,
                                          const QTransform& logicalToPicture) {
    const std::optional<QTransform> place = SourceToLogical(dest, src);
    if (!place) return std::nullopt;
    if (logicalToPicture.isRotating()) return *place * logicalToPicture;
    const auto whole = [](QPointF p) {
        return QPointF(std::floor(p.x() + 0.5), std::floor(p.y() + 0.5));
    };
    const QPointF a = whole(logicalToPicture.map(dest.topLeft()));
    const QPointF b = whole(logicalToPicture.map(dest.bottomRight()));
    if (a.x() == b.x() || a.y() == b.y()) return *place * logicalToPicture;
    return SourceToLogical(QRectF(a, b), src);
}

QImage Opaque(const DecodedDib& src) {
    if (src.hasAlpha) return src.image;
    QImage image = src.image;
    return image.reinterpretAsFormat(QImage::Format_RGB32) ? image : src.image;
}

}  // namespace

void Canvas::Blit(QRectF dest, const DecodedDib* src, QRectF srcRect, uint32_t rop,
                  const QImage* mask) {
    if (inPath_) return;
    const unsigned index = (rop >> 16) & 0xFF;
    ApplyClip();
    painter_.resetTransform();
    QPainterPath area;
    area.addRect(dest.normalized());
    const QPainterPath picture = ToPicture(area);

    if (!UsesSource(index) || !src) {
        painter_.setRenderHint(QPainter::Antialiasing, false);
        switch (index) {
            case 0x00:  // BLACKNESS
                painter_.fillPath(picture, Qt::black);
                break;
            case 0xFF:  // WHITENESS
                painter_.fillPath(picture, Qt::white);
                break;
            case 0x55:  // DSTINVERT
                painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
                painter_.fillPath(picture, Qt::black);
                break;
            case 0xAA:  // the destination as it is
                break;
            case 0x5A:  // PATINVERT
                painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                FillWith(picture, dc_.brush);
                break;
            default:  // PATCOPY and the other pattern operations
                if (UsesPattern(index)) FillWith(picture, dc_.brush);
                break;
        }
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.setRenderHint(QPainter::Antialiasing, true);
        return;
    }

    const std::optional<QTransform> full = SourceToPicture(dest, srcRect, Transform());
    if (!full) return;
    QImage image = Opaque(*src);
    if (mask && mask->size() == image.size()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const auto* m = reinterpret_cast<const QRgb*>(mask->constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((m[x] & 0xFFFFFF) == 0) line[x] = 0;
        }
    }
    const QRectF part = srcRect.normalized().intersected(QRectF(image.rect()));
    if (part.isEmpty()) return;
    if (!std::isfinite(full->m11()) || !std::isfinite(full->dx())) return;
    painter_.setTransform(*full);
    painter_.setCompositionMode(SourceRopMode(index));
    // Enlarged, every bitmap pixel stays a block of its own colour, as the
    // default stretch mode draws it; shrunk, pixels are averaged.
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(full->determinant()) < 1);
    painter_.setRenderHint(QPainter::Antialiasing, full->isRotating());
    painter_.drawImage(part, image, part);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.resetTransform();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Canvas::AlphaBlend(QRectF dest, const DecodedDib& src, QRectF srcRect, int constantAlpha,
                        bool perPixel) {
    if (inPath_) return;
    const std::optional<QTransform> full = SourceToPicture(dest, srcRect, Transform());
    if (!full) return;
    QImage image;
    if (perPixel) {
        // The bitmap's colours are already multiplied by its alpha.
        image = src.image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int a = src.hasAlpha ? qAlpha(line[x]) : 255;
                line[x] = qRgba(std::min(qRed(line[x]), a), std::min(qGreen(line[x]), a),
                                std::min(qBlue(line[x]), a), a);
            }
        }
        image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        image = Opaque(src);
    }
    const QRectF part = srcRect.normalized().intersected(QRectF(image.rect()));
    if (part.isEmpty()) return;
    ApplyClip();
    painter_.setTransform(*full);
    painter_.setOpacity(std::clamp(constantAlpha, 0, 255) / 255.0);
    painter_.setRenderHint(QPainter::Antialiasing, full->isRotating());
    painter_.drawImage(part, image, part);
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setOpacity(1);
    painter_.resetTransform();
}

void Canvas::TransparentBlit(QRectF dest, const DecodedDib& src, QRectF srcRect, QRgb transparent) {
    DecodedDib keyed = src;
    keyed.image = src.image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.image.scanLine(y));
        for (int x = 0; x < keyed.image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
    }
    keyed.hasAlpha = true;
    Blit(dest, &keyed, srcRect, 0x00CC0020);
}

void Canvas::GradientRect(QRectF r, QColor from, QColor to, bool vertical) {
    if (inPath_) return;
    r = r.normalized();
    QPainterPath area;
    area.addRect(r);
    const QPainterPath picture = ToPicture(area);
    const QPointF a = ClampPoint(Transform().map(r.topLeft()));
    const QPointF b = ClampPoint(Transform().map(vertical ? r.bottomLeft() : r.topRight()));
    QLinearGradient gradient(a, b);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    ApplyClip();
    painter_.resetTransform();
    painter_.fillPath(picture, gradient);
}

void Canvas::GradientTriangle(const QPolygonF& points, const QColor colors[3]) {
    if (inPath_ || points.size() != 3) return;
    // Drawn in the mean of its corners' colours.
    const QColor mean((colors[0].red() + colors[1].red() + colors[2].red()) / 3,
                      (colors[0].green() + colors[1].green() + colors[2].green()) / 3,
                      (colors[0].blue() + colors[1].blue() + colors[2].blue()) / 3);
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    ApplyClip();
    painter_.resetTransform();
    painter_.fillPath(ToPicture(path), mean);
}

}  // namespace kolvara::metafile
