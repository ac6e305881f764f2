#pragma once

#include <string>
#include <string_view>

namespace kolvara {

// Writes data to path through a temporary file beside it that is renamed over
// the old one, so that a failure half-way leaves the old file (or none) intact.
// Throws kolvara::Error: "ファイル %s を作成できません" when the file cannot be
// created, "ストリームへの書き込みエラー" when its bytes cannot be written.
void WriteFileReplacing(const std::string& path, std::string_view data);

}  // namespace kolvara
