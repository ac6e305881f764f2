/*
 * Adjusts a decoded photo for display: ConvertToSrgb changes its colours in place, and Upright
 * gives a turned copy. Both bring the image to 32-bit words first where needed.
 */
#include "decoder/qt/PhotoView.h"

#include "convert/ColorProfile.h"
#include "convert/Orientation.h"
#include "convert/PhotoMetadata.h"

namespace kolvara {
namespace {

bool HoldsGrey(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16: return true;
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        // A palette image counts as grey only when its colours all are.
        case QImage::Format_Indexed8: return image.allGray();
        default: return false;
    }
}

QImage::Format WordFormat(const QImage& image) {
    return image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

}  // namespace

void ConvertToSrgb(QImage& image, std::string_view iccProfile) {
    if (iccProfile.empty() || image.isNull()) return;
    const std::optional<ProfilePixels> space = ProfileColorSpace(iccProfile);
    // Qt's decoders give no CMYK pixels; a profile for other pixels than the
    // picture's (an RGB profile on a grey picture) is left aside.
    if (!space || *space == ProfilePixels::Cmyk) return;
    // Must be asked before the image is converted below, because grey pixels turned into RGB32
    // would no longer count as grey.
    if ((*space == ProfilePixels::Gray) != HoldsGrey(image)) return;
    const std::unique_ptr<SrgbConversion> conversion = SrgbConversion::ToSrgb(iccProfile, *space);
    // The image has not been touched up to here, so a profile that gives no conversion leaves even
    // its format alone.
    if (!conversion) return;
    const QImage::Format words = WordFormat(image);
    if (image.format() != words) image.convertTo(words);
    if (image.isNull()) return;
    // The stride is counted in pixels, hence the division by 4.
    conversion->ConvertRows(reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine() / 4,
                            image.width(), image.height());
}

QImage Upright(QImage image, int orientation) {
    if (orientation <= kOrientationAsStored || orientation > 8 || image.isNull()) return image;
    // Grey and palette pixels are widened to whole words; formats with 32 bits keep theirs.
    if (image.depth() != 32) image.convertTo(WordFormat(image));
    if (image.isNull()) return image;
    const bool swapped = OrientationSwapsSides(orientation);
    // For orientation 6, a quarter turn, a stored picture of 4000 by 3000 becomes 3000 by 4000.
    QImage upright(swapped ? image.height() : image.width(),
                   swapped ? image.width() : image.height(), image.format());
    if (upright.isNull()) return upright;
    const RasterView stored{reinterpret_cast<const uint32_t*>(image.constBits()), image.width(),
                            image.height(), static_cast<ptrdiff_t>(image.bytesPerLine() / 4)};
    TurnUpright(stored, orientation, reinterpret_cast<uint32_t*>(upright.bits()),
                static_cast<ptrdiff_t>(upright.bytesPerLine() / 4));
    return upright;
}

}  // namespace kolvara
