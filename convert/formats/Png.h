#pragma once

#include <string_view>

// PNG: its signature and the walk over its chunks.
namespace kolvara {

// True when head starts with the PNG signature.
bool IsPngSignature(std::string_view head);

// True when every chunk length of a PNG file fits both the format's limit
// (2^31 - 1) and the bytes that follow it in the file; a decoder would
// otherwise allocate what a lying length claims. Checked up to IEND or the end
// of the data; a file cut short is left for the decoder to refuse.
bool PngChunksWithinFile(std::string_view bytes);

}  // namespace kolvara
