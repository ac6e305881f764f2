/*
 * Turns SVG, EMF and WMF data into pictures. The metafiles go straight to the player; an SVG
 * document is inflated if needed, checked, stripped into a form for Qt's renderer by
 * FindSvgPatterns, sized, drawn on white and then given its pattern fills. The check must come
 * before the renderer is built, and the size limit before the picture is allocated.
 */
#include "decoder/qt/Metafile.h"

#include <zlib.h>

#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
#include <memory>

#include "convert/formats/Svg.h"
#include "decoder/metafile/MetafilePlayer.h"
#include "decoder/qt/SvgCheck.h"
#include "decoder/qt/SvgPatterns.h"

namespace kolvara {
namespace {

// Inflates gzip data (every member of it), stopping at kMaxSvgInflatedBytes.
// std::nullopt when the data is broken or would inflate to more.
std::optional<QByteArray> Gunzip(std::string_view bytes) {
    // Adding 16 to the window bits makes zlib accept gzip wrapping only. The zeroed structure
    // selects zlib's default allocators.
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> owned(&stream, &inflateEnd);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    QByteArray out;
    constexpr qsizetype kPiece = 1 << 20;
    for (;;) {
        const qsizetype used = out.size();
        if (static_cast<uint64_t>(used) >= kMaxSvgInflatedBytes) return std::nullopt;
        // Grows by at most one piece and never past the limit; the unused tail is cut off after
        // inflating. With a limit above it, 1.5 MiB of output takes two rounds: the first fills 1
        // MiB, the second fills half a piece and drops the other half.
        out.resize(used + std::min<qsizetype>(kPiece, kMaxSvgInflatedBytes - used));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(out.size() - used);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - static_cast<qsizetype>(stream.avail_out));
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0) return out;
            // The reset keeps the input position, so the next round reads a new gzip header there.
            // Other bytes after a member therefore refuse the whole file.
            if (inflateReset(&stream) != Z_OK) return std::nullopt;  // another member
        } else if (status != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            // Input used up with output space to spare means that the end mark is missing. With
            // the output full, more may be waiting inside zlib, so the loop goes on.
            return std::nullopt;  // broken, or cut short
        }
    }
}

// Draws the drawing at the given size over white, which is what its
// transparent parts show.
std::optional<QImage> DrawOnWhite(QSvgRenderer& renderer, PixelSize size, DecoderFailure* why) {
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_RGB32);
    if (image.isNull()) {
        *why = DecoderFailure::kOutOfMemory;
        return std::nullopt;
    }
    // A new QImage holds undefined pixels, so it is filled before the renderer draws on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
    return image;
}

}  // namespace

std::optional<QImage> RenderEmf(std::span<char> bytes, PixelSize size, DecoderFailure* why) {
    return metafile::PlayEmf(bytes, size, why);
}

std::optional<QImage> RenderSvg(std::string_view bytes, PixelSize* size, DecoderFailure* why) {
    QByteArray document;
    // These two bytes open every gzip file. Shorter input does not match and goes on to the check
    // as a plain document.
    if (bytes.substr(0, 2) == "\x1f\x8b") {
        std::optional<QByteArray> inflated = Gunzip(bytes);
        if (!inflated) {
            *why = DecoderFailure::kSvgCompressed;
            return std::nullopt;
        }
        document = std::move(*inflated);
    } else {
        document = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    const std::optional<SvgRoot> root = CheckSvgDocument(document, why);
    if (!root) return std::nullopt;
    // Loaded from memory, the renderer has no folder of its own to take
    // relative names from; the check above has left it none to take anyway.
    const SvgWithPatterns patterns = FindSvgPatterns(document);
    QSvgRenderer renderer(patterns.document);
    if (!renderer.isValid()) {
        *why = DecoderFailure::kSvgRefused;
        return std::nullopt;
    }
    const QRectF box = renderer.viewBoxF();
    // The lengths come from the root as checked, the view box from the renderer, so both must have
    // succeeded by now.
    const std::optional<PixelSize> pixels = SvgPixelSize(
        root->width.toStdString(), root->height.toStdString(), box.width(), box.height());
    if (!pixels) {
        *why = DecoderFailure::kSvgNoSize;
        return std::nullopt;
    }
    *size = *pixels;
    if (!PictureSizeAllowed(*pixels)) {
        *why = DecoderFailure::kTooLarge;
        return std::nullopt;
    }

    std::optional<QImage> image = DrawOnWhite(renderer, *pixels, why);
    // Runs after the renderer, since it works on the finished image.
    if (image && !patterns.fills.isEmpty()) PaintSvgPatterns(patterns, renderer, *image);
    return image;
}

std::optional<QImage> RenderWmf(std::span<const char> bytes, PixelSize size, DecoderFailure* why) {
    return metafile::PlayWmf(bytes, size, why);
}

}  // namespace kolvara
