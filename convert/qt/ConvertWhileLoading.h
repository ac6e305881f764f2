#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "convert/Raster.h"
#include "convert/TextMeasurer.h"
#include "convert/qt/PictureLoading.h"
#include "result/RichEditDocument.h"

namespace kolvara {

// The two waits of a picture being loaded: for its rows as they come, and for
// the whole picture (PictureLoading::View and Finish).
struct LoadingWaits {
    std::function<RasterView()> view;
    std::function<LoadedPicture()> finish;
};

using Say = std::function<void(const std::string&)>;

// What dropping a picture and then the start button do, with the run started
// on the rows already decoded while the rest is decoded beside it. The typed
// string is checked first (its failure comes before the picture is even
// opened); then start starts the loading. Once the picture is whole, say gets
// the size label's text (for the name shown) and then the estimate label's
// text (empty when there is none), as the program shows them. A run whose rows
// stopped coming, or that read pixels the loading then decoded again, runs once
// more on the whole picture. Throws the string's failure, else the picture's
// (nothing is said then), else the run's, after both texts (rows that are no
// integer fail the estimate, after the size label).
RichEditDocument ConvertWhileLoading(const std::function<LoadingWaits()>& start,
                                     std::string_view shownName, std::string_view rowsText,
                                     std::string_view typedText, const TextMeasurer& font,
                                     const Say& say);

// The same for a picture file, given by the path's own bytes, which name it
// in the size label too.
RichEditDocument ConvertPictureFile(std::string_view path, std::string_view rowsText,
                                    std::string_view typedText, const TextMeasurer& font,
                                    const Say& say);

}  // namespace kolvara
