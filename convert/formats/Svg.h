#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/PictureFormat.h"

// SVG: how its content is recognised and the size it is drawn at.
namespace kolvara {

// True for the gzip signature of a compressed SVG file, or for an <svg root
// element within the first kSniffLength bytes after an optional byte order
// mark, XML declaration, comments and document type (UTF-8 or ASCII text).
bool IsSvgContent(std::string_view head);

// An SVG length as a number of pixels at kMetafileDpi: a plain number or one
// in px, in, cm, mm, Q, pt or pc (unit in any letter case, spaces around
// allowed). std::nullopt for a relative length (%, em, ex), a negative one,
// anything else and the empty text.
std::optional<double> SvgLengthInPixels(std::string_view length);

// The largest side SvgPixelSize gives, far beyond the limits but still a
// 32-bit number, as a refused size is reported back.
inline constexpr int64_t kMaxSvgSide = 2147483647;

// The size an SVG picture is drawn at, from the width and height attributes
// of its root element and the size of its view box (the drawing's own
// extent when it declares none; 0 × 0 when there is nothing to draw):
// both lengths when both are absolute; one of them and the view box's
// proportions for the other; else the view box's size in pixels. Sides are
// rounded to the nearest pixel, and may exceed every limit (they stop at
// kMaxSvgSide). std::nullopt when a side comes to less than one pixel.
std::optional<PixelSize> SvgPixelSize(std::string_view width, std::string_view height,
                                      double boxWidth, double boxHeight);

}  // namespace kolvara
