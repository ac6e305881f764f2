/*
 * Sets up the Qt application and guards its event dispatch against exceptions.
 */
#include "app/Application.h"

#include "common/qt/ErrorBox.h"
#include "common/qt/Translations.h"

namespace kolvara {
Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("kolvara"));
    InstallQtTranslations();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // Only std::exception types are caught; others propagate.
        ShowException(e);
    }
    // After an exception, the event counts as unhandled.
    return false;
}

}  // namespace kolvara
