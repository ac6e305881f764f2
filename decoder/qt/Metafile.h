#pragma once

#include <QImage>
#include <optional>
#include <span>
#include <string_view>

#include "convert/PictureFormat.h"
#include "decoder/Protocol.h"

// Metafiles are drawn by our own player (decoder/metafile/) at the size that
// their headers give, SVG pictures by Qt's renderer at the size SvgPixelSize
// gives, on white. Only the helper process (kolvara-decoder) calls these:
// a hostile file is drawn there under its limits.
namespace kolvara {

// Draws an enhanced metafile, its frame filling the picture. std::nullopt
// with the reason in *why when the header is refused.
std::optional<QImage> RenderEmf(std::span<char> bytes, PixelSize size, DecoderFailure* why);

// Draws a placeable Windows metafile, its bounding box filling the picture,
// or the EMF it embeds whole. std::nullopt with the reason in *why when the
// header is refused.
std::optional<QImage> RenderWmf(std::span<const char> bytes, PixelSize size, DecoderFailure* why);

// Draws an SVG document, gzip-compressed (svgz) or not. Before Qt's renderer
// sees it, the document is read through once (SvgCheck.h): well-formed XML
// with an <svg> root, nothing read from outside it, and within the bounds
// on what it may make the renderer do. Pattern fills, which the renderer
// lacks, are drawn around it (SvgPatterns.h). std::nullopt with the reason
// in *why when refused; with kTooLarge, *size holds the size refused.
std::optional<QImage> RenderSvg(std::string_view bytes, PixelSize* size, DecoderFailure* why);

}  // namespace kolvara
