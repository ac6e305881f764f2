/*
 * Defines the program's font and the faces Qt tries, in list order, when it is missing.
 */
#include "common/qt/ProgramFont.h"

#include <QStringList>

#include "common/AppInfo.h"

namespace kolvara {

void InstallFontSubstitutions() {
    const QString face = QString::fromUtf8(kResultFaceName);
    const QStringList substitutes = {QStringLiteral("IPAPGothic"), QStringLiteral("IPA P Gothic"),
                                     QStringLiteral("IPAGothic")};
    QFont::insertSubstitutions(face, substitutes);
}

QFont ProgramFont() {
    QFont font(QString::fromUtf8(kResultFaceName));
    // A size in pixels does not change with the screen's DPI setting.
    font.setPixelSize(12);
    return font;
}

}  // namespace kolvara
