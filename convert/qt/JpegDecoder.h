#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string_view>

namespace kolvara {

// Decodes a JPEG with three colour components (YCbCr or RGB) straight into an
// RGB32 image, through the same library and with the same settings as Qt's
// JPEG decoder, so that every pixel is the one Qt's decoder would give; only
// the intermediate RGB888 rows and their conversion are saved, and the pixel
// memory comes from AllocateLarge. checkSize gets the picture's width and
// height before any pixel memory is allocated and may throw to refuse it.
//
// std::nullopt for everything this decoder leaves to Qt's: data that does not
// start like a JPEG, other colour spaces (grey, CMYK) and any decoding error,
// so that such files fail or succeed exactly as with Qt's decoder.
std::optional<QImage> DecodeJpegRgb(std::string_view bytes,
                                    const std::function<void(int width, int height)>& checkSize);

}  // namespace kolvara
