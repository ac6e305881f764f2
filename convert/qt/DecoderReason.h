#pragma once

#include <QFileDevice>
#include <QImageReader>
#include <string>

// Why a picture could not be read, in the program's words: a library's own
// (English) text never reaches the user.
namespace kolvara {

// The reason for a failure of one of Qt's image decoders; empty when the
// decoder gives none.
std::string DecoderFailureReason(QImageReader::ImageReaderError error);

// The reason for a failure to read a picture file to its end.
std::string FileReadFailureReason(QFileDevice::FileError error);

}  // namespace kolvara
