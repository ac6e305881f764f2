/*
 * Turns a JPEG into upright sRGB pixels in the sink. The metadata is read first, since its profile
 * decides how the decoder is started and its orientation decides the path taken. A picture stored
 * upright is decoded straight into the sink's memory and converted batch by batch; any other is
 * decoded and converted in a buffer of its own and then turned into the sink.
 */
#include "decoder/jpeg/JpegPicture.h"

#include <cstdlib>
#include <memory>

#include "convert/ColorProfile.h"
#include "convert/Orientation.h"
#include "convert/PhotoMetadata.h"
#include "decoder/jpeg/JpegDecoder.h"

namespace kolvara {

std::optional<DecoderFailure> DecodeJpegPicture(std::string_view bytes, PixelSink& sink) {
    const PhotoMetadata metadata = ReadPhotoMetadata(PictureFormat::Jpeg, bytes);
    // A CMYK picture is decoded here only to be converted through its profile.
    const bool cmykProfile = ProfileColorSpace(metadata.iccProfile) == ProfilePixels::Cmyk;
    const std::unique_ptr<JpegDecoding> decoding = JpegDecoding::Start(bytes, cmykProfile);
    if (!decoding) return DecoderFailure::kJpegForQt;
    const ProfilePixels pixels = decoding->IsGrey()         ? ProfilePixels::Gray
                                 : !decoding->IsCmyk()      ? ProfilePixels::Rgb
                                 : decoding->CmykInverted() ? ProfilePixels::CmykInverted
                                                            : ProfilePixels::Cmyk;
    const std::unique_ptr<SrgbConversion> conversion =
        SrgbConversion::ToSrgb(metadata.iccProfile, pixels);
    // Grey and RGB pixels can go out unconverted, but C, M, Y, K bytes are no RGB32 pixels, so
    // without a conversion the picture is left.
    if (decoding->IsCmyk() && !conversion) return DecoderFailure::kJpegForQt;

    const int32_t width = decoding->Width();
    const int32_t height = decoding->Height();
    const int orientation = metadata.orientation;
    // Stored 4000 by 3000 and turned a quarter, the picture is announced and checked as 3000 by
    // 4000.
    const PixelSize upright =
        OrientationSwapsSides(orientation) ? PixelSize{height, width} : PixelSize{width, height};
    if (!PictureSizeAllowed(upright)) {
        sink.Begin(upright);  // announced for the message
        return DecoderFailure::kTooLarge;
    }

    if (orientation == kOrientationAsStored) {
        // Rows go out as they come, their colours converted first.
        uint32_t* rows = sink.Begin(upright);
        if (!rows) return DecoderFailure::kOutOfMemory;
        // Rows above this one are converted already. When done goes from 8 to 16, the second call
        // converts 8 rows from row 8; starting at 0 again would convert the first ones twice.
        int32_t converted = 0;
        const bool decoded = decoding->DecodeRows(rows, width, [&](int32_t done) {
            if (conversion) {
                conversion->ConvertRows(rows + static_cast<ptrdiff_t>(converted) * width, width,
                                        width, done - converted);
                converted = done;
            }
            // Comes after the conversion, so that the rows announced have their final colours.
            sink.RowsDone(done);
        });
        return decoded ? std::nullopt : std::optional(DecoderFailure::kJpegForQt);
    }

    // Stored sideways: decoded whole, converted on several threads, then turned.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const std::unique_ptr<uint32_t, decltype(&std::free)> stored(
        static_cast<uint32_t*>(std::malloc(count * 4)), &std::free);
    if (!stored) return DecoderFailure::kOutOfMemory;
    if (!decoding->DecodeRows(stored.get(), width, {})) return DecoderFailure::kJpegForQt;
    if (conversion) conversion->ConvertRows(stored.get(), width, width, height);
    // Begun only after decoding has succeeded, so a decoding error on this path leaves the sink
    // untouched.
    uint32_t* rows = sink.Begin(upright);
    if (!rows) return DecoderFailure::kOutOfMemory;
    TurnUpright({stored.get(), width, height, width}, orientation, rows,
                static_cast<ptrdiff_t>(upright.width));
    sink.RowsDone(static_cast<int32_t>(upright.height));
    return std::nullopt;
}

}  // namespace kolvara
