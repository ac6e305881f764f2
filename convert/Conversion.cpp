/*
 * Parses the two field texts, then hands the results to the conversion that receives the document.
 */
#include "convert/Conversion.h"

#include <string>

#include "convert/ConvertRun.h"
#include "convert/RowsField.h"
#include "convert/StringField.h"

namespace kolvara {

void RunConversion(RichEditDocument& document, const RasterView& picture, std::string_view rowsText,
                   std::string_view typedText, const TextMeasurer& font) {
    // Both fields are parsed before the document is passed on, so an exception from either leaves
    // it untouched.
    const int32_t rows = ParseRows(rowsText);
    const std::string text = StringFieldText(typedText);
    ConvertPictureToText(document, picture, rows, text, font);
}

}  // namespace kolvara
