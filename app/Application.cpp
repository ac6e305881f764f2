#include "app/Application.h"

#include <QMessageBox>

#include "common/AppInfo.h"
#include "common/Error.h"
#include "common/qt/Translations.h"

namespace kolvara {
namespace {

ErrorBoxHook& Hook() {
    static ErrorBoxHook hook;
    return hook;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("kolvara"));
    InstallQtTranslations();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

QString ExceptionMessageText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void ShowException(const std::exception& e) {
    if (dynamic_cast<const Abort*>(&e)) return;
    QString message;
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        message = QString::fromUtf8(kOutOfResources);
    } else {
        message = QString::fromUtf8(e.what());
    }
    const QString text = ExceptionMessageText(message);
    if (Hook()) {
        Hook()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

void SetErrorBoxHook(ErrorBoxHook hook) { Hook() = std::move(hook); }

}  // namespace kolvara
