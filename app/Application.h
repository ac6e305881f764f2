#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace kolvara {

// The application object: catches exceptions that leave an event handler and
// shows them in the program's message box, then goes on.
class Application : public QApplication {
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The text shown for an exception: its message, with "." appended when the
// last character sorts after ".".
QString ExceptionMessageText(const QString& message);

// Shows an exception in the application's message box (an Abort is dropped).
void ShowException(const std::exception& e);
// Runs a handler, showing what it throws; returns false when it threw.
bool RunGuarded(const std::function<void()>& handler);

// Where error messages go: a modal box by default; tests replace it.
using ErrorBoxHook = std::function<void(const QString& text)>;
void SetErrorBoxHook(ErrorBoxHook hook);

}  // namespace kolvara
