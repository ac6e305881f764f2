#include "convert/qt/Metafile.h"

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <zlib.h>

#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <cstdlib>
#include <memory>

namespace kolvara {
namespace {

struct WmfApiDeleter {
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};

void DestroyWmfApi(void* api) { wmf_api_destroy(static_cast<wmfAPI*>(api)); }

// Inflates gzip data (every member of it), stopping at kMaxSvgInflatedBytes.
// std::nullopt when the data is broken or would inflate to more.
std::optional<QByteArray> Gunzip(std::string_view bytes) {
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
        out.resize(used + std::min<qsizetype>(kPiece, kMaxSvgInflatedBytes - used));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(out.size() - used);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - static_cast<qsizetype>(stream.avail_out));
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0) return out;
            if (inflateReset(&stream) != Z_OK) return std::nullopt;  // another member
        } else if (status != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            return std::nullopt;  // broken, or cut short
        }
    }
}

struct SvgRoot {
    QString width, height;
};

// Reads the document through as the renderer will (the same XML reader, the
// same entity handling) and refuses what must not reach the renderer: it
// loads any file that an image's href names, relative to the working folder
// or absolute. External entities are never loaded by the reader.
std::optional<SvgRoot> CheckSvgDocument(const QByteArray& document, MetafileFailure* why) {
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);  // as the renderer reads it
    std::optional<SvgRoot> root;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (!root) {
            if (reader.qualifiedName() != QLatin1String("svg")) {
                *why = MetafileFailure::kSvgNotSvg;
                return std::nullopt;
            }
            root = SvgRoot{attributes.value(QLatin1String("width")).toString(),
                           attributes.value(QLatin1String("height")).toString()};
        }
        // Any prefix, and href without one, which later renderers read too.
        if (reader.name() != QLatin1String("image")) continue;
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.name() != QLatin1String("href")) continue;
            const QStringView value = attribute.value();
            if (!value.isEmpty() && !value.startsWith(QLatin1String("data:"))) {
                *why = MetafileFailure::kSvgExternalFile;
                return std::nullopt;
            }
        }
    }
    if (reader.hasError() || !root) {
        // Bytes that break off before any element are no SVG document at all.
        *why = root ? MetafileFailure::kSvgXml : MetafileFailure::kSvgNotSvg;
        return std::nullopt;
    }
    return root;
}

// Draws the drawing at the given size over white, which is what its
// transparent parts show.
std::optional<QImage> DrawOnWhite(QSvgRenderer& renderer, PixelSize size, MetafileFailure* why) {
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_RGB32);
    if (image.isNull()) {
        *why = MetafileFailure::kOutOfMemory;
        return std::nullopt;
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
    return image;
}

}  // namespace

std::optional<QImage> RenderEmf(std::span<char> bytes, PixelSize size, MetafileFailure* why) {
    // The converter places the header's bounds rectangle on the picture; make
    // that the frame so that margins stay where they are.
    EmfSetBoundsToFrame(bytes);

    char emptyNamespace[] = "";
    generatorOptions options{};
    options.nameSpace = emptyNamespace;
    options.verbose = false;
    options.emfplus = false;  // dual files carry plain EMF records too; those are drawn
    options.svgDelimiter = true;
    options.imgWidth = static_cast<double>(size.width);
    options.imgHeight = static_cast<double>(size.height);

    char* out = nullptr;
    size_t outLength = 0;
    const int ok = emf2svg(bytes.data(), bytes.size(), &out, &outLength, &options);
    const std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
    if (!ok || out == nullptr || outLength == 0) {
        *why = MetafileFailure::kEmfRecords;
        return std::nullopt;
    }

    QSvgRenderer renderer(QByteArray::fromRawData(out, static_cast<qsizetype>(outLength)));
    if (!renderer.isValid()) {
        *why = MetafileFailure::kEmfSvg;
        return std::nullopt;
    }
    return DrawOnWhite(renderer, size, why);
}

std::optional<QImage> RenderSvg(std::string_view bytes, PixelSize* size, MetafileFailure* why) {
    QByteArray document;
    if (bytes.substr(0, 2) == "\x1f\x8b") {
        std::optional<QByteArray> inflated = Gunzip(bytes);
        if (!inflated) {
            *why = MetafileFailure::kSvgCompressed;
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
    QSvgRenderer renderer(document);
    if (!renderer.isValid()) {
        *why = MetafileFailure::kSvgRefused;
        return std::nullopt;
    }
    const QRectF box = renderer.viewBoxF();
    const std::optional<PixelSize> pixels = SvgPixelSize(
        root->width.toStdString(), root->height.toStdString(), box.width(), box.height());
    if (!pixels) {
        *why = MetafileFailure::kSvgNoSize;
        return std::nullopt;
    }
    *size = *pixels;
    if (!PictureSizeAllowed(*pixels)) {
        *why = MetafileFailure::kTooLarge;
        return std::nullopt;
    }

    return DrawOnWhite(renderer, *pixels, why);
}

std::optional<QImage> RenderWmf(std::span<const char> bytes, PixelSize size, MetafileFailure* why) {
    *why = MetafileFailure::kWmfRecords;
    wmfAPI_Options apiOptions{};
    apiOptions.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI* raw = nullptr;
    const wmf_error_t created = wmf_api_create(&raw, flags, &apiOptions);
    std::unique_ptr<wmfAPI, WmfApiDeleter> api(raw);
    wmf_gd_t* device = api ? WMF_GD_GetData(api.get()) : nullptr;
    if (created != wmf_E_None || !device) {
        *why = MetafileFailure::kWmfLibrary;
        return std::nullopt;
    }

    // libwmf only reads through the pointer.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    wmfD_Rect box{};
    if (wmf_mem_open(api.get(), data, static_cast<long>(bytes.size())) != wmf_E_None ||
        wmf_scan(api.get(), 0, &box) != wmf_E_None)
        return std::nullopt;
    if (!(box.BR.x > box.TL.x) || !(box.BR.y > box.TL.y)) {
        *why = MetafileFailure::kWmfEmpty;
        return std::nullopt;
    }

    // The device draws what the scan found onto a true-colour page of our
    // size, white to begin with, and leaves the page to us.
    device->type = wmf_gd_image;
    device->bbox = box;
    device->width = static_cast<unsigned int>(size.width);
    device->height = static_cast<unsigned int>(size.height);
    if (wmf_play(api.get(), 0, &box) != wmf_E_None || !device->gd_image) return std::nullopt;
    int* page = wmf_gd_image_pixels(device->gd_image);
    if (!page) return std::nullopt;

    // The page holds 0xAARRGGBB with gd's alpha (0 opaque) in the top bits:
    // turned into opaque RGB32 where it lies, and handed over with the library
    // that owns it.
    auto* pixels = reinterpret_cast<uint32_t*>(page);
    const size_t count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    for (size_t i = 0; i < count; ++i) pixels[i] = 0xFF000000u | (pixels[i] & 0x00FFFFFFu);
    QImage image(reinterpret_cast<uchar*>(pixels), static_cast<int>(size.width),
                 static_cast<int>(size.height), static_cast<qsizetype>(size.width) * 4,
                 QImage::Format_RGB32, &DestroyWmfApi, api.release());
    return image;
}

}  // namespace kolvara
