// The decoder helper's raster decoders, in process: JPEG through the direct
// decoder (and Qt's for what it leaves), BMP, ICO, GIF, PNG, WebP and TIFF
// through Qt's, each with the orientation and colour profile the file
// carries (lcms2 reading the profile). The content picks the decoder;
// content of no raster format goes to one picked by its first byte, as a
// mislabelled file would. The program's own checks before the helper have
// the picture-format target.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "common/qt/QtMessages.h"
#include "convert/PictureFormat.h"
#include "decoder/Protocol.h"
#include "decoder/jpeg/JpegPicture.h"
#include "decoder/qt/RasterDecoder.h"

namespace {

using namespace kolvara;

// Rows in memory, as the helper's pixel file holds them.
class MemorySink : public PixelSink {
  public:
    uint32_t* Begin(PixelSize size) override {
        if (!PictureSizeAllowed(size) || size_) return nullptr;
        size_ = size;
        pixels_.assign(static_cast<size_t>(size.width) * static_cast<size_t>(size.height), 0);
        return pixels_.data();
    }
    void RowsDone(int32_t rows) override {
        FUZZ_CHECK(size_ && rows >= rows_ && rows <= size_->height);
        rows_ = rows;
    }
    bool Complete() const { return size_ && rows_ == size_->height; }
    uint32_t All() const {
        uint32_t all = 0;
        for (const uint32_t pixel : pixels_) all |= pixel;
        return all;
    }
    void Reset() { *this = MemorySink(); }

  private:
    std::optional<PixelSize> size_;
    int32_t rows_ = 0;
    std::vector<uint32_t> pixels_;
};

PictureFormat FormatFor(std::string_view bytes) {
    const std::optional<PictureFormat> format = SniffPictureFormat(bytes.substr(0, kSniffLength));
    if (format && IsRasterFormat(*format)) return *format;
    static constexpr PictureFormat kRasters[] = {
        PictureFormat::Bmp, PictureFormat::Ico,  PictureFormat::Jpeg, PictureFormat::Gif,
        PictureFormat::Png, PictureFormat::Webp, PictureFormat::Tiff};
    return kRasters[bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 7];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(DropQtMessages);
    static int argc = 1;
    static char name[] = "kolvara-fuzz-raster-decoder";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    LoadRasterPlugins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The helper decodes a private, writable copy.
    std::string copy(reinterpret_cast<const char*>(data), size);
    const PictureFormat format = FormatFor(copy);
    MemorySink sink;
    std::optional<DecoderFailure> why;
    if (format == PictureFormat::Jpeg) {
        why = DecodeJpegPicture(copy, sink);
        if (why == DecoderFailure::kJpegForQt) {
            // The helper starts again with Qt's decoder.
            sink.Reset();
            copy.assign(reinterpret_cast<const char*>(data), size);
            why = DecodeRaster(format, copy, sink);
        }
    } else {
        why = DecodeRaster(format, copy, sink);
    }
    if (!why) {
        // Every row is there, each pixel to be read.
        FUZZ_CHECK(sink.Complete());
        [[maybe_unused]] volatile uint32_t all = sink.All();
    } else {
        // A refusal says why, in the program's words.
        // (Content of another format, and memory, have the program's own messages.)
        FUZZ_CHECK(why == DecoderFailure::kOutOfMemory || why == DecoderFailure::kWrongFormat ||
                   DecoderFailureReason(int(*why)));
    }
    return 0;
}
