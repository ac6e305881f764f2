#pragma once

#include <optional>
#include <string_view>

#include "convert/PictureFormat.h"

// Today's photo formats, HEIF, AVIF and JPEG XL: how their content is recognised.
namespace kolvara {

// HEIF or AVIF by the brands of an ISO base media file's leading file type
// box (AVIF when an AVIF brand is among them); brands beyond the first
// kSniffLength bytes do not count. std::nullopt for anything else.
std::optional<PictureFormat> IsoMediaPictureFormat(std::string_view head);

// The signature of a JPEG XL code stream or of its container.
bool IsJxlSignature(std::string_view head);

}  // namespace kolvara
