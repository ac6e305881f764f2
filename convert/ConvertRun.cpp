#include "convert/ConvertRun.h"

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
    const int32_t columns = GridColumns(rows, extent, picture.width, picture.height);
    CheckGridFits(rows, columns, static_cast<int64_t>(text.size()));

    Raster grid(columns, rows);
    StretchNearest(picture, grid);

    document.Reserve(static_cast<size_t>(document.TextLength()) +
                     static_cast<size_t>(rows) * (static_cast<size_t>(columns) * text.size() + 2));
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            const ColorRef c = PixelToColorRef(grid.Pixel(x, y));
            AppendColoredText(document, text, c, c);
        }
        document.ReplaceSel("\r\n");
    }
}

}  // namespace kolvara
