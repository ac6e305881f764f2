// The photo decoders of the helper process, in process: HEIF and AVIF through
// libheif, JPEG XL through libjxl, each with the conversion of the colour
// profile it carries (lcms2 reading it) and its turn upright. The content
// picks the decoder; content of neither format goes to one picked by its
// first byte, as a mislabelled file would.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "FuzzCheck.h"
#include "common/qt/QtMessages.h"
#include "convert/PictureFormat.h"
#include "decoder/Protocol.h"
#include "decoder/photo/PhotoDecoders.h"

using namespace kolvara;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(DropQtMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<PictureFormat> format = SniffPictureFormat(bytes.substr(0, kSniffLength));
    const bool jxl = format ? format == PictureFormat::Jxl : size > 0 && (data[0] & 1);
    PixelSize found;
    DecoderFailure why = DecoderFailure::kBadRequest;
    const std::optional<QImage> image =
        jxl ? DecodeJxl(bytes, &found, &why) : DecodeHeif(bytes, &found, &why);
    if (image) {
        // Upright and within the limits, every pixel there to be read.
        FUZZ_CHECK(!image->isNull());
        FUZZ_CHECK(image->width() == found.width && image->height() == found.height);
        FUZZ_CHECK(PictureSizeAllowed(found));
        uint32_t all = 0;
        for (int y = 0; y < image->height(); ++y) {
            const uchar* row = image->constScanLine(y);
            for (qsizetype x = 0; x < image->bytesPerLine(); ++x) all |= row[x];
        }
        [[maybe_unused]] volatile uint32_t sink = all;
    } else {
        // A refusal says why, in the program's words.
        // (Content of another format, and memory, have the program's own messages.)
        FUZZ_CHECK(why == DecoderFailure::kOutOfMemory || why == DecoderFailure::kWrongFormat ||
                   DecoderFailureReason(int(why)));
    }
    return 0;
}
