/*
 * Gives the process its name, icon and Qt translations at start-up, then wraps the dispatch of
 * events in an exception barrier.
 */
#include "app/Application.h"

#include <QIcon>

#include "common/AppInfo.h"
#include "common/qt/ErrorBox.h"
#include "common/qt/Translations.h"
#include "common/qt/WindowLook.h"

namespace kolvara {
Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("kolvara"));  // the X11 window class
    setDesktopFileName(QString::fromUtf8(kDesktopId));
    setWindowIcon(ProgramIcon());
    InstallQtTranslations();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    }
    // Reached only after a caught exception: the event counts as unhandled. Anything not derived
    // from std::exception still passes through.
    return false;
}

}  // namespace kolvara
