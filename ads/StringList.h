#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolvara {

// An ordered list of byte strings (code page 932), one line per entry, without
// line-break bytes.
using StringList = std::vector<std::string>;

// Splits text into entries: an entry ends at CR LF, at a lone LF or at a lone CR.
// A line break at the very end adds no empty entry, and a NUL byte ends the text.
StringList StringListFromText(std::string_view text);

// Every entry followed by CR LF.
std::string StringListText(const StringList& list);

}  // namespace kolvara
