#pragma once

#include <string_view>

#include "convert/Raster.h"
#include "convert/TextMeasurer.h"
#include "result/RichEditDocument.h"

namespace kolvara {

// One conversion from what the user gave: the rows text as typed, the string
// as typed (UTF-8) and the picture, already drawn on white. Fills the (empty)
// document with the text art, measured with font as the document shows it.
// Throws kolvara::Error with the program's message, in this order: rows that
// are no integer, a string that code page 932 cannot hold or that is too long,
// a grid too large to hold.
void RunConversion(RichEditDocument& document, const RasterView& picture, std::string_view rowsText,
                   std::string_view typedText, const TextMeasurer& font);

}  // namespace kolvara
