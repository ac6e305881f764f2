/*
 * Turns exceptions into texts for the user: RunGuarded catches what a handler throws and passes it
 * to ShowException, which picks the message by type and shows it through TheDesktop().
 */
#include "common/qt/ErrorBox.h"

#include <new>

#include "common/Error.h"
#include "common/qt/Desktop.h"

namespace kolvara {

QString ExceptionMessageText(const QString& message) {
    // "Failed" becomes "Failed.", while "Failed!" stays, because "!" sorts before ".".
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void ShowException(const std::exception& e) {
    if (dynamic_cast<const Abort*>(&e)) return;
    QString message;
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        message = QString::fromUtf8(kOutOfResources);
    } else if (dynamic_cast<const Error*>(&e)) {
        message = QString::fromUtf8(e.what());
    } else {
        message = QString::fromUtf8(kInternalError);
    }
    TheDesktop().ShowError(ExceptionMessageText(message));
}

// Only exceptions derived from std::exception are caught.
bool RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

}  // namespace kolvara
