#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <optional>
#include <vector>

#include "decoder/metafile/DeviceContext.h"
#include "decoder/metafile/Dib.h"
#include "decoder/metafile/TextCodec.h"

// Where both metafile formats draw: the device context, its saved copies and
// the object table, and every drawing call in logical units, carried out on
// a QPainter. The EMF and WMF readers translate their records into these
// calls, so both formats share one meaning for each operation.
namespace kolvara::metafile {

enum class ArcKind { kArc, kChord, kPie, kArcTo };

// ExtTextOut options.
enum TextOptions : uint32_t {
    kEtoOpaque = 2,
    kEtoClipped = 4,
    kEtoGlyphIndex = 0x10,
    kEtoPdy = 0x2000
};

class Canvas {
  public:
    Canvas(QImage* image, const PictureMapping& mapping, int initialMapMode);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    DeviceContext& Dc() { return dc_; }
    const DeviceContext& Dc() const { return dc_; }
    PixelBudget& Budget() { return budget_; }

    // Objects.
    void SetObjectTableSize(size_t size);
    size_t ObjectTableSize() const { return objects_.size(); }
    std::optional<uint32_t> FirstFreeSlot() const;
    void PutObject(uint32_t index, Object object);
    const Object* ObjectAt(uint32_t index) const;
    void SelectObject(uint32_t index);
    void SelectStockObject(uint32_t stock);
    void DeleteObject(uint32_t index);

    // State and mapping.
    void Save();
    void Restore(int which);  // negative: relative; positive: the nth saved state
    void SetMapMode(int mode);
    void SetWindowOrg(QPointF p);
    void SetWindowExt(QSizeF s);
    void SetViewportOrg(QPointF p);
    void SetViewportExt(QSizeF s);
    void SetWorldTransform(const QTransform& t);
    void ModifyWorldTransform(const QTransform& t, uint32_t mode);
    void StateChanged() { transformDirty_ = true; }
    // Logical units to picture pixels, and to device units.
    const QTransform& Transform();
    QTransform LogicalToDevice() const;

    // Lines and shapes, in logical units.
    void MoveTo(QPointF p);
    void LineTo(QPointF p);
    void Polyline(const QPolygonF& points);
    void PolylineTo(const QPolygonF& points);
    void PolyBezier(const QPolygonF& points);
    void PolyBezierTo(const QPolygonF& points);
    void PolyDraw(const QPolygonF& points, const std::vector<uint8_t>& types);
    void Polygon(const QPolygonF& points);
    void PolyPolygon(const std::vector<QPolygonF>& polygons);
    void PolyPolyline(const std::vector<QPolygonF>& lines);
    void Rectangle(QRectF r);
    void RoundRect(QRectF r, QSizeF corner);
    void Ellipse(QRectF r);
    void Arc(QRectF box, QPointF start, QPointF end, ArcKind kind);
    void AngleArc(QPointF center, double radius, double startDegrees, double sweepDegrees);
    void SetPixel(QPointF p, QColor color);

    // Paths.
    void BeginPath();
    void EndPath();
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void SelectClipPath(int mode);
    void WidenPath();

    // Clipping. Regions are in device units.
    void IntersectClipRect(QRectF logical);
    void ExcludeClipRect(QRectF logical);
    void SelectClipRegion(const QPainterPath* device, int mode);
    void OffsetClip(QPointF logical);
    void FillRegion(const QPainterPath& device, const Brush& brush);
    void FrameRegion(const QPainterPath& device, const Brush& brush, QSizeF logicalStroke);
    void InvertRegion(const QPainterPath& device);
    void PaintRegion(const QPainterPath& device);

    // Text; advances per character in logical units (empty: the font's own).
    void Text(QPointF reference, const std::vector<TextChar>& text, const std::vector<double>& dx,
              const std::vector<double>& dy, uint32_t options, const std::optional<QRectF>& rect,
              bool glyphIndices = false);

    // Bitmaps: src's part srcRect onto the logical rectangle dest, under a
    // ternary raster operation (SRCCOPY, SRCAND, ...). mask, when given, is
    // a 1-bit bitmap of src's size whose 0 bits leave the picture alone.
    void Blit(QRectF dest, const DecodedDib* src, QRectF srcRect, uint32_t rop,
              const QImage* mask = nullptr);
    void AlphaBlend(QRectF dest, const DecodedDib& src, QRectF srcRect, int constantAlpha,
                    bool perPixel);
    void TransparentBlit(QRectF dest, const DecodedDib& src, QRectF srcRect, QRgb transparent);
    void GradientRect(QRectF r, QColor from, QColor to, bool vertical);
    void GradientTriangle(const QPolygonF& points, const QColor colors[3]);

  private:
    struct SavedState {
        DeviceContext dc;
    };
    QPainterPath ToPicture(const QPainterPath& logical);
    QPolygonF ToPicture(const QPolygonF& logical);
    void DrawShape(const QPainterPath& picturePath, bool fill, bool stroke);
    void DrawOrRecord(const QPainterPath& logical, bool fill, bool stroke);
    void FillWith(const QPainterPath& picturePath, const Brush& brush);
    QPen PicturePen(const Pen& pen);
    std::optional<QBrush> PictureBrush(const Brush& brush);
    void ApplyRop2();
    void ApplyClip();
    void SetClip(std::optional<QPainterPath> clip);
    QPainterPath WholePicture() const;
    double LinearScale();
    QFont PictureFont(double* ascent, double* descent, double* pixelSize);

    QImage* image_;
    QPainter painter_;
    PictureMapping mapping_;
    DeviceContext dc_;
    std::vector<SavedState> saved_;
    size_t unsavedDepth_ = 0;  // saves beyond the stack's limit, counted only
    std::vector<Object> objects_;
    QTransform transform_;
    bool transformDirty_ = true;
    bool clipDirty_ = true;
    // The path being recorded (in picture pixels) and the one ended last.
    bool inPath_ = false;
    bool figureOpen_ = false;  // a line drawn next continues the last figure
    QPainterPath path_;
    PixelBudget budget_;
};

}  // namespace kolvara::metafile
