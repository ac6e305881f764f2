/*
 * Measures code page 932 text by decoding it for Qt's metrics; the height depends on the font
 * alone.
 */
#include "convert/qt/FontMeasurer.h"

#include <QFontMetrics>

#include "common/qt/QtText.h"

namespace kolvara {

Extent FontMeasurer::Measure(std::string_view cp932) const {
    const QFontMetrics metrics(font_);
    return Extent{metrics.horizontalAdvance(FromCp932(cp932)), metrics.height()};
}

}  // namespace kolvara
