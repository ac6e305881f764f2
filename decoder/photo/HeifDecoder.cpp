/*
 * Decodes the primary image of a HEIF or AVIF file held in memory into a 32-bit sRGB QImage.
 * Control runs from context to image handle to decoded image, each owned by a unique_ptr declared
 * after the one it came from, so they are released in reverse order on every return. The size is
 * checked on the handle before any pixels are decoded, and again on the decoded image. Library
 * errors pass through FailureOf; the colour profile is read from the handle and applied last, on
 * pixels that the QImage owns.
 */
#include <libheif/heif.h>

#include <memory>
#include <string>

#include "convert/ColorProfile.h"
#include "convert/PhotoMetadata.h"
#include "decoder/photo/PhotoDecoders.h"
#include "decoder/qt/PhotoView.h"

namespace kolvara {
namespace {

// The unique_ptr calls its deleter only for a non-null pointer, so the early returns in DecodeHeif
// need no clean-up of their own.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// The code alone is too coarse, so the subcode decides twice: it tells a missing codec from a
// plugin that failed, and a picture over the library's limit from memory that ran out. Call this
// only for a real error, since heif_error_Ok would reach the default and come out as kBroken.
DecoderFailure FailureOf(const heif_error& error) {
    switch (error.code) {
        case heif_error_Unsupported_filetype: return DecoderFailure::kWrongFormat;
        case heif_error_Unsupported_feature:
        case heif_error_Decoder_plugin_error:
            return error.subcode == heif_suberror_Unsupported_codec ? DecoderFailure::kUnsupported
                                                                    : DecoderFailure::kBroken;
        case heif_error_Memory_allocation_error:
            // The library's own limit on the size of a picture, checked as it
            // reads the file.
            return error.subcode == heif_suberror_Security_limit_exceeded
                       ? DecoderFailure::kTooLarge
                       : DecoderFailure::kOutOfMemory;
        default: return DecoderFailure::kBroken;
    }
}

// The embedded ICC profile, or one made for the colour primaries and
// transfer the file declares instead; empty for sRGB and for none.
std::string ProfileOf(const heif_image_handle* handle) {
    switch (heif_image_handle_get_color_profile_type(handle)) {
        case heif_color_profile_type_prof:
        case heif_color_profile_type_rICC: {
            // The call that copies the profile is given no buffer length, so the string must first
            // have exactly the size reported. An empty result, here and below, makes ConvertToSrgb
            // leave the pixels as they are.
            std::string profile(heif_image_handle_get_raw_color_profile_size(handle), '\0');
            if (profile.empty() || profile.size() > kMaxIccProfileBytes) return {};
            if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code !=
                heif_error_Ok)
                return {};
            return profile;
        }
        case heif_color_profile_type_nclx: {
            // The library allocates this structure for the caller, so it is freed once its code
            // points have been read.
            heif_color_profile_nclx* nclx = nullptr;
            if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok ||
                !nclx)
                return {};
            std::string profile =
                RgbProfileForCodePoints(nclx->color_primaries, nclx->transfer_characteristics);
            heif_nclx_color_profile_free(nclx);
            return profile;
        }
        default: return {};
    }
}

}  // namespace

// Both pointers are written unchecked and must not be null. *why is set only on failure, and *size
// stays untouched until there is a handle to read it from.
std::optional<QImage> DecodeHeif(std::string_view bytes, PixelSize* size, DecoderFailure* why) {
    // Being static, the call runs only the first time this function is entered.
    static const heif_error initialised = heif_init(nullptr);
    (void)initialised;
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) {
        *why = DecoderFailure::kOutOfMemory;
        return std::nullopt;
    }
    // The context reads straight from bytes, so the caller's buffer must stay valid and unchanged
    // until the context is freed at return.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.data(),
                                                                  bytes.size(), nullptr);
    heif_image_handle* rawHandle = nullptr;
    if (error.code == heif_error_Ok)
        error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    // No error and yet no handle means that the file holds no image; an error is named by its
    // code.
    if (error.code != heif_error_Ok || !handle) {
        *why = error.code == heif_error_Ok ? DecoderFailure::kNoImage : FailureOf(error);
        return std::nullopt;
    }

    // The size with the rotation applied, before anything is decoded.
    *size = {heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())};
    if (!PictureSizeAllowed(*size)) {
        *why = DecoderFailure::kTooLarge;
        return std::nullopt;
    }

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
        heif_decoding_options_alloc());
    if (!options) {
        *why = DecoderFailure::kOutOfMemory;
        return std::nullopt;
    }
    options->ignore_transformations = 0;  // rotation, mirroring and cropping applied
    options->convert_hdr_to_8bit = 1;
    options->strict_decoding = 1;  // a picture cut short is refused, not filled with grey
    heif_image* rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
    // Owned before the error is looked at, so an image handed over beside an error is released
    // too.
    const std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    if (error.code != heif_error_Ok || !image) {
        *why = error.code == heif_error_Ok ? DecoderFailure::kBroken : FailureOf(error);
        return std::nullopt;
    }

    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    *size = {width, height};
    // The QImage below reads this many pixels from the plane, so the decoded size must pass the
    // same limit as the declared one.
    if (!plane || !PictureSizeAllowed(*size)) {
        *why = plane ? DecoderFailure::kTooLarge : DecoderFailure::kBroken;
        return std::nullopt;
    }
    // The inner QImage only borrows the plane, which dies with image; converting to another format
    // copies the pixels, so the result outlives it. The stride is passed because rows may be
    // padded: five RGB pixels take 15 bytes, yet their rows may lie 16 apart.
    QImage pixels = QImage(plane, width, height, stride,
                           alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
                        .convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (pixels.isNull()) {
        *why = DecoderFailure::kOutOfMemory;
        return std::nullopt;
    }
    // The pixels are RGB32 or ARGB32 by now, which ConvertToSrgb does not count as grey, so a grey
    // profile has no effect here.
    ConvertToSrgb(pixels, ProfileOf(handle.get()));
    return pixels;
}

}  // namespace kolvara
