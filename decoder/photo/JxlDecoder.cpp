/*
 * Drives libjxl's event loop over a file held in memory until the first full frame is ready, and
 * gives that frame in sRGB. The basic info fixes the size, the pixel format and the QImage; the
 * colour event fills the profile; the buffer request then has the decoder write straight into the
 * QImage. The state shared between these events lives in locals declared before the loop. A full
 * image ends the loop with success, and any status without its own case ends it as a broken file.
 */
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <memory>
#include <string>

#include "convert/PhotoMetadata.h"
#include "decoder/photo/PhotoDecoders.h"
#include "decoder/qt/PhotoView.h"

namespace kolvara {
namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
// The runner is an opaque void pointer, so only the library's own function can destroy it.
struct RunnerDeleter {
    void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

// The colour profile of the pixels the decoder gives; empty when it has none.
std::string DataProfile(const JxlDecoder* decoder) {
    // Asks for the length first and then fetches exactly that many bytes. A profile of no length,
    // or one over kMaxIccProfileBytes, counts as none, and the picture is then shown without
    // colour conversion.
    size_t length = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &length) !=
            JXL_DEC_SUCCESS ||
        length == 0 || length > kMaxIccProfileBytes)
        return {};
    std::string profile(length, '\0');
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<uint8_t*>(profile.data()),
                                       length) != JXL_DEC_SUCCESS)
        return {};
    return profile;
}

}  // namespace

std::optional<QImage> DecodeJxl(std::string_view bytes, PixelSize* size, DecoderFailure* why) {
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    const std::unique_ptr<void, RunnerDeleter> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!decoder || !runner) {
        *why = DecoderFailure::kOutOfMemory;
        return std::nullopt;
    }
    JxlDecoder* d = decoder.get();
    // The runner and the events must be set before decoding starts. The input is not copied, so
    // bytes must stay valid until the loop is done.
    if (JxlDecoderSetParallelRunner(d, JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                         JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) !=
            JXL_DEC_SUCCESS) {
        *why = DecoderFailure::kBroken;
        return std::nullopt;
    }
    // Tells the decoder that no more bytes will follow, so that it can judge a file that stops
    // early.
    JxlDecoderCloseInput(d);

    JxlBasicInfo info{};
    JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::string profile;
    QImage pixels;
    // A break below leaves only the switch, so the loop goes on to the next event; it ends through
    // the returns alone.
    for (;;) {
        switch (JxlDecoderProcessInput(d)) {
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) {
                    *why = DecoderFailure::kBroken;
                    return std::nullopt;
                }
                // The decoder turns the picture upright.
                const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
                *size = {swapped ? info.ysize : info.xsize, swapped ? info.xsize : info.ysize};
                // Checked before the QImage is made, so a huge declared size never leads to an
                // allocation.
                if (!PictureSizeAllowed(*size)) {
                    *why = DecoderFailure::kTooLarge;
                    return std::nullopt;
                }
                // Grey pictures come as grey, so that a grey profile fits them.
                const bool grey = info.num_color_channels == 1 && info.alpha_bits == 0;
                // Grey with alpha still takes four channels, because the one-channel format has no
                // room for the alpha.
                format.num_channels = grey ? 1 : 4;
                pixels = QImage(static_cast<int>(size->width), static_cast<int>(size->height),
                                grey                       ? QImage::Format_Grayscale8
                                : info.alpha_premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                           : QImage::Format_RGBA8888);
                // The constructor reports failed memory by a null image, which must not reach the
                // buffer request below.
                if (pixels.isNull()) {
                    *why = DecoderFailure::kOutOfMemory;
                    return std::nullopt;
                }
                // Rows without padding, as the decoder writes them.
                format.align = static_cast<size_t>(pixels.bytesPerLine());
                break;
            }
            // An empty profile is no error: the pixels are then taken as they come.
            case JXL_DEC_COLOR_ENCODING: profile = DataProfile(d); break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                // The decoder writes into the QImage's own memory, so the size it needs must fit
                // there. With the line length as alignment, both sides agree on where a row
                // starts: a grey picture 5 pixels wide has lines of 8 bytes in the QImage, and the
                // decoder also starts its rows 8 bytes apart. A null image here means that no
                // basic info came first.
                size_t needed = 0;
                if (pixels.isNull() ||
                    JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS ||
                    needed > static_cast<size_t>(pixels.sizeInBytes()) ||
                    JxlDecoderSetImageOutBuffer(d, &format, pixels.bits(),
                                                static_cast<size_t>(pixels.sizeInBytes())) !=
                        JXL_DEC_SUCCESS) {
                    *why = DecoderFailure::kBroken;
                    return std::nullopt;
                }
                break;
            }
            case JXL_DEC_FULL_IMAGE: {
                // The first frame is the picture.
                if (format.num_channels == 4)
                    pixels.convertTo(info.alpha_bits > 0 ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
                // Grey pixels are still Grayscale8 here, which lets a grey profile match them. If
                // the conversion above ran out of memory, the image is null: this call then does
                // nothing, and SendImage reports the failure.
                ConvertToSrgb(pixels, profile);
                return pixels;
            }
            // All input was given at the start, so a request for more means that the file is cut
            // short.
            case JXL_DEC_NEED_MORE_INPUT:
            case JXL_DEC_ERROR:
            case JXL_DEC_SUCCESS:  // ended without a picture
            default: *why = DecoderFailure::kBroken; return std::nullopt;
        }
    }
}

}  // namespace kolvara
