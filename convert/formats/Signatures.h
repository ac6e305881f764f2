#pragma once

#include <string_view>

// ICO, GIF, WebP and TIFF: recognised by their signatures alone; their headers
// are left to the decoder.
namespace kolvara {

// An icon file (type 1; a cursor, type 2, is not one).
bool IsIcoSignature(std::string_view head);
// GIF87a or GIF89a.
bool IsGifSignature(std::string_view head);
// A RIFF file of the WEBP form.
bool IsWebpSignature(std::string_view head);
// Classic TIFF in either byte order (not BigTIFF).
bool IsTiffSignature(std::string_view head);

}  // namespace kolvara
