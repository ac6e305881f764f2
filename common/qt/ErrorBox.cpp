/*
 * Turns exceptions into error box text: RunGuarded catches, ShowException filters and shows,
 * ExceptionMessageText ends the sentence.
 */
#include "common/qt/ErrorBox.h"

#include "common/Error.h"
#include "common/qt/Desktop.h"

namespace kolvara {

// "Failed" becomes "Failed."; "Failed." and "Failed!" stay, since neither end sorts after ".".
QString ExceptionMessageText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void ShowException(const std::exception& e) {
    if (dynamic_cast<const Abort*>(&e)) return;
    TheDesktop().ShowError(ExceptionMessageText(QString::fromStdString(FailureMessage(e))));
}

// An Abort also gives false, though nothing is shown.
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
