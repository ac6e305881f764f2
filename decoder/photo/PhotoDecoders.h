#pragma once

#include <QImage>
#include <optional>
#include <string_view>

#include "convert/PictureFormat.h"
#include "decoder/Protocol.h"

// Decoders for the photo formats of today's phones and the web, whose
// libraries are large and have a history of security faults: only the helper
// process (kolvara-decoder) calls them. Each gives the picture upright (the
// file's rotation and mirroring applied), in sRGB colours, with its alpha;
// *size gets its upright size, also when that is refused as too large.
// std::nullopt with the reason in *why when the file is refused.
namespace kolvara {

// HEIF and AVIF, through libheif: the primary image.
std::optional<QImage> DecodeHeif(std::string_view bytes, PixelSize* size, DecoderFailure* why);

// JPEG XL, through libjxl: the first frame of an animation.
std::optional<QImage> DecodeJxl(std::string_view bytes, PixelSize* size, DecoderFailure* why);

}  // namespace kolvara
