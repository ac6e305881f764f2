#pragma once

#include <QImage>
#include <optional>
#include <span>

#include "convert/PictureFormat.h"
#include "decoder/Protocol.h"

// Draws EMF and WMF pictures with our own record player on a QPainter.
namespace kolvara::metafile {

// Draws an enhanced metafile at `size` (its frame at 96 dpi), on white.
// std::nullopt with the reason in *why when the header is refused or the
// picture's pixels cannot be allocated.
std::optional<QImage> PlayEmf(std::span<const char> bytes, PixelSize size, DecoderFailure* why);

// Draws a placeable Windows metafile at `size` (its bounding box at 96 dpi),
// on white. A file that carries the whole drawing again as an embedded EMF
// is drawn from that EMF.
std::optional<QImage> PlayWmf(std::span<const char> bytes, PixelSize size, DecoderFailure* why);

}  // namespace kolvara::metafile
