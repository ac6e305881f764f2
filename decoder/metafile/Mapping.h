#pragma once

#include <QPainterPath>
#include <QSizeF>
#include <QTransform>
#include <optional>

#include "decoder/metafile/DeviceContext.h"

// Page space to device space for a mapping mode, and the guards that keep
// what reaches QPainter within a range it draws correctly.
namespace kolvara::metafile {

// Coordinates beyond this many picture pixels are clamped: far outside any
// picture, and still far from where QPainter's fixed-point rasteriser wraps.
inline constexpr double kCoordinateLimit = 1 << 22;

// Window and viewport of the mapping mode: page space to device units.
QTransform PageTransform(const DeviceContext& dc, QSizeF devicePixelsPerMm);

QPointF ClampPoint(QPointF p);
QPainterPath ClampPath(const QPainterPath& path);

// clip combined with region by an RGN_ mode; std::nullopt is no clipping
// (all of whole). An unknown mode leaves clip as it is.
std::optional<QPainterPath> CombineClip(const std::optional<QPainterPath>& clip,
                                        const QPainterPath& region, int mode,
                                        const QPainterPath& whole);

// The rectangle a path is, when it is one rectangle with sides along the axes.
std::optional<QRectF> PathAsRect(const QPainterPath& path);

}  // namespace kolvara::metafile
