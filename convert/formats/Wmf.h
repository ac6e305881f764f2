#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/PictureFormat.h"

// WMF (Windows metafile) behind its placeable header: the size and the length
// that header gives.
namespace kolvara {

// True when head starts with the key of a placeable header.
bool IsWmfPlaceable(std::string_view head);

// The size of a placeable Windows metafile in pixels at kMetafileDpi, from the
// bounding box and the units per inch of its placeable header. std::nullopt
// when there is no placeable header or it gives no area.
std::optional<PixelSize> WmfPixelSize(std::string_view bytes);

// The placeable header plus the size of the Windows metafile that follows it
// (mtSize, in 16-bit words). std::nullopt when bytes do not start with both
// headers or the size is less than the metafile's header.
std::optional<uint64_t> WmfDeclaredLength(std::string_view bytes);

}  // namespace kolvara
