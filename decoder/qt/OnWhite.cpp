/*
 * Removes transparency by blending each pixel with white, choosing the arithmetic by pixel format.
 * Every path ends in RGB32, the only format that SendImage accepts.
 */
#include "decoder/qt/OnWhite.h"

#include <algorithm>

namespace kolvara {
namespace {

QRgb OverWhite(QRgb argb) {
    const int a = qAlpha(argb);
    if (a == 255) return argb;
    // White's share is scaled by 255 like the colour's, and 127 rounds to nearest: a channel of
    // 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177.
    const int rest = 255 * (255 - a);
    const auto blend = [&](int c) { return (c * a + rest + 127) / 255; };
    return qRgb(blend(qRed(argb)), blend(qGreen(argb)), blend(qBlue(argb)));
}

QRgb PremultipliedOverWhite(QRgb premultiplied) {
    const int rest = 255 - qAlpha(premultiplied);
    // The colour already holds its alpha share, so 50 at alpha 128 gives 50 + 127 = 177. The clamp
    // catches a colour larger than its alpha.
    const auto add = [&](int c) { return std::min(255, c + rest); };
    return qRgb(add(qRed(premultiplied)), add(qGreen(premultiplied)), add(qBlue(premultiplied)));
}

template <typename Compose>
void ComposeRowsInPlace(QImage& image, Compose compose) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = compose(row[x]);
    }
    // Only the label changes, which needs equal depth and every alpha at 255; both compose
    // functions see to the latter.
    image.reinterpretAsFormat(QImage::Format_RGB32);
}

}  // namespace

void ComposeOnWhite(QImage& image) {
    switch (image.format()) {
        case QImage::Format_RGB32: return;
        case QImage::Format_ARGB32: ComposeRowsInPlace(image, OverWhite); return;
        case QImage::Format_ARGB32_Premultiplied:
            ComposeRowsInPlace(image, PremultipliedOverWhite);
            return;
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Indexed8: {
            QList<QRgb> table = image.colorTable();
            for (QRgb& entry : table) entry = OverWhite(entry);
            image.setColorTable(table);
            image.convertTo(QImage::Format_RGB32);
            return;
        }
        default: break;
    }
    if (!image.hasAlphaChannel()) {
        image.convertTo(QImage::Format_RGB32);
        return;
    }
    // ARGB32 is not premultiplied, as OverWhite expects.
    image.convertTo(QImage::Format_ARGB32);
    ComposeRowsInPlace(image, OverWhite);
}

}  // namespace kolvara
