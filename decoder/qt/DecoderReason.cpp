/*
 * Maps Qt's reader errors onto the program's failures. The switch has no default, so a compiler
 * can warn of an unhandled value; such a value becomes kUnreadable.
 */
#include "decoder/qt/DecoderReason.h"

namespace kolvara {

DecoderFailure ReaderFailure(QImageReader::ImageReaderError error) {
    switch (error) {
        case QImageReader::UnsupportedFormatError: return DecoderFailure::kUnsupported;
        case QImageReader::InvalidDataError: return DecoderFailure::kBroken;
        case QImageReader::FileNotFoundError:  // a buffer is always there
        case QImageReader::DeviceError:
        case QImageReader::UnknownError: break;
    }
    return DecoderFailure::kUnreadable;
}

}  // namespace kolvara
