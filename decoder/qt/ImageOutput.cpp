/*
 * Copies a finished RGB32 picture into the memory that the sink provides, refusing a null picture
 * or another format before the sink is begun.
 */
#include "decoder/qt/ImageOutput.h"

#include <cstring>

namespace kolvara {

std::optional<DecoderFailure> SendImage(const QImage& image, PixelSink& sink) {
    if (image.isNull()) return DecoderFailure::kOutOfMemory;
    if (image.format() != QImage::Format_RGB32) return DecoderFailure::kUnreadable;
    uint32_t* rows = sink.Begin({image.width(), image.height()});
    if (!rows) return DecoderFailure::kOutOfMemory;
    const auto rowBytes = static_cast<size_t>(image.width()) * 4;
    // The sink's rows are packed, width pixels apart, whatever the QImage's line length is.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(rows + static_cast<ptrdiff_t>(y) * image.width(), image.constScanLine(y),
                    rowBytes);
    sink.RowsDone(image.height());
    return std::nullopt;
}

}  // namespace kolvara
