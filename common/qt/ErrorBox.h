#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace kolvara {

// The text shown for a failure: its message, with "." appended when the last
// character sorts after ".".
QString ExceptionMessageText(const QString& message);

// Shows a failure in the program's error box. An Abort is dropped; running
// out of memory shows "システム リソースが足りません"; the program's own errors
// show their message; anything else is a fault of the program, whose library
// text means nothing to the user, and shows a message of ours instead.
void ShowException(const std::exception& e);

// Runs a handler, showing what it throws; returns false when it threw.
bool RunGuarded(const std::function<void()>& handler);

}  // namespace kolvara
