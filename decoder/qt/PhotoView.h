#pragma once

#include <QImage>
#include <string_view>

// A decoded photo as image viewers and browsers show it: its colours
// converted from the embedded profile to sRGB, and turned upright by its
// EXIF orientation (PhotoMetadata.h). Alpha is kept.
namespace kolvara {

// Converts the image's colours from iccProfile to sRGB. Nothing changes for
// an empty profile, one that gives sRGB already, one that cannot be read or
// one for other pixels than the image holds (an RGB profile on a grey
// picture); otherwise the image becomes RGB32 or ARGB32.
void ConvertToSrgb(QImage& image, std::string_view iccProfile);

// The image turned upright from the given orientation (1 to 8); the image
// itself for orientation 1 and values outside 1 to 8. Null when the memory
// for the turned image cannot be had.
QImage Upright(QImage image, int orientation);

}  // namespace kolvara
