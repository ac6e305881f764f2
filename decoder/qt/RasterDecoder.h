#pragma once

#include <optional>
#include <span>

#include "convert/PictureFormat.h"
#include "decoder/Module.h"

namespace kolvara {

// A raster picture (BMP, ICO, JPEG, GIF, PNG, WebP, TIFF) through Qt's
// decoder for its format, and no other: content in another format is refused
// rather than read anyway. Photos come out as image viewers show them
// (upright by their EXIF orientation, in sRGB by their embedded profile); an
// icon file gives its largest image, an animation its first frame; all on
// white.
std::optional<DecoderFailure> DecodeRaster(PictureFormat format, std::span<const char> bytes,
                                           PixelSink& sink);

// Loads Qt's decoder plugins for these formats now (the sandbox lets no
// library load later).
void LoadRasterPlugins();

}  // namespace kolvara
