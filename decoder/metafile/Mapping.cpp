/*
 * Turns a device context's window and viewport into the matrix from page to device units, holds
 * points and paths within kCoordinateLimit, and merges clip regions. The functions share no state
 * and hand back new values. Two of them lean on a neighbour: ClampPath moves its elements through
 * ClampPoint, and CombineClip asks PathAsRect whether a cheap box intersection will do.
 */
#include "decoder/metafile/Mapping.h"

#include <algorithm>
#include <cmath>

namespace kolvara::metafile {

// Builds device = (page - windowOrg) * scale + viewportOrg on each axis. At 4 pixels per mm,
// kMmLoMetric gives 0.4 and -0.4, so with zero origins page (100, 100) lands on (40, -40).
QTransform PageTransform(const DeviceContext& dc, QSizeF devicePixelsPerMm) {
    double sx = 1, sy = 1;
    const auto metric = [&](double mmPerUnit) {
        sx = devicePixelsPerMm.width() * mmPerUnit;
        sy = -devicePixelsPerMm.height() * mmPerUnit;  // y grows upwards
    };
    switch (dc.mapMode) {
        case kMmLoMetric: metric(0.1); break;
        case kMmHiMetric: metric(0.01); break;
        case kMmLoEnglish: metric(0.254); break;
        case kMmHiEnglish: metric(0.0254); break;
        case kMmTwips: metric(25.4 / 1440); break;
        case kMmIsotropic:
        case kMmAnisotropic: {
            sx = dc.viewportExt.width() / dc.windowExt.width();
            sy = dc.viewportExt.height() / dc.windowExt.height();
            if (dc.mapMode == kMmIsotropic) {
                // Both axes take the smaller magnitude but keep their own sign, so a flipped axis
                // stays flipped: 2 and -3 become 2 and -2.
                const double m = std::min(std::abs(sx), std::abs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        }
        default: break;  // MM_TEXT: one unit a device pixel
    }
    return QTransform(sx, 0, 0, sy, dc.viewportOrg.x() - dc.windowOrg.x() * sx,
                      dc.viewportOrg.y() - dc.windowOrg.y() * sy);
}

QPointF ClampPoint(QPointF p) {
    const auto clamp = [](double v) {
        // NaN has to be caught first, since std::clamp would pass it through; infinities end up at
        // the limit.
        if (std::isnan(v)) return 0.0;
        return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
    };
    return {clamp(p.x()), clamp(p.y())};
}

QPainterPath ClampPath(const QPainterPath& path) {
    const QRectF box = path.controlPointRect();
    const QRectF limit(-kCoordinateLimit, -kCoordinateLimit, 2 * kCoordinateLimit,
                       2 * kCoordinateLimit);
    if (limit.contains(box) && std::isfinite(box.width()) && std::isfinite(box.height()))
        return path;
    QPainterPath clamped = path;
    for (int i = 0; i < clamped.elementCount(); ++i) {
        const QPainterPath::Element e = clamped.elementAt(i);
        const QPointF p = ClampPoint(QPointF(e.x, e.y));
        clamped.setElementPositionAt(i, p.x(), p.y());
    }
    return clamped;
}

std::optional<QRectF> PathAsRect(const QPainterPath& path) {
    const int n = path.elementCount();
    if (n != 5 && n != 4) return std::nullopt;
    QPointF p[5];
    for (int i = 0; i < n; ++i) p[i] = path.elementAt(i);
    if (n == 5 && p[4] != p[0]) return std::nullopt;
    // Sides are compared exactly, so a rotated or skewed box is turned down; either direction
    // around the corners is accepted.
    const bool horizontalFirst = p[0].y() == p[1].y() && p[1].x() == p[2].x() &&
                                 p[2].y() == p[3].y() && p[3].x() == p[0].x();
    const bool verticalFirst = p[0].x() == p[1].x() && p[1].y() == p[2].y() &&
                               p[2].x() == p[3].x() && p[3].y() == p[0].y();
    if (!horizontalFirst && !verticalFirst) return std::nullopt;
    return QRectF(p[0], p[2]).normalized();
}

std::optional<QPainterPath> CombineClip(const std::optional<QPainterPath>& clip,
                                        const QPainterPath& region, int mode,
                                        const QPainterPath& whole) {
    const QPainterPath current = clip ? *clip : whole;
    const std::optional<QRectF> a = PathAsRect(current);
    const std::optional<QRectF> b = PathAsRect(region);
    switch (mode) {
        case kRgnCopy: return region;
        case kRgnAnd:
            // Boxes that don't overlap give an empty path, which still clips everything away,
            // unlike std::nullopt.
            if (a && b) {
                QPainterPath r;
                r.addRect(a->intersected(*b));
                return r;
            }
            return current.intersected(region);
        case kRgnOr:
            // Without a clip everything is already visible, so adding a region changes nothing.
            if (!clip) return std::nullopt;
            return current.united(region);
        case kRgnXor: return current.subtracted(region).united(region.subtracted(current));
        case kRgnDiff: return current.subtracted(region);
        default: return clip;
    }
}

}  // namespace kolvara::metafile
