#pragma once

#include <stdexcept>
#include <string>

namespace kolvara {

// A failure the user can cause. The message is the program's own text (UTF-8),
// shown as it stands in the application's message box.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Ends a handler quietly: caught and dropped without a message.
class Abort : public std::exception {
  public:
    const char* what() const noexcept override { return "Abort"; }
};

// The message shown for a grid or raster that the program cannot hold.
inline constexpr const char* kOutOfResources = "システム リソースが足りません";

// The message shown for a fault of the program itself (a library's own
// exception), whose English text would tell the user nothing.
inline constexpr const char* kInternalError =
    "プログラム内部のエラーのため、この操作を完了できませんでした";

// The message the user is shown for an exception: an Error's own message;
// kOutOfResources when memory ran out; kInternalError for anything else (a
// library's or the language's own exception). Empty for an Abort, which is
// shown not at all.
std::string FailureMessage(const std::exception& e);

}  // namespace kolvara
