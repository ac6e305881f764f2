/*
 * Measures the string, parses the rows and formats the estimate as the label's text.
 */
#include "convert/Estimate.h"

#include "common/CodePage.h"
#include "common/Error.h"
#include "convert/RowsField.h"

namespace kolvara {

std::optional<std::string> UpdateEstimate(std::string_view rowsText, std::string_view text,
                                          const TextMeasurer& font, int32_t width, int32_t height) {
    const Extent extent = font.Measure(text);
    // Stays outside the try block: an Error from here must reach the caller rather than become
    // std::nullopt.
    const int32_t rows = ParseRows(rowsText);
    try {
        const auto n = static_cast<int64_t>(codepage::Utf16LengthOfCp932(text));
        return EstimateLabel(ComputeEstimate(n, rows, extent, width, height));
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace kolvara
