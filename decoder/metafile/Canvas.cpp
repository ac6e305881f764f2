// Canvas: lines, shapes and paths, clipping and regions, and how they are
// drawn with the context's pen, brush and raster operation.
#include "decoder/metafile/Canvas.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "decoder/metafile/Mapping.h"
#include "decoder/metafile/PenBrush.h"

namespace kolvara::metafile {
namespace {

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// The angle of p on the ellipse in box, in degrees as QPainterPath::arcTo
// takes them (counterclockwise from three o'clock).
double ArcAngle(const QRectF& box, QPointF p) {
    // Dividing by the radii turns the ellipse into a circle, so p need not lie on it: only its
    // direction from the centre counts. y is negated because it grows downwards here. In a box of
    // 200 by 100 at the origin, p (100, 0) gives atan2(1, 0), which is 90 degrees. Both radii must
    // be above zero; Arc turns empty boxes away first.
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / M_PI;
}

}  // namespace

// --- Lines and shapes --------------------------------------------------------

void Canvas::DrawOrRecord(const QPainterPath& logical, bool fill, bool stroke) {
    const QPainterPath picture = ToPicture(logical);
    // Between BeginPath and EndPath shapes are collected, not drawn. The figure counts as ended
    // afterwards, so a following PolylineTo starts a new one at the current position instead of
    // running on from this shape.
    if (inPath_) {
        path_.addPath(picture);
        figureOpen_ = false;
        return;
    }
    DrawShape(picture, fill, stroke);
}

void Canvas::MoveTo(QPointF p) {
    if (!Finite(p)) return;
    dc_.position = p;
    // The move itself is not recorded; PolylineTo adds a moveTo to the path when it finds no open
    // figure.
    if (inPath_) figureOpen_ = false;
}

void Canvas::LineTo(QPointF p) {
    if (!Finite(p)) return;
    PolylineTo(QPolygonF() << p);
}

void Canvas::Polyline(const QPolygonF& points) {
    if (points.size() < 2) return;
    QPainterPath path;
    path.addPolygon(points);
    if (inPath_) {
        path_.addPath(ToPicture(path));
        figureOpen_ = true;
        return;
    }
    DrawShape(ToPicture(path), false, true);
}

void Canvas::PolylineTo(const QPolygonF& points) {
    if (points.isEmpty()) return;
    if (inPath_) {
        const QPolygonF picture = ToPicture(points);
        // ToPicture has mapped the points, but the current position is kept in logical units and
        // has to be mapped and clamped here.
        if (!figureOpen_) path_.moveTo(ClampPoint(Transform().map(dc_.position)));
        for (const QPointF& p : picture) path_.lineTo(p);
        figureOpen_ = true;
    } else {
        QPolygonF line;
        line.reserve(points.size() + 1);
        line << dc_.position << points;
        QPainterPath path;
        path.addPolygon(line);
        DrawShape(ToPicture(path), false, true);
    }
    // Stays in logical units and is mapped when it is used. Polyline, in contrast, leaves the
    // current position alone.
    dc_.position = points.back();
}

void Canvas::PolyBezier(const QPolygonF& points) {
    if (points.size() < 4) return;
    QPainterPath path(points[0]);
    // One start point, then three points a curve: 7 points make two curves, and an eighth would be
    // ignored.
    for (qsizetype i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (inPath_) {
        path_.addPath(ToPicture(path));
        figureOpen_ = true;
        return;
    }
    DrawShape(ToPicture(path), false, true);
}

void Canvas::PolyBezierTo(const QPolygonF& points) {
    if (points.size() < 3) return;
    QPainterPath path(dc_.position);
    for (qsizetype i = 0; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    // The end of the last whole curve, passing over leftover points: with 8 points, 8 - 1 - 2 = 5,
    // the sixth point, where the second curve ends.
    dc_.position = points[points.size() - 1 - points.size() % 3];
    if (inPath_) {
        const QPainterPath picture = ToPicture(path);
        if (!figureOpen_) {
            path_.addPath(picture);
        } else {
            // Continues the open figure, where addPath would begin a separate one.
            path_.connectPath(picture);
        }
        figureOpen_ = true;
        return;
    }
    DrawShape(ToPicture(path), false, true);
}

void Canvas::PolyDraw(const QPolygonF& points, const std::vector<uint8_t>& types) {
    constexpr uint8_t kClose = 1, kLineTo = 2, kBezierTo = 4, kMoveTo = 6;
    QPainterPath path(dc_.position);
    for (qsizetype i = 0; i < points.size() && static_cast<size_t>(i) < types.size(); ++i) {
        // The close flag is combined with the kind of point, so it is masked off here and tested
        // by itself below: 3 is a line that then closes its figure.
        const uint8_t type = types[i] & ~kClose;
        if (type == kMoveTo) {
            path.moveTo(points[i]);
        } else if (type == kLineTo) {
            path.lineTo(points[i]);
        } else if (type == kBezierTo && i + 2 < points.size()) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            // A curve takes three points. Moving on to its third makes the close flag and the
            // current position below come from the curve's end; the types 4, 4, 5 draw one curve
            // and close the figure.
            i += 2;
        }
        // The index is checked again because a curve moves it on by two, and there may be fewer
        // types than points.
        if (static_cast<size_t>(i) < types.size() && (types[i] & kClose)) path.closeSubpath();
        dc_.position = points[i];
    }
    if (inPath_) {
        path_.addPath(ToPicture(path));
        figureOpen_ = true;
        return;
    }
    DrawShape(ToPicture(path), false, true);
}

void Canvas::Polygon(const QPolygonF& points) {
    if (points.size() < 2) return;
    QPainterPath path;
    path.addPolygon(points);
    // addPolygon leaves the outline open unless its ends meet; this adds the last edge, so that
    // the stroke goes all the way round.
    path.closeSubpath();
    DrawOrRecord(path, true, true);
}

void Canvas::PolyPolygon(const std::vector<QPolygonF>& polygons) {
    // The polygons share one path so that the fill rule sees them together: with odd-even filling,
    // one inside another leaves a hole.
    QPainterPath path;
    for (const QPolygonF& p : polygons) {
        if (p.size() < 2) continue;
        path.addPolygon(p);
        path.closeSubpath();
    }
    DrawOrRecord(path, true, true);
}

void Canvas::PolyPolyline(const std::vector<QPolygonF>& lines) {
    QPainterPath path;
    for (const QPolygonF& p : lines)
        if (p.size() >= 2) path.addPolygon(p);
    if (inPath_) {
        path_.addPath(ToPicture(path));
        return;
    }
    DrawShape(ToPicture(path), false, true);
}

void Canvas::Rectangle(QRectF r) {
    QPainterPath path;
    path.addRect(r.normalized());
    DrawOrRecord(path, true, true);
}

void Canvas::RoundRect(QRectF r, QSizeF corner) {
    QPainterPath path;
    r = r.normalized();
    // corner holds the whole width and height of the corner ellipse, hence the halves, and a
    // radius never exceeds half the side. A corner 40 wide on a rectangle 30 wide gives min(20,
    // 15) = 15.
    const double rx = std::min(std::abs(corner.width()) / 2, r.width() / 2);
    const double ry = std::min(std::abs(corner.height()) / 2, r.height() / 2);
    path.addRoundedRect(r, rx, ry);
    DrawOrRecord(path, true, true);
}

void Canvas::Ellipse(QRectF r) {
    QPainterPath path;
    path.addEllipse(r.normalized());
    DrawOrRecord(path, true, true);
}

void Canvas::Arc(QRectF box, QPointF start, QPointF end, ArcKind kind) {
    box = box.normalized();
    if (box.width() <= 0 || box.height() <= 0 || !Finite(start) || !Finite(end)) return;
    const double a0 = ArcAngle(box, start);
    const double a1 = ArcAngle(box, end);
    // Both angles come from atan2, so one turn is enough to give the sweep the sign of the arc's
    // direction. From 90 to 0 degrees the difference is -90: clockwise it stays, counterclockwise
    // it becomes 270. Equal angles give a full turn either way, not an empty arc.
    double sweep = a1 - a0;
    if (!dc_.arcClockwise) {
        if (sweep <= 0) sweep += 360;
    } else if (sweep >= 0) {
        sweep -= 360;
    }
    QPainterPath path;
    if (kind == ArcKind::kPie) {
        path.moveTo(box.center());
        path.arcTo(box, a0, sweep);
        path.closeSubpath();
    } else {
        if (kind == ArcKind::kArcTo) {
            path.moveTo(dc_.position);
            // A scratch path finds where the arc starts. arcMoveTo on the path itself would begin
            // a new subpath there and lose the line from the current position.
            QPainterPath arc;
            arc.arcMoveTo(box, a0);
            path.lineTo(arc.currentPosition());
        } else {
            path.arcMoveTo(box, a0);
        }
        path.arcTo(box, a0, sweep);
        if (kind == ArcKind::kChord) path.closeSubpath();
    }
    // Of the four kinds only this one moves the current position.
    if (kind == ArcKind::kArcTo) dc_.position = path.currentPosition();
    const bool closed = kind == ArcKind::kChord || kind == ArcKind::kPie;
    if (inPath_) {
        const QPainterPath picture = ToPicture(path);
        if (kind == ArcKind::kArcTo && figureOpen_) {
            path_.connectPath(picture);
        } else {
            path_.addPath(picture);
        }
        // A chord or pie has closed its figure, so a later PolylineTo must start a new one; an
        // open arc can be continued.
        figureOpen_ = !closed;
        return;
    }
    DrawShape(ToPicture(path), closed, true);
}

void Canvas::AngleArc(QPointF center, double radius, double startDegrees, double sweepDegrees) {
    if (!Finite(center) || !std::isfinite(radius) || !std::isfinite(startDegrees) ||
        !std::isfinite(sweepDegrees))
        return;
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(dc_.position);
    QPainterPath start;
    start.arcMoveTo(box, startDegrees);
    // The line from the current position to the arc's start is part of the figure, and the
    // position then moves to the arc's end.
    path.lineTo(start.currentPosition());
    path.arcTo(box, startDegrees, std::clamp(sweepDegrees, -3600.0, 3600.0));
    dc_.position = path.currentPosition();
    if (inPath_) {
        path_.connectPath(ToPicture(path));
        figureOpen_ = true;
        return;
    }
    DrawShape(ToPicture(path), false, true);
}

void Canvas::SetPixel(QPointF p, QColor color) {
    // A pixel has no outline to add to a path, so inside a path bracket it is dropped.
    if (!Finite(p) || inPath_) return;
    ApplyClip();
    const QPointF q = ClampPoint(Transform().map(p));
    // A pixel covers a square of pixelScale picture pixels a side, from 1 to 64: a scale of 0.3
    // still paints a full pixel, and a scale that is not finite counts as 1.
    const double side =
        std::isfinite(mapping_.pixelScale) ? std::clamp(mapping_.pixelScale, 1.0, 64.0) : 1.0;
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.fillRect(QRectF(q, QSizeF(side, side)), color);
}

// --- Paths -------------------------------------------------------------------

void Canvas::BeginPath() {
    // Starts afresh: a path recorded earlier and not yet used is lost.
    inPath_ = true;
    figureOpen_ = false;
    path_ = QPainterPath();
}

// Keeps the recorded path for the fill, stroke, widen or clip call that follows; AbortPath throws
// it away.
void Canvas::EndPath() { inPath_ = false; }

void Canvas::AbortPath() {
    inPath_ = false;
    path_ = QPainterPath();
}

void Canvas::CloseFigure() {
    if (!inPath_) return;
    path_.closeSubpath();
    figureOpen_ = false;
}

void Canvas::FillPath() {
    // The path can be used only once its bracket has ended. Drawing uses it up, so a second call
    // finds it empty and DrawShape returns at once.
    if (inPath_) return;
    DrawShape(path_, true, false);
    path_ = QPainterPath();
}

void Canvas::StrokePath() {
    if (inPath_) return;
    DrawShape(path_, false, true);
    path_ = QPainterPath();
}

void Canvas::StrokeAndFillPath() {
    if (inPath_) return;
    DrawShape(path_, true, true);
    path_ = QPainterPath();
}

void Canvas::WidenPath() {
    if (inPath_) return;
    QPainterPathStroker stroker(PicturePen(dc_.pen));
    // The path becomes the outline of its own stroke, and stays for a later fill or clip. It is
    // already in picture coordinates, so the pen must be the scaled one.
    path_ = stroker.createStroke(path_);
}

void Canvas::SelectClipPath(int mode) {
    if (inPath_) return;
    QPainterPath region = path_;
    // The fill rule is the context's at the time of the call, not the one in force while the path
    // was recorded.
    region.setFillRule(dc_.windingFill ? Qt::WindingFill : Qt::OddEvenFill);
    path_ = QPainterPath();
    SetClip(CombineClip(dc_.clip, region, mode, WholePicture()));
}

// --- Clipping and regions ------------------------------------------------------

QPainterPath Canvas::WholePicture() const {
    QPainterPath whole;
    whole.addRect(QRectF(0, 0, image_->width(), image_->height()));
    return whole;
}

void Canvas::SetClip(std::optional<QPainterPath> clip) {
    dc_.clip = std::move(clip);
    // The painter gets the new clip only at the next ApplyClip, so several changes in a row cost
    // one update. A clip stored without setting this flag would not reach the painter.
    clipDirty_ = true;
}

void Canvas::IntersectClipRect(QRectF logical) {
    QPainterPath rect;
    rect.addRect(logical.normalized());
    SetClip(CombineClip(dc_.clip, ToPicture(rect), kRgnAnd, WholePicture()));
}

void Canvas::ExcludeClipRect(QRectF logical) {
    QPainterPath rect;
    rect.addRect(logical.normalized());
    SetClip(CombineClip(dc_.clip, ToPicture(rect), kRgnDiff, WholePicture()));
}

void Canvas::SelectClipRegion(const QPainterPath* device, int mode) {
    if (!device) {  // the null region: no clipping
        if (mode == kRgnCopy) SetClip(std::nullopt);
        // In any other mode a null region leaves the clip as it was.
        return;
    }
    SetClip(CombineClip(dc_.clip, ClampPath(mapping_.deviceToPicture.map(*device)), mode,
                        WholePicture()));
}

void Canvas::OffsetClip(QPointF logical) {
    if (!dc_.clip || !Finite(logical)) return;
    // The difference of two mapped points leaves out the mapping's own shift: with x mapped to 2x
    // + 100, an offset of 5 gives 110 - 100 = 10.
    const QPointF d = Transform().map(logical) - Transform().map(QPointF(0, 0));
    if (!Finite(d)) return;
    SetClip(ClampPath(dc_.clip->translated(d)));
}

void Canvas::ApplyClip() {
    if (!clipDirty_) return;
    clipDirty_ = false;
    // The clip is in picture coordinates, and QPainter would put it through whatever transform is
    // set.
    painter_.resetTransform();
    if (!dc_.clip) {
        painter_.setClipping(false);
        return;
    }
    if (const std::optional<QRectF> rect = PathAsRect(*dc_.clip)) {
        painter_.setClipRect(*rect);
    } else {
        painter_.setClipPath(*dc_.clip);
    }
}

void Canvas::FillRegion(const QPainterPath& device, const Brush& brush) {
    ApplyClip();
    // Regions are painted without the raster operation's composition mode, though FillWith still
    // makes the brush black for operation 1 and white for 16.
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    FillWith(ClampPath(mapping_.deviceToPicture.map(device)), brush);
}

void Canvas::PaintRegion(const QPainterPath& device) { FillRegion(device, dc_.brush); }

void Canvas::FrameRegion(const QPainterPath& device, const Brush& brush, QSizeF logicalStroke) {
    const QPainterPath region = ClampPath(mapping_.deviceToPicture.map(device));
    const double scale = LinearScale();
    // The thicker of the two sides serves all round, scaled to picture pixels and at least one
    // pixel wide.
    const double width = std::clamp(
        std::max(std::abs(logicalStroke.width()), std::abs(logicalStroke.height())) * scale, 1.0,
        MaxPenWidth(*image_));
    // A border inside the region: its outline widened both ways, less the
    // half that lies outside.
    QPainterPathStroker stroker;
    // For a border of 3 the stroke is 6 wide, 3 on either side of the outline; the intersection
    // below keeps the inner 3.
    stroker.setWidth(2 * width);
    ApplyClip();
    painter_.resetTransform();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    FillWith(stroker.createStroke(region).intersected(region), brush);
}

void Canvas::InvertRegion(const QPainterPath& device) {
    ApplyClip();
    // This mode inverts what is already there and ignores the source, so the black passed below
    // never shows.
    painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter_.fillPath(ClampPath(mapping_.deviceToPicture.map(device)), Qt::black);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// --- Drawing -----------------------------------------------------------------

void Canvas::ApplyRop2() {
    painter_.setCompositionMode(Rop2Mode(dc_.rop2));
    // Only these four operations draw smoothed edges. DrawShape turns smoothing on again when it
    // is done.
    painter_.setRenderHint(QPainter::Antialiasing,
                           dc_.rop2 == 13 || dc_.rop2 == 1 || dc_.rop2 == 16 || dc_.rop2 == 4);
}

void Canvas::DrawShape(const QPainterPath& picturePath, bool fill, bool stroke) {
    if (dc_.rop2 == 11 || picturePath.isEmpty()) return;  // R2_NOP
    ApplyClip();
    // The path has been mapped already; a transform left on the painter would map it a second
    // time.
    painter_.resetTransform();
    ApplyRop2();
    // The fill goes first, so that the outline lies on top of it.
    if (fill && dc_.brush.style != kBsNull) {
        // A copy, because the fill rule belongs to the path object and the caller's path is const.
        QPainterPath filled = picturePath;
        filled.setFillRule(dc_.windingFill ? Qt::WindingFill : Qt::OddEvenFill);
        FillWith(filled, dc_.brush);
    }
    if (stroke && (dc_.pen.style & kPsStyleMask) != kPsNull) {
        QPen pen = PicturePen(dc_.pen);
        // Operation 1 draws black and 16 draws white whatever the pen's own colour; FillWith does
        // the same for brushes.
        if (dc_.rop2 == 1) pen.setColor(Qt::black);
        if (dc_.rop2 == 16) pen.setColor(Qt::white);
        // A pen's line runs through the centres of the pixels its points
        // name, half a pixel right of and below the corners where QPainter
        // puts whole coordinates. A pen a pixel wide lights whole pixels, as
        // a display draws it: unsmoothed, from pixel to pixel, the last left
        // out (QPainter's unsmoothed one-pixel lines light the pixels right
        // of and below their points already).
        if (pen.widthF() <= 1.5) {
            // Width 0 is QPainter's cosmetic pen, always one pixel wide. A scaled width of 1.5
            // still comes here, 1.6 is drawn as a smoothed line.
            pen.setWidthF(0);
            pen.setCapStyle(Qt::FlatCap);
            painter_.setRenderHint(QPainter::Antialiasing, false);
            painter_.strokePath(picturePath, pen);
        } else {
            painter_.strokePath(picturePath.translated(0.5, 0.5), pen);
        }
    }
    // Puts back what ApplyRop2 and the thin pen changed, since region fills do not set the
    // smoothing themselves.
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setRenderHint(QPainter::Antialiasing, true);
}

void Canvas::FillWith(const QPainterPath& picturePath, const Brush& brush) {
    std::optional<QBrush> b = PictureBrush(brush);
    // Without a brush for the picture nothing is painted, and that is not reported.
    if (!b) return;
    // Replaces the whole brush, not just its colour, so a pattern becomes a solid fill too.
    if (dc_.rop2 == 1) *b = QBrush(Qt::black);
    if (dc_.rop2 == 16) *b = QBrush(Qt::white);
    painter_.fillPath(picturePath, *b);
}

QPen Canvas::PicturePen(const Pen& pen) {
    return MakePicturePen(pen, LinearScale(), dc_.miterLimit, MaxPenWidth(*image_));
}

std::optional<QBrush> Canvas::PictureBrush(const Brush& brush) {
    return MakePictureBrush(brush, dc_, mapping_);
}

}  // namespace kolvara::metafile
