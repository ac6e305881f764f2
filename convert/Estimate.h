#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "convert/TextMeasurer.h"

namespace kolvara {

// The estimate label's new text, from the rows text, the string (code page 932)
// and the picture's size. Throws Error when the rows text is no integer (the
// label and the start button then stay as they were); std::nullopt when the
// arithmetic fails (no picture, an empty string): the label is cleared and the
// start button disabled. A value: show it and enable the start button.
std::optional<std::string> UpdateEstimate(std::string_view rowsText, std::string_view text,
                                          const TextMeasurer& font, int32_t width, int32_t height);

}  // namespace kolvara
