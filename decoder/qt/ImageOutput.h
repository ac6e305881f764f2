#pragma once

#include <QImage>
#include <optional>

#include "decoder/Module.h"

namespace kolvara {

// Hands a finished picture (RGB32, drawn on white) to the sink whole.
std::optional<DecoderFailure> SendImage(const QImage& image, PixelSink& sink);

}  // namespace kolvara
