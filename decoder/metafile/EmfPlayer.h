#pragma once

#include <QSizeF>
#include <optional>

#include "decoder/metafile/Bytes.h"
#include "decoder/metafile/Canvas.h"

// Enhanced metafiles (EMF): the header's mapping onto a picture and the
// records played onto a Canvas.
namespace kolvara::metafile {

// How the EMF in `file` maps onto a picture of `picture` pixels: its frame
// (rclFrame, 0.01 mm) fills the picture, and device units are the reference
// device's pixels (szlDevice over szlMillimeters).
// std::nullopt when the header is no EMF header or its frame is empty.
std::optional<PictureMapping> EmfMapping(Bytes file, QSizeF picture);

// Plays every record from the header to EMR_EOF. Records are read only
// within the bytes given, every count and offset checked against its
// record; a record whose size breaks the chain ends the playback. Returns
// false when the header is not an EMF header.
bool PlayEmfRecords(Bytes file, Canvas& canvas);

}  // namespace kolvara::metafile
