#include "convert/qt/FontMeasurer.h"

#include <QFontMetrics>
#include <QStringList>

#include "common/CodePage.h"

namespace kolvara {

void InstallFontSubstitutions() {
    const QString face = QString::fromUtf8(kResultFaceName);
    const QStringList substitutes = {QStringLiteral("IPAPGothic"), QStringLiteral("IPA P Gothic"),
                                     QStringLiteral("IPAGothic")};
    QFont::insertSubstitutions(face, substitutes);
}

QFont ProgramFont() {
    QFont font(QString::fromUtf8(kResultFaceName));
    font.setPixelSize(12);
    return font;
}

Extent FontMeasurer::Measure(std::string_view cp932) const {
    const std::u16string utf16 = codepage::Cp932ToUtf16(cp932);
    const QFontMetrics metrics(font_);
    const QString text = QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
    return Extent{metrics.horizontalAdvance(text), metrics.height()};
}

}  // namespace kolvara
