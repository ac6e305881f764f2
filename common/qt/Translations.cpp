#include "common/qt/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kolvara {

void InstallQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qtbase covers the message boxes, dialogs and edit menus the program uses.
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

}  // namespace kolvara
