// The header checks that run on a picture's bytes before any decoder sees
// them: format sniffing, the metafile sizes and the EMF record walk (which
// guard the metafile converters), the EMF bounds rewrite, the BMP, PNG and
// JPEG structure checks, the SVG lengths and drawing size, and the photo
// metadata (orientation and colour profile) of every container that has it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "convert/PhotoMetadata.h"
#include "convert/PictureFormat.h"
#include "convert/formats/Bmp.h"
#include "convert/formats/Emf.h"
#include "convert/formats/Jpeg.h"
#include "convert/formats/Png.h"
#include "convert/formats/Svg.h"
#include "convert/formats/Wmf.h"

namespace {

using namespace kolvara;

void CheckSize(const std::optional<PixelSize>& size) {
    if (size) FUZZ_CHECK(size->width >= 1 && size->height >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::optional<PictureFormat> format = SniffPictureFormat(bytes.substr(0, kSniffLength));
    if (format) FUZZ_CHECK(SniffPictureFormat(bytes) == format);

    // Whatever passes a metafile check is also recognised as that format.
    const std::optional<PixelSize> emf = EmfPixelSize(bytes);
    CheckSize(emf);
    const bool emfWellFormed = EmfRecordsWellFormed(bytes);
    if (emf || emfWellFormed) FUZZ_CHECK(format == PictureFormat::Emf);
    const std::optional<PixelSize> wmf = WmfPixelSize(bytes);
    CheckSize(wmf);
    if (wmf) FUZZ_CHECK(format == PictureFormat::Wmf);
    if (const auto bmp = BmpHeaderSize(bytes)) FUZZ_CHECK(bmp->width >= 0 && bmp->height >= 0);

    // SVG: the input split into the width and height texts, a view box made
    // of its first bytes.
    const std::string_view width = bytes.substr(0, size / 2);
    const std::string_view height = bytes.substr(size / 2);
    for (const std::string_view length : {width, height}) {
        if (const auto pixels = SvgLengthInPixels(length))
            FUZZ_CHECK(std::isfinite(*pixels) && *pixels >= 0);
    }
    const double box = size >= 2 ? static_cast<double>(static_cast<uint8_t>(bytes[0])) /
                                       (1 + static_cast<uint8_t>(bytes[1]))
                                 : 0;
    if (const auto svg = SvgPixelSize(width, height, box, 1.0 / (box + 1))) {
        CheckSize(svg);
        FUZZ_CHECK(svg->width <= kMaxSvgSide && svg->height <= kMaxSvgSide);
    }

    for (const PictureFormat container :
         {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Webp, PictureFormat::Tiff}) {
        const PhotoMetadata metadata = ReadPhotoMetadata(container, bytes);
        FUZZ_CHECK(metadata.orientation >= 1 && metadata.orientation <= 8);
        FUZZ_CHECK(metadata.iccProfile.size() <= kMaxIccProfileBytes);
    }

    (void)PngChunksWithinFile(bytes);
    for (const int stopAfter : {0, 1, kMaxJpegScans}) {
        const int scans = JpegScanCount(bytes, stopAfter);
        FUZZ_CHECK(scans >= 0 && scans <= stopAfter + 1);
    }
    return 0;
}
