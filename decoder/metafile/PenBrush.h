#pragma once

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <optional>

#include "decoder/metafile/DeviceContext.h"

// Metafile pens, brushes and raster operations as QPainter's pens, brushes
// and composition modes, in picture pixels.
namespace kolvara::metafile {

// The widest pen drawn: twice the picture's larger side covers it whole.
double MaxPenWidth(const QImage& image);

// pen at `scale` picture pixels a logical unit. Cosmetic pens and pens of
// less than a pixel are one pixel wide; only thin and geometric pens dash.
QPen MakePicturePen(const Pen& pen, double scale, double miterLimit, double maxWidth);

// std::nullopt for the null brush. Hatches are drawn in the brush's colour,
// over the background colour when the background mode is opaque; a
// monochrome pattern takes the text colour for its 0 bits and the
// background colour for its 1 bits.
std::optional<QBrush> MakePictureBrush(const Brush& brush, const DeviceContext& dc,
                                       const PictureMapping& mapping);

// The composition mode of a binary raster operation (SetROP2's R2_ codes).
QPainter::CompositionMode Rop2Mode(int rop2);

}  // namespace kolvara::metafile
