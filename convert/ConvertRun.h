#pragma once

#include <string_view>

#include "convert/Raster.h"
#include "convert/TextMeasurer.h"
#include "result/RichEditDocument.h"

namespace kolvara {

// Gives the selection (or, when it is empty, the next insertion) both colours,
// with both automatic colours off.
void SetSelectionColors(RichEditDocument& document, ColorRef textColor, ColorRef backColor);

// Inserts text at the caret in the given colours (both auto colours off).
void AppendColoredText(RichEditDocument& document, std::string_view cp932, ColorRef textColor,
                       ColorRef backColor);

// Fills the (empty) document with the picture as text art: rows lines, each of
// GridColumns(...) copies of text in their cell's colour, each line ended by CR LF.
// The picture is already drawn on white; font measures text as the document shows it.
// A picture still being decoded is read as far as its rows have come; when they
// stop coming, PictureRowsMissing is thrown and the document is left part filled.
void ConvertPictureToText(RichEditDocument& document, const RasterView& picture, int32_t rows,
                          std::string_view text, const TextMeasurer& font);

}  // namespace kolvara
