// Canvas: the objects, the saved states and the mapping from logical units
// to the picture.
#include <algorithm>
#include <cmath>

#include "decoder/metafile/Canvas.h"
#include "decoder/metafile/Mapping.h"

namespace kolvara::metafile {
namespace {

// Saved states beyond this are counted but not kept: a file can save for ever.
constexpr size_t kMaxSavedStates = 4096;

bool Finite(const QTransform& t) {
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace

// The initial map mode goes straight into the context, so the extent carry-over in SetMapMode does
// not run for it. The painter is opened on the caller's image here and ended in the destructor;
// the canvas never deletes the image, which must outlive it.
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

// Returns the lowest empty slot, so a deleted object's index is the next to be reused: with 0 and
// 2 taken, the result is 1. A full table, or one of size zero, gives nullopt.
std::optional<uint32_t> Canvas::FirstFreeSlot() const {
    for (size_t i = 0; i < objects_.size(); ++i)
        if (std::holds_alternative<std::monostate>(objects_[i])) return static_cast<uint32_t>(i);
    return std::nullopt;
}

// The table does not grow: an object whose index lies past its end is dropped. An occupied slot is
// overwritten, which leaves a selected copy of the old object untouched.
void Canvas::PutObject(uint32_t index, Object object) {
    if (index < objects_.size()) objects_[index] = std::move(object);
}

// An empty slot still gives a non-null pointer, to a monostate; only an index out of range gives
// null. The pointer refers into the table, so it must not be kept across SetObjectTableSize.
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
        // A region is not kept as a selected object like the others; selecting it replaces the
        // clip.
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
        // These font numbers all select the same default Font.
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 16:
        case 17: dc_.font = Font{}; break;
        case 18: dc_.brush = solid(Qt::white); break;                      // DC_BRUSH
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
    // The counter rises only once the stack is full, so the counted saves are always newer than
    // the kept ones. Restore relies on that order.
    if (saved_.size() < kMaxSavedStates) {
        saved_.push_back({dc_});
    } else {
        ++unsavedDepth_;
    }
}

// Both signs are turned into a number of states to pop. With five saved, -2 pops two and 4 pops 5
// - 4 + 1 = 2, so either brings back the fourth.
void Canvas::Restore(int which) {
    const size_t depth = saved_.size() + unsavedDepth_;
    size_t pops = 0;
    if (which < 0) {
        // Widened before negating, because the lowest int has no positive counterpart.
        pops = static_cast<size_t>(-static_cast<int64_t>(which));
    } else if (which > 0) {
        if (static_cast<size_t>(which) > depth) return;
        pops = depth - static_cast<size_t>(which) + 1;  // back to the nth saved state
    }
    // A request for zero or for more states than exist is ignored whole, not cut down to the
    // depth.
    if (pops == 0 || pops > depth) return;
    // The newest saves go first. With 4096 kept and 3 counted, -5 uses up the counter and then
    // pops two kept states, restoring index 4094.
    const size_t unsaved = std::min(pops, unsavedDepth_);
    unsavedDepth_ -= unsaved;
    pops -= unsaved;
    if (pops == 0) return;  // the states popped were never kept; nothing changes
    // Moved out before the resize destroys it. The restored state leaves the stack along with the
    // newer ones.
    dc_ = std::move(saved_[saved_.size() - pops].dc);
    saved_.resize(saved_.size() - pops);
    transformDirty_ = clipDirty_ = true;
}

void Canvas::SetMapMode(int mode) {
    if (mode < kMmText || mode > kMmAnisotropic || mode == dc_.mapMode) return;
    const bool scalable = mode == kMmIsotropic || mode == kMmAnisotropic;
    const bool wasScalable = dc_.mapMode == kMmIsotropic || dc_.mapMode == kMmAnisotropic;
    // Moving between the two scalable modes keeps the extents already set.
    if (scalable && !wasScalable) {
        // The extents of the mode left behind carry over.
        const QTransform page = PageTransform(dc_, mapping_.devicePixelsPerMm);
        // A window of 1 by 1 makes the viewport extent equal to the old scale: 0.5 device units
        // per logical unit becomes 0.5 / 1. The page transform is therefore taken before mapMode
        // changes.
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
    // Extents are accepted only in the scalable modes, so the mode has to be set before them.
    if (dc_.mapMode != kMmIsotropic && dc_.mapMode != kMmAnisotropic) return;
    if (!std::isfinite(s.width()) || !std::isfinite(s.height()) || s.width() == 0 ||
        s.height() == 0)
        return;
    dc_.windowExt = s;
    transformDirty_ = true;
}

void Canvas::SetViewportExt(QSizeF s) {
    if (dc_.mapMode != kMmIsotropic && dc_.mapMode != kMmAnisotropic) return;
    // A zero in either direction rejects the whole size, and the previous extent stays; negative
    // values pass.
    if (!std::isfinite(s.width()) || !std::isfinite(s.height()) || s.width() == 0 ||
        s.height() == 0)
        return;
    dc_.viewportExt = s;
    transformDirty_ = true;
}

void Canvas::SetWorldTransform(const QTransform& t) {
    // A transform that cannot be inverted is refused; the one before stays.
    if (!Finite(t) || !t.isInvertible() || !std::isfinite(t.determinant())) return;
    dc_.world = t;
    transformDirty_ = true;
}

// In a QTransform product the left factor acts first. With a world that doubles and a t that
// shifts by 10, x = 1 becomes 22 in mode 2 and 12 in mode 3. The product passes the same checks as
// a transform set directly.
void Canvas::ModifyWorldTransform(const QTransform& t, uint32_t mode) {
    switch (mode) {
        case 1: SetWorldTransform(QTransform()); break;   // MWT_IDENTITY
        case 2: SetWorldTransform(t * dc_.world); break;  // MWT_LEFTMULTIPLY
        case 3: SetWorldTransform(dc_.world * t); break;  // MWT_RIGHTMULTIPLY
        case 4: SetWorldTransform(t); break;              // MWT_SET
        default: break;
    }
}

// Recomputed only after a change has set the dirty flag, so code that alters the mapping fields of
// the context directly must call StateChanged.
const QTransform& Canvas::Transform() {
    if (transformDirty_) {
        // Applied from left to right: world, then page, then device to picture.
        const QTransform t =
            dc_.world * PageTransform(dc_, mapping_.devicePixelsPerMm) * mapping_.deviceToPicture;
        // A transform that overflows keeps the last usable one.
        if (Finite(t)) transform_ = t;
        // Cleared even when the result was refused, so the product is not tried again until the
        // state changes.
        transformDirty_ = false;
    }
    return transform_;
}

// Worked out afresh on each call and stops at device units, the units of the clip regions.
QTransform Canvas::LogicalToDevice() const {
    return dc_.world * PageTransform(dc_, mapping_.devicePixelsPerMm);
}

double Canvas::LinearScale() {
    // The square root of the area factor gives one scale for both axes: 2 by 8 has determinant 16
    // and yields 4. The absolute value covers mirrored mappings, whose determinant is negative.
    const double s = std::sqrt(std::abs(Transform().determinant()));
    return std::isfinite(s) ? s : 0;
}

QPainterPath Canvas::ToPicture(const QPainterPath& logical) {
    // Clamped after mapping, since the limit concerns picture coordinates, not logical ones.
    return ClampPath(Transform().map(logical));
}

QPolygonF Canvas::ToPicture(const QPolygonF& logical) {
    QPolygonF p = Transform().map(logical);
    for (QPointF& q : p) q = ClampPoint(q);
    return p;
}

}  // namespace kolvara::metafile
