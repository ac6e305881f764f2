#pragma once

#include <QSizeF>
#include <optional>
#include <string>

#include "decoder/metafile/Bytes.h"
#include "decoder/metafile/Canvas.h"

// Placeable Windows metafiles (WMF): the header's mapping onto a picture,
// the EMF that office programs embed in comment records, and the records
// played onto a Canvas.
namespace kolvara::metafile {

// The placeable header's bounding box, in the file's logical units.
std::optional<QRectF> WmfBox(Bytes file);

// How the WMF maps onto a picture: its bounding box fills the picture, and
// the file's window (the box until a record sets one) maps onto the box.
std::optional<PictureMapping> WmfMapping(Bytes file, QSizeF picture);

// The enhanced metafile that the file carries whole in its comment records
// (META_ESCAPE MFCOMMENT chunks), in order; std::nullopt when there is none
// or its chunks do not add up to it.
std::optional<std::string> EmbeddedEmf(Bytes file);

// Plays every record up to META_EOF onto canvas, which must start in the
// state WmfMapping describes (see PrepareWmfCanvas).
void PrepareWmfCanvas(Bytes file, Canvas& canvas);
bool PlayWmfRecords(Bytes file, Canvas& canvas);

}  // namespace kolvara::metafile
