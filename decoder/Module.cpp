/*
 * Chooses the module from the format alone; jpegThroughQt counts only for JPEG, and formats
 * without a case go to Qt.
 */
#include "decoder/Module.h"

namespace kolvara {

std::string DecoderModuleFor(const DecoderFormat& format) {
    switch (format.format) {
        case PictureFormat::Jpeg: return format.jpegThroughQt ? "kolvara-decoder-qt.so" : "";
        case PictureFormat::Heif:
        case PictureFormat::Avif:
        case PictureFormat::Jxl: return "kolvara-decoder-photo.so";
        default: return "kolvara-decoder-qt.so";
    }
}

}  // namespace kolvara
