#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/PictureFormat.h"

// EMF (enhanced metafile): its header record, its size and the chain of its records.
namespace kolvara {

// True when bytes start with an EMF header record (its type and signature).
bool IsEmfHeader(std::string_view bytes);

// The size of an enhanced metafile in pixels at kMetafileDpi, from the frame
// rectangle of its header (hundredths of a millimetre). std::nullopt when the
// bytes do not start with an EMF header or the frame gives no area.
std::optional<PixelSize> EmfPixelSize(std::string_view bytes);

// True when bytes hold an unbroken chain of EMF records from the header record
// to an end-of-file record, every record at least 8 bytes long, a multiple of 4
// and inside the data. The program refuses an EMF that fails this check
// before anything draws it.
bool EmfRecordsWellFormed(std::string_view bytes);

// The size of the file as its header says (nBytes). std::nullopt when bytes
// do not start with an EMF header or it gives less than the header itself.
std::optional<uint64_t> EmfDeclaredLength(std::string_view bytes);

}  // namespace kolvara
