#include "convert/qt/Metafile.h"

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
#include <memory>

#include "common/Error.h"

namespace kolvara {
namespace {

// libwmf's raster device hands its PNG over in pieces.
int AppendToByteArray(void* context, char* buffer, int length) {
    static_cast<QByteArray*>(context)->append(buffer, length);
    return length;
}

struct WmfApiDeleter {
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};

QImage WhiteImage(PixelSize size) {
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_RGB32);
    if (image.isNull()) throw Error(kOutOfResources);
    image.fill(Qt::white);
    return image;
}

}  // namespace

std::optional<QImage> RenderEmf(QByteArray bytes, PixelSize size, std::string* why) {
    // The converter places the header's bounds rectangle on the picture; make
    // that the frame so that margins stay where they are.
    EmfSetBoundsToFrame(std::span<char>(bytes.data(), static_cast<size_t>(bytes.size())));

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
    const int ok =
        emf2svg(bytes.data(), static_cast<size_t>(bytes.size()), &out, &outLength, &options);
    const std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
    if (!ok || out == nullptr || outLength == 0) {
        *why = "EMF のレコードを解釈できません";
        return std::nullopt;
    }

    QSvgRenderer renderer(QByteArray::fromRawData(out, static_cast<qsizetype>(outLength)));
    if (!renderer.isValid()) {
        *why = "EMF から変換した SVG を解釈できません";
        return std::nullopt;
    }
    QImage image = WhiteImage(size);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
    return image;
}

std::optional<QImage> RenderWmf(const QByteArray& bytes, PixelSize size, std::string* why) {
    *why = "WMF のレコードを解釈できません";
    wmfAPI_Options apiOptions{};
    apiOptions.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI* raw = nullptr;
    const wmf_error_t created = wmf_api_create(&raw, flags, &apiOptions);
    const std::unique_ptr<wmfAPI, WmfApiDeleter> api(raw);
    wmf_gd_t* device = api ? WMF_GD_GetData(api.get()) : nullptr;
    if (created != wmf_E_None || !device || !(device->flags & WMF_GD_SUPPORTS_PNG)) {
        *why = "WMF ライブラリを初期化できません";
        return std::nullopt;
    }

    // libwmf only reads through the pointer.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
    wmfD_Rect box{};
    if (wmf_mem_open(api.get(), data, static_cast<long>(bytes.size())) != wmf_E_None ||
        wmf_scan(api.get(), 0, &box) != wmf_E_None)
        return std::nullopt;
    if (!(box.BR.x > box.TL.x) || !(box.BR.y > box.TL.y)) {
        *why = "WMF に描画がありません";
        return std::nullopt;
    }

    // The device draws what the scan found onto a true-colour page of our size,
    // white to begin with, and passes it on as PNG.
    QByteArray png;
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->sink.context = &png;
    device->sink.function = &AppendToByteArray;
    device->bbox = box;
    device->width = static_cast<unsigned int>(size.width);
    device->height = static_cast<unsigned int>(size.height);
    if (wmf_play(api.get(), 0, &box) != wmf_E_None || png.isEmpty()) return std::nullopt;

    QImage image;
    if (!image.loadFromData(png, "PNG")) throw Error(kOutOfResources);
    if (image.width() != size.width || image.height() != size.height) return std::nullopt;
    return image;
}

}  // namespace kolvara
