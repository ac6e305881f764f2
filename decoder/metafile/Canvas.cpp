#include "decoder/metafile/Canvas.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "decoder/metafile/Mapping.h"
#include "decoder/metafile/PenBrush.h"

namespace kolvara::metafile {
namespace {

// Saved states beyond this are counted but not kept: a file can save for ever.
constexpr size_t kMaxSavedStates = 4096;

bool Finite(const QTransform& t) {
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// The angle of p on the ellipse in box, in degrees as QPainterPath::arcTo
// takes them (counterclockwise from three o'clock).
double ArcAngle(const QRectF& box, QPointF p) {
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / M_PI;
}

}  // namespace

Canvas::Canvas(QImage* image, const PictureMapping& mapping, int initialMapMode)
    : image_(image), painter_(image), mapping_(mapping), budget_(uint64_t{1} << 28) {
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    dc_.mapMode = initialMapMode;
    dc_.pen = Pen{};
    dc_.brush = Brush{kBsSolid, Qt::white, 0, {}, false};
}

Canvas::~Canvas() { painter_.end(); }

// --- Objects ---------------------------------------------------------------

void Canvas::SetObjectTableSize(size_t size) { objects_.assign(size, std::monostate{}); }

std::optional<uint32_t> Canvas::FirstFreeSlot() const {
    for (size_t i = 0; i < objects_.size(); ++i)
        if (std::holds_alternative<std::monostate>(objects_[i])) return static_cast<uint32_t>(i);
    return std::nullopt;
}

void Canvas::PutObject(uint32_t index, Object object) {
    if (index < objects_.size()) objects_[index] = std::move(object);
}

const Object* Canvas::ObjectAt(uint32_t index) const {
    return index < objects_.size() ? &objects_[index] : nullptr;
}

void Canvas::SelectObject(uint32_t index) {
    const Object* object = ObjectAt(index);
    if (!object) return;
    if (const Pen* pen = std::get_if<Pen>(object)) {
        dc_.pen = *pen;
    } else if (const Brush* brush = std::get_if<Brush>(object)) {
        dc_.brush = *brush;
    } else if (const Font* font = std::get_if<Font>(object)) {
        dc_.font = *font;
    } else if (const Palette* palette = std::get_if<Palette>(object)) {
        dc_.palette = *palette;
    } else if (const Region* region = std::get_if<Region>(object)) {
        SelectClipRegion(&region->path, kRgnCopy);
    }
}

void Canvas::SelectStockObject(uint32_t stock) {
    const auto solid = [](QColor c) { return Brush{kBsSolid, c, 0, {}, false}; };
    switch (stock) {
        case 0: dc_.brush = solid(Qt::white); break;
        case 1: dc_.brush = solid(QColor(0xC0, 0xC0, 0xC0)); break;
        case 2: dc_.brush = solid(QColor(0x80, 0x80, 0x80)); break;
        case 3: dc_.brush = solid(QColor(0x40, 0x40, 0x40)); break;
        case 4: dc_.brush = solid(Qt::black); break;
        case 5: dc_.brush = Brush{kBsNull, Qt::white, 0, {}, false}; break;
        case 6: dc_.pen = Pen{kPsSolid, 0, Qt::white, {}, false}; break;
        case 7: dc_.pen = Pen{kPsSolid, 0, Qt::black, {}, false}; break;
        case 8: dc_.pen = Pen{kPsNull, 0, Qt::black, {}, false}; break;
        case 10: case 11: case 12: case 13: case 14: case 16: case 17:
            dc_.font = Font{};
            break;
        case 18: dc_.brush = solid(Qt::white); break;  // DC_BRUSH
        case 19: dc_.pen = Pen{kPsSolid, 0, Qt::black, {}, false}; break;  // DC_PEN
        default: break;
    }
}

void Canvas::DeleteObject(uint32_t index) {
    // What is selected stays in the context, as a copy.
    if (index < objects_.size()) objects_[index] = std::monostate{};
}

// --- State and mapping -----------------------------------------------------

void Canvas::Save() {
    if (saved_.size() < kMaxSavedStates) {
        saved_.push_back({dc_});
    } else {
        ++unsavedDepth_;
    }
}

void Canvas::Restore(int which) {
    const size_t depth = saved_.size() + unsavedDepth_;
    size_t pops = 0;
    if (which < 0) {
        pops = static_cast<size_t>(-static_cast<int64_t>(which));
    } else if (which > 0) {
        if (static_cast<size_t>(which) > depth) return;
        pops = depth - static_cast<size_t>(which) + 1;  // back to the nth saved state
    }
    if (pops == 0 || pops > depth) return;
    const size_t unsaved = std::min(pops, unsavedDepth_);
    unsavedDepth_ -= unsaved;
    pops -= unsaved;
    if (pops == 0) return;  // the states popped were never kept; nothing changes
    dc_ = std::move(saved_[saved_.size() - pops].dc);
    saved_.resize(saved_.size() - pops);
    transformDirty_ = clipDirty_ = true;
}

void Canvas::SetMapMode(int mode) {
    if (mode < kMmText || mode > kMmAnisotropic || mode == dc_.mapMode) return;
    const bool scalable = mode == kMmIsotropic || mode == kMmAnisotropic;
    const bool wasScalable = dc_.mapMode == kMmIsotropic || dc_.mapMode == kMmAnisotropic;
    if (scalable && !wasScalable) {
        // The extents of the mode left behind carry over.
        const QTransform page = PageTransform(dc_, mapping_.devicePixelsPerMm);
        dc_.windowExt = QSizeF(1, 1);
        dc_.viewportExt = QSizeF(page.m11(), page.m22());
    }
    dc_.mapMode = mode;
    transformDirty_ = true;
}

void Canvas::SetWindowOrg(QPointF p) {
    if (!Finite(p)) return;
    dc_.windowOrg = p;
    transformDirty_ = true;
}

void Canvas::SetViewportOrg(QPointF p) {
    if (!Finite(p)) return;
    dc_.viewportOrg = p;
    transformDirty_ = true;
}

void Canvas::SetWindowExt(QSizeF s) {
    if (dc_.mapMode != kMmIsotropic && dc_.mapMode != kMmAnisotropic) return;
    if (!std::isfinite(s.width()) || !std::isfinite(s.height()) || s.width() == 0 || s.height() == 0)
        return;
    dc_.windowExt = s;
    transformDirty_ = true;
}

void Canvas::SetViewportExt(QSizeF s) {
    if (dc_.mapMode != kMmIsotropic && dc_.mapMode != kMmAnisotropic) return;
    if (!std::isfinite(s.width()) || !std::isfinite(s.height()) || s.width() == 0 || s.height() == 0)
        return;
    dc_.viewportExt = s;
    transformDirty_ = true;
}

void Canvas::SetWorldTransform(const QTransform& t) {
    // A transform that cannot be inverted is refused, as GDI refuses it.
    if (!Finite(t) || !t.isInvertible() || !std::isfinite(t.determinant())) return;
    dc_.world = t;
    transformDirty_ = true;
}

void Canvas::ModifyWorldTransform(const QTransform& t, uint32_t mode) {
    switch (mode) {
        case 1: SetWorldTransform(QTransform()); break;   // MWT_IDENTITY
        case 2: SetWorldTransform(t * dc_.world); break;  // MWT_LEFTMULTIPLY
        case 3: SetWorldTransform(dc_.world * t); break;  // MWT_RIGHTMULTIPLY
        case 4: SetWorldTransform(t); break;              // MWT_SET
        default: break;
    }
}

const QTransform& Canvas::Transform() {
    if (transformDirty_) {
        const QTransform t = dc_.world * PageTransform(dc_, mapping_.devicePixelsPerMm) *
                             mapping_.deviceToPicture;
        // A transform that overflows keeps the last usable one.
        if (Finite(t)) transform_ = t;
        transformDirty_ = false;
    }
    return transform_;
}

QTransform Canvas::LogicalToDevice() const {
    return dc_.world * PageTransform(dc_, mapping_.devicePixelsPerMm);
}

double Canvas::LinearScale() {
    const double s = std::sqrt(std::abs(Transform().determinant()));
    return std::isfinite(s) ? s : 0;
}

QPainterPath Canvas::ToPicture(const QPainterPath& logical) {
    return ClampPath(Transform().map(logical));
}

QPolygonF Canvas::ToPicture(const QPolygonF& logical) {
    QPolygonF p = Transform().map(logical);
    for (QPointF& q : p) q = ClampPoint(q);
    return p;
}

// --- Lines and shapes --------------------------------------------------------

void Canvas::DrawOrRecord(const QPainterPath& logical, bool fill, bool stroke) {
    const QPainterPath picture = ToPicture(logical);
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
    dc_.position = points.back();
}

void Canvas::PolyBezier(const QPolygonF& points) {
    if (points.size() < 4) return;
    QPainterPath path(points[0]);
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
    dc_.position = points[points.size() - 1 - points.size() % 3];
    if (inPath_) {
        const QPainterPath picture = ToPicture(path);
        if (!figureOpen_) {
            path_.addPath(picture);
        } else {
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
        const uint8_t type = types[i] & ~kClose;
        if (type == kMoveTo) {
            path.moveTo(points[i]);
        } else if (type == kLineTo) {
            path.lineTo(points[i]);
        } else if (type == kBezierTo && i + 2 < points.size()) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        }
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
    path.closeSubpath();
    DrawOrRecord(path, true, true);
}

void Canvas::PolyPolygon(const std::vector<QPolygonF>& polygons) {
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
            QPainterPath arc;
            arc.arcMoveTo(box, a0);
            path.lineTo(arc.currentPosition());
        } else {
            path.arcMoveTo(box, a0);
        }
        path.arcTo(box, a0, sweep);
        if (kind == ArcKind::kChord) path.closeSubpath();
    }
    if (kind == ArcKind::kArcTo) dc_.position = path.currentPosition();
    const bool closed = kind == ArcKind::kChord || kind == ArcKind::kPie;
    if (inPath_) {
        const QPainterPath picture = ToPicture(path);
        if (kind == ArcKind::kArcTo && figureOpen_) {
            path_.connectPath(picture);
        } else {
            path_.addPath(picture);
        }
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
    if (!Finite(p) || inPath_) return;
    ApplyClip();
    const QPointF q = ClampPoint(Transform().map(p));
    const double side = std::max(1.0, mapping_.pixelScale);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.fillRect(QRectF(q, QSizeF(side, side)), color);
}

// --- Paths -------------------------------------------------------------------

void Canvas::BeginPath() {
    inPath_ = true;
    figureOpen_ = false;
    path_ = QPainterPath();
}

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
    path_ = stroker.createStroke(path_);
}

void Canvas::SelectClipPath(int mode) {
    if (inPath_) return;
    QPainterPath region = path_;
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
        return;
    }
    SetClip(CombineClip(dc_.clip, ClampPath(mapping_.deviceToPicture.map(*device)), mode,
                        WholePicture()));
}

void Canvas::OffsetClip(QPointF logical) {
    if (!dc_.clip || !Finite(logical)) return;
    const QPointF d = Transform().map(logical) - Transform().map(QPointF(0, 0));
    if (!Finite(d)) return;
    SetClip(ClampPath(dc_.clip->translated(d)));
}

void Canvas::ApplyClip() {
    if (!clipDirty_) return;
    clipDirty_ = false;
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
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    FillWith(ClampPath(mapping_.deviceToPicture.map(device)), brush);
}

void Canvas::PaintRegion(const QPainterPath& device) { FillRegion(device, dc_.brush); }

void Canvas::FrameRegion(const QPainterPath& device, const Brush& brush, QSizeF logicalStroke) {
    const QPainterPath region = ClampPath(mapping_.deviceToPicture.map(device));
    const double scale = LinearScale();
    const double width = std::clamp(
        std::max(std::abs(logicalStroke.width()), std::abs(logicalStroke.height())) * scale, 1.0,
        MaxPenWidth(*image_));
    QPainterPathStroker stroker;
    stroker.setWidth(2 * width);
    FillRegion(QPainterPath(), brush);  // applies the clip
    painter_.save();
    painter_.setClipPath(region, Qt::IntersectClip);
    FillWith(stroker.createStroke(region), brush);
    painter_.restore();
}

void Canvas::InvertRegion(const QPainterPath& device) {
    ApplyClip();
    painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter_.fillPath(ClampPath(mapping_.deviceToPicture.map(device)), Qt::black);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// --- Drawing -----------------------------------------------------------------

void Canvas::ApplyRop2() {
    painter_.setCompositionMode(Rop2Mode(dc_.rop2));
    painter_.setRenderHint(QPainter::Antialiasing, dc_.rop2 == 13 || dc_.rop2 == 1 ||
                                                       dc_.rop2 == 16 || dc_.rop2 == 4);
}

void Canvas::DrawShape(const QPainterPath& picturePath, bool fill, bool stroke) {
    if (dc_.rop2 == 11 || picturePath.isEmpty()) return;  // R2_NOP
    ApplyClip();
    painter_.resetTransform();
    ApplyRop2();
    if (fill && dc_.brush.style != kBsNull) {
        QPainterPath filled = picturePath;
        filled.setFillRule(dc_.windingFill ? Qt::WindingFill : Qt::OddEvenFill);
        FillWith(filled, dc_.brush);
    }
    if (stroke && (dc_.pen.style & kPsStyleMask) != kPsNull) {
        QPen pen = PicturePen(dc_.pen);
        if (dc_.rop2 == 1) pen.setColor(Qt::black);
        if (dc_.rop2 == 16) pen.setColor(Qt::white);
        painter_.strokePath(picturePath, pen);
    }
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setRenderHint(QPainter::Antialiasing, true);
}

void Canvas::FillWith(const QPainterPath& picturePath, const Brush& brush) {
    std::optional<QBrush> b = PictureBrush(brush);
    if (!b) return;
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
