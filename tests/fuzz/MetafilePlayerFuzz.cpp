// The metafile player in process, on EMF and WMF bytes: what the drawing
// helper would draw, at the size the header gives (held to 256 × 256 pixels
// so that each run stays quick; the records are played the same at any size).
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "FuzzCheck.h"
#include "convert/PictureFormat.h"
#include "convert/formats/Emf.h"
#include "convert/formats/Wmf.h"
#include "decoder/metafile/MetafilePlayer.h"

namespace {

using namespace kolvara;

void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(DropQtMessages);
    static int argc = 1;
    static char name[] = "kolvara-fuzz-metafile-player";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<PictureFormat> format = SniffPictureFormat(bytes.substr(0, kSniffLength));
    if (format != PictureFormat::Emf && format != PictureFormat::Wmf) return 0;
    const bool emf = format == PictureFormat::Emf;
    std::optional<PixelSize> pixels = emf ? EmfPixelSize(bytes) : WmfPixelSize(bytes);
    if (!pixels || !PictureSizeAllowed(*pixels)) return 0;
    const double shrink =
        std::min(1.0, 256.0 / static_cast<double>(std::max(pixels->width, pixels->height)));
    pixels->width = std::max<int64_t>(1, std::llround(static_cast<double>(pixels->width) * shrink));
    pixels->height =
        std::max<int64_t>(1, std::llround(static_cast<double>(pixels->height) * shrink));

    DecoderFailure why{};
    const std::span<const char> span(bytes.data(), bytes.size());
    const std::optional<QImage> image =
        emf ? metafile::PlayEmf(span, *pixels, &why) : metafile::PlayWmf(span, *pixels, &why);
    if (image) {
        FUZZ_CHECK(image->width() == pixels->width && image->height() == pixels->height);
        FUZZ_CHECK(image->format() == QImage::Format_RGB32);
    }
    return 0;
}
