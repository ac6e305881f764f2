#pragma once

#include <string>
#include <vector>

#include "result/CharFormat.h"

namespace kolvara {

// A piece of a result document: its text as the document stores it (whole
// characters, every line break CR LF) and the colours of every byte position.
struct FormattedText {
    std::string text;
    std::vector<CellFormat> formats;  // one per byte of text
    bool operator==(const FormattedText&) const = default;
};

}  // namespace kolvara
