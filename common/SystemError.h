#pragma once

#include <string>

namespace kolvara {

// A short reason, in the program's words, for an error number the system
// gives (errno): "ディスクの空き領域が足りません" for ENOSPC and so on; for a
// number without a text of ours, "エラー番号" and the number.
std::string SystemErrorReason(int error);

}  // namespace kolvara
