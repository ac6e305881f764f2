#pragma once

#include <QApplication>

namespace kolvara {

// The application object: catches exceptions that leave an event handler and
// shows them in the program's message box, then goes on.
class Application : public QApplication {
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kolvara
