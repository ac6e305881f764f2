#include "decoder/qt/RasterDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "convert/PhotoMetadata.h"
#include "decoder/qt/DecoderReason.h"
#include "decoder/qt/ImageOutput.h"
#include "decoder/qt/OnWhite.h"
#include "decoder/qt/PhotoView.h"

namespace kolvara {
namespace {

// Qt's decoders refuse images above this many megabytes. Our own pixel limit is
// checked first; this only has to let through what that limit admits, even
// for decoders that work at 8 bytes a pixel.
constexpr int kDecoderAllocationLimitMb = 512;

const char* QtFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Bmp: return "bmp";
        case PictureFormat::Ico: return "ico";
        case PictureFormat::Jpeg: return "jpeg";
        case PictureFormat::Gif: return "gif";
        case PictureFormat::Png: return "png";
        case PictureFormat::Webp: return "webp";
        case PictureFormat::Tiff: return "tiff";
        default: return "";
    }
}

// Picks the largest image of an icon file (the first of equal ones).
void JumpToLargestIcon(QImageReader& reader) {
    int best = 0;
    int64_t bestArea = -1;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i)) continue;
        const QSize size = reader.size();
        const int64_t area = int64_t{size.width()} * size.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    reader.jumpToImage(best);
}

// A size outside the limits is announced for the program's message.
bool Refuse(PixelSize size, PixelSink& sink) {
    if (size.width < 1 || size.height < 1 || PictureSizeAllowed(size)) return false;
    sink.Begin(size);
    return true;
}

}  // namespace

void LoadRasterPlugins() {
    QImageReader::setAllocationLimit(kDecoderAllocationLimitMb);
    for (const PictureFormat format :
         {PictureFormat::Bmp, PictureFormat::Ico, PictureFormat::Jpeg, PictureFormat::Gif,
          PictureFormat::Png, PictureFormat::Webp, PictureFormat::Tiff}) {
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader reader(&nothing, QtFormatName(format));
        reader.setAutoDetectImageFormat(false);
        reader.canRead();
    }
}

std::optional<DecoderFailure> DecodeRaster(PictureFormat format, std::span<const char> bytes,
                                           PixelSink& sink) {
    const QByteArray data =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QtFormatName(format));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // The orientation the file records is applied afterwards, the same way for
    // every decoder.
    reader.setAutoTransform(false);
    if (!reader.canRead()) return DecoderFailure::kWrongFormat;

    if (format == PictureFormat::Ico) JumpToLargestIcon(reader);
    const QSize announced = reader.size();
    if (announced.isValid() && Refuse({announced.width(), announced.height()}, sink))
        return DecoderFailure::kTooLarge;

    QImage image;
    if (!reader.read(&image)) return ReaderFailure(reader.error());
    // An icon entry may announce less than its image holds.
    if (Refuse({image.width(), image.height()}, sink)) return DecoderFailure::kTooLarge;

    const PhotoMetadata metadata =
        ReadPhotoMetadata(format, std::string_view(bytes.data(), bytes.size()));
    ConvertToSrgb(image, metadata.iccProfile);
    image = Upright(std::move(image), metadata.orientation);
    ComposeOnWhite(image);
    return SendImage(image, sink);
}

}  // namespace kolvara
