#include "convert/ConvertRun.h"

#include <vector>

namespace kolvara {

void SetSelectionColors(RichEditDocument& document, ColorRef textColor, ColorRef backColor) {
    CharFormat2A format;
    format.cbSize = sizeof format;
    document.GetSelectionFormat(format);
    format.dwMask = kColorMasks;
    format.dwEffects = 0;
    format.crTextColor = textColor;
    format.crBackColor = backColor;
    document.SetSelectionFormat(format);
}

void AppendColoredText(RichEditDocument& document, std::string_view cp932, ColorRef textColor,
                       ColorRef backColor) {
    SetSelectionColors(document, textColor, backColor);
    document.ReplaceSel(cp932);
}

void ConvertPictureToText(RichEditDocument& document, const RasterView& picture, int32_t rows,
                          std::string_view text, const TextMeasurer& font) {
    const Extent extent = font.Measure(text);
    const int64_t wanted = GridColumns(rows, extent, picture.width, picture.height);
    CheckGridFits(rows, wanted, static_cast<int64_t>(text.size()));
    const auto columns = static_cast<int32_t>(wanted);  // at most kMaxGridCells

    document.Reserve(static_cast<size_t>(document.TextLength()) +
                     static_cast<size_t>(rows) * (static_cast<size_t>(columns) * text.size() + 2));
    // A row of the grid at a time, so that a picture still being decoded is
    // read only as far as it has come.
    const NearestSampler sampler(picture, columns, rows);
    // White where a picture with no pixels gives none, as a new raster is.
    std::vector<uint32_t> cells(static_cast<size_t>(columns), 0xFFFFFFFFu);
    std::vector<ColorRef> colours(cells.size());
    for (int32_t y = 0; y < rows; ++y) {
        if (columns > 0) {
            if (picture.progress && !picture.progress->WaitForRows(sampler.SourceRow(y) + 1))
                throw PictureRowsMissing{};
            sampler.SampleRow(y, cells.data());
        }
        for (size_t x = 0; x < cells.size(); ++x) colours[x] = PixelToColorRef(cells[x]);
        // The document takes a whole row at once where it can; else cell by cell.
        if (!document.AppendCells(text, colours.data(), colours.size())) {
            for (const ColorRef c : colours) AppendColoredText(document, text, c, c);
        }
        document.ReplaceSel("\r\n");
    }
}

}  // namespace kolvara
