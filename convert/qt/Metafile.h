#pragma once

#include <QImage>
#include <optional>
#include <span>
#include <string_view>

#include "convert/MetafileHelper.h"
#include "convert/PictureFormat.h"

// Metafiles are drawn by their libraries at the size that their headers give,
// SVG pictures at the size SvgPixelSize gives, on white. Only the helper
// process (kolvara-metafile) calls these: the libraries are not safe against
// hostile files.
namespace kolvara {

// Draws an enhanced metafile: libemf2svg turns it into SVG, which Qt draws.
// bytes must have passed EmfRecordsWellFormed; the bounds of its header are
// rewritten. std::nullopt with the reason in *why when the records are refused.
std::optional<QImage> RenderEmf(std::span<char> bytes, PixelSize size, MetafileFailure* why);

// Draws a placeable Windows metafile with libwmf's raster device, which keeps
// colours exact. std::nullopt with the reason in *why when libwmf refuses it.
std::optional<QImage> RenderWmf(std::span<const char> bytes, PixelSize size, MetafileFailure* why);

// Draws an SVG document, gzip-compressed (svgz) or not. Before Qt's renderer
// sees it, the document is read through once: it must be well-formed XML
// with an <svg> root, and no image in it may name a file (only data: URLs
// are drawn), since the renderer would read any file it names. std::nullopt
// with the reason in *why when refused; with kTooLarge, *size holds the
// size refused.
std::optional<QImage> RenderSvg(std::string_view bytes, PixelSize* size, MetafileFailure* why);

}  // namespace kolvara
