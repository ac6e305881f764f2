#pragma once

#include <string>
#include <string_view>

namespace kolvara {

// File paths with "/" as the only folder delimiter, taken as bytes. A path is
// UTF-8 or the file system's own bytes; in both, and in code page 932 too, no
// byte inside a multi-byte character is 0x2F or 0x2E, so searching for "/" and
// "." cannot hit the inside of a character.

// The file name: after the last "/"; the whole path when there is none.
std::string_view ExtractFileName(std::string_view path);
// The folder: up to and including the last "/"; empty when there is none.
std::string_view ExtractFilePath(std::string_view path);
// The extension: from the last "." of the file name on, the dot included
// (".png", "." for a name ending in a dot); empty when the name has no dot.
std::string_view ExtractFileExt(std::string_view path);
// path with its extension replaced by ext (which brings its own dot), or with
// ext added when it has none.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

}  // namespace kolvara
