#pragma once

#include <QImageReader>

#include "decoder/Protocol.h"

namespace kolvara {

// The failure that the program names for an error of one of Qt's image
// decoders: a library's own (English) text never reaches the user.
DecoderFailure ReaderFailure(QImageReader::ImageReaderError error);

}  // namespace kolvara
