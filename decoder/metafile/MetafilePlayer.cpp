// Our own player for EMF and WMF records, on a QPainter.
//
// Parsing: our own, rather than libuemf's. Every read goes through Bytes,
// which checks each offset and length against the record it reads and gives
// zero outside it; each record's size is checked against the file before the
// record is looked at, each count against the bytes that must hold it before
// anything is allocated for it, and each offset into a record (bitmaps,
// strings, advance arrays, regions) against that record. Records are walked
// once, in order, so the number of steps is bounded by the file's length.
// libuemf's record checks are as careful, but it hands back its own C
// structures for one format at a time; reading the few fields each record
// needs straight into one Canvas lets both formats share every drawing call
// (a WMF record means what the matching EMF record means) without a
// translation layer or another library in the sandboxed helper.
//
// Bounds on the work a hostile file can ask for: bitmaps decode within a
// budget of pixels for the whole file; coordinates are clamped before they
// reach QPainter, pens and fonts held to the picture's size, transforms that
// are not finite or cannot be inverted refused, saved states capped; an EMF
// embedded in a WMF is played as an EMF, and an EMF embeds nothing, so
// playback never nests deeper than one level.
#include "decoder/metafile/MetafilePlayer.h"

#include "decoder/metafile/Canvas.h"
#include "decoder/metafile/EmfPlayer.h"
#include "decoder/metafile/WmfPlayer.h"

namespace kolvara::metafile {
namespace {

std::optional<QImage> WhitePicture(PixelSize size, DecoderFailure* why) {
    if (!PictureSizeAllowed(size)) {
        *why = DecoderFailure::kNoSize;
        return std::nullopt;
    }
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_RGB32);
    if (image.isNull()) {
        *why = DecoderFailure::kOutOfMemory;
        return std::nullopt;
    }
    image.fill(Qt::white);
    return image;
}

bool DrawEmf(Bytes file, QImage& image) {
    const std::optional<PictureMapping> mapping =
        EmfMapping(file, QSizeF(image.width(), image.height()));
    if (!mapping) return false;
    Canvas canvas(&image, *mapping, kMmText);
    return PlayEmfRecords(file, canvas);
}

}  // namespace

std::optional<QImage> PlayEmf(std::span<const char> bytes, PixelSize size, DecoderFailure* why) {
    std::optional<QImage> image = WhitePicture(size, why);
    if (!image) return std::nullopt;
    if (!DrawEmf(Bytes(bytes.data(), bytes.size()), *image)) {
        *why = DecoderFailure::kEmfRecords;
        return std::nullopt;
    }
    return image;
}

std::optional<QImage> PlayWmf(std::span<const char> bytes, PixelSize size, DecoderFailure* why) {
    const Bytes file(bytes.data(), bytes.size());
    std::optional<QImage> image = WhitePicture(size, why);
    if (!image) return std::nullopt;
    if (const std::optional<std::string> emf = EmbeddedEmf(file)) {
        QImage drawn = image->copy();
        if (DrawEmf(Bytes(emf->data(), emf->size()), drawn)) return drawn;
    }
    const std::optional<PictureMapping> mapping =
        WmfMapping(file, QSizeF(image->width(), image->height()));
    if (!mapping) {
        *why = DecoderFailure::kWmfRecords;
        return std::nullopt;
    }
    {
        Canvas canvas(&*image, *mapping, kMmAnisotropic);
        PrepareWmfCanvas(file, canvas);
        PlayWmfRecords(file, canvas);
    }
    return image;
}

}  // namespace kolvara::metafile
