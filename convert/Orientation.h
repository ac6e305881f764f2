#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/Raster.h"

// Turning a picture stored sideways or mirrored upright, by its EXIF
// orientation (PhotoMetadata.h gives the values).
namespace kolvara {

// True for the orientations that swap width and height (5 to 8).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Copies the stored pixels into upright, which holds the upright picture:
// stored.height × stored.width pixels when the orientation swaps the sides,
// else stored.width × stored.height; uprightStride counts pixels. An
// orientation outside 1 to 8 copies the pixels as they are.
void TurnUpright(const RasterView& stored, int orientation, uint32_t* upright,
                 ptrdiff_t uprightStride);

}  // namespace kolvara
