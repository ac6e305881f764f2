#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/PictureFormat.h"

// The checks a picture passes before the decoder helper sees it, and the
// refusals every step of loading throws (kolvara::Error with the message to show).
namespace kolvara {

class PictureSource;

// Enough of the file for every header that is read before decoding.
inline constexpr size_t kHeaderPeekLength = 88;

// "The file cannot be read as a picture of the format", with reason when it has one.
[[noreturn]] void FailUnreadable(const QString& shown, PictureFormat format,
                                 const std::string& reason);
// The content is not of the format that the name gave.
[[noreturn]] void FailWrongFormat(const QString& shown, PictureFormat format);

// Refuses a size above the limit. An empty size is left for the decoder to refuse.
void CheckSize(const QString& shown, PixelSize size);

// A metafile: its size from its header, checked before anything else; only
// as many bytes as the header says it holds are read, and never more than
// any metafile needs, so that a huge (or endless) file costs nothing.
// Gives the length to read and sets *size.
uint64_t MetafileLength(const PictureSource& source, const QString& shown, PictureFormat format,
                        PixelSize* size);

// Structure checks that cost next to nothing and keep a small file from
// making a decoder allocate or work far beyond what its size suggests, or
// refuse content of another format before the helper starts.
void CheckStructure(std::string_view bytes, const QString& shown, PictureFormat format);

}  // namespace kolvara
