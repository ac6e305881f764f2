#include "convert/qt/ConvertWhileLoading.h"

#include <exception>
#include <memory>
#include <optional>

#include "convert/Conversion.h"
#include "convert/Estimate.h"
#include "convert/SizeLabel.h"
#include "convert/StringField.h"
#include "convert/qt/PictureLoader.h"

namespace kolvara {

RichEditDocument ConvertWhileLoading(const std::function<LoadingWaits()>& start,
                                     std::string_view shownName, std::string_view rowsText,
                                     std::string_view typedText, const TextMeasurer& font,
                                     const Say& say) {
    const std::string text = StringFieldText(typedText);
    const LoadingWaits loading = start();
    const RasterView decoding = loading.view();
    RichEditDocument document(ResultBaseFormat());
    bool converted = false;
    std::exception_ptr runError;
    try {
        RunConversion(document, decoding, rowsText, typedText, font);
        converted = true;
    } catch (const PictureRowsMissing&) {
        // The decoder gave up part way: the run goes again on the whole picture below.
    } catch (...) {
        runError = std::current_exception();
    }
    // A picture that cannot be read is the first fault, as when it is dropped.
    LoadedPicture loaded = loading.finish();
    const Picture picture = std::move(loaded.picture);
    say(SizeLabel(shownName, picture.Width(), picture.Height()));
    say(UpdateEstimate(rowsText, text, font, picture.Width(), picture.Height()).value_or(""));
    if (runError) std::rethrow_exception(runError);
    // A picture that another decoder read after all holds other pixels than the run saw.
    if (!converted || loaded.decodedAgain) {
        document = RichEditDocument(ResultBaseFormat());
        RunConversion(document, picture.View(), rowsText, typedText, font);
    }
    return document;
}

RichEditDocument ConvertPictureFile(std::string_view path, std::string_view rowsText,
                                    std::string_view typedText, const TextMeasurer& font,
                                    const Say& say) {
    std::unique_ptr<PictureLoading> loading;
    const auto start = [&] {
        loading = StartLoadingPicture(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
        return LoadingWaits{[&] { return loading->View(); }, [&] { return loading->Finish(); }};
    };
    return ConvertWhileLoading(start, path, rowsText, typedText, font, say);
}

}  // namespace kolvara
