#pragma once

#include <QGuiApplication>

namespace kolvara {

// Shows the busy cursor over every window of the program while it lives, on
// every way out of the work it covers.
class BusyCursor {
  public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kolvara
