#pragma once

#include <optional>
#include <string_view>

#include "decoder/Module.h"
#include "decoder/Protocol.h"

namespace kolvara {

// A JPEG photo through the direct decoder, as image viewers show it: its
// colours converted from its embedded profile to sRGB and turned upright by
// its EXIF orientation. An upright picture's rows go to the sink as they are
// decoded; one stored sideways is turned once whole. kJpegForQt for what the
// direct decoder leaves to Qt's, also part way through.
std::optional<DecoderFailure> DecodeJpegPicture(std::string_view bytes, PixelSink& sink);

}  // namespace kolvara
