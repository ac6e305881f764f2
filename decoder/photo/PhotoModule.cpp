// The helper's module for the photo formats whose libraries are large:
// HEIF and AVIF through libheif, JPEG XL through libjxl.
#include <libheif/heif.h>

#include "decoder/Module.h"
#include "decoder/photo/PhotoDecoders.h"
#include "decoder/qt/ImageOutput.h"
#include "decoder/qt/OnWhite.h"

namespace kolvara {
namespace {

class PhotoModule : public DecoderModule {
  public:
    // libheif loads its plugins now; no file is read later.
    bool Prepare(const DecoderFormat&, std::vector<std::string>*) override {
        return heif_init(nullptr).code == heif_error_Ok;
    }

    std::optional<DecoderFailure> Decode(const DecoderFormat& format, std::span<char> bytes,
                                         PixelSink& sink) override {
        const std::string_view view(bytes.data(), bytes.size());
        PixelSize found;
        DecoderFailure why = DecoderFailure::kUnreadable;
        std::optional<QImage> image = format.format == PictureFormat::Jxl
                                          ? DecodeJxl(view, &found, &why)
                                          : DecodeHeif(view, &found, &why);
        if (!image) {
            if (why == DecoderFailure::kTooLarge) sink.Begin(found);  // for the message
            return why;
        }
        ComposeOnWhite(*image);
        return SendImage(*image, sink);
    }
};

}  // namespace
}  // namespace kolvara

extern "C" __attribute__((visibility("default"))) kolvara::DecoderModule* kolvara_decoder_module() {
    static kolvara::PhotoModule module;
    return &module;
}
