#pragma once

#include <optional>
#include <string_view>

#include "convert/PictureFormat.h"

// BMP: its signature and the size its header gives.
namespace kolvara {

// True when head starts with "BM".
bool IsBmpSignature(std::string_view head);

// The width and height stored in a BMP file's header (the height's sign only
// gives the row order). std::nullopt when the header is cut short or unknown.
std::optional<PixelSize> BmpHeaderSize(std::string_view bytes);

}  // namespace kolvara
