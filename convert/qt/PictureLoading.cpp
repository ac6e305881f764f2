/*
 * Follows the decoding of one picture and turns its end into a LoadedPicture or an exception. The
 * constructor starts a DecoderRun; View waits for its pixels, Finish for its outcome, and either
 * may replace it once with a run of Qt's JPEG decoder. View may be left out, but Finish moves the
 * image out of the shared State, so it gives the picture once.
 */
#include "convert/qt/PictureLoading.h"

#include <vector>

#include "common/Error.h"
#include "convert/qt/PictureChecks.h"

namespace kolvara {

struct PictureLoading::State {
    // Declared before the runs, so destroyed after them; a second run decodes the same bytes.
    PictureBytes bytes;
    QString shown;
    PictureFormat format{};
    std::optional<PixelSize> expected;
    LoadOptions options;
    std::unique_ptr<DecoderRun> run;
    // Runs given up on, kept while a view of their pixels may be in use.
    std::vector<std::unique_ptr<DecoderRun>> retired;
    std::optional<DecoderOutcome> outcome;  // of run, once it has ended
    bool viewGiven = false;                 // View() gave run's pixels
    bool decodedAgain = false;

    // After the direct JPEG decoder has left the picture: Qt's decoder once.
    bool DecodeAgainWithQt() {
        // A retired run means the second try is spent, which also ends the loops in View and
        // Finish.
        if (!outcome || !outcome->jpegForQt || retired.size() > 0) return false;
        decodedAgain = viewGiven;
        retired.push_back(std::move(run));
        run = std::make_unique<DecoderRun>(bytes, DecoderFormat{PictureFormat::Jpeg, true},
                                           std::nullopt, options);
        // This outcome was the old run's; clearing it makes Finish wait for the new one.
        outcome.reset();
        viewGiven = false;
        return true;
    }
};

PictureLoading::PictureLoading(PictureBytes bytes, const QString& shown, PictureFormat format,
                               std::optional<PixelSize> expected, const LoadOptions& options)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.bytes = std::move(bytes);
    s.shown = shown;
    s.format = format;
    s.expected = expected;
    s.options = options;
    // Takes s.bytes, as the parameter has been moved from.
    s.run = std::make_unique<DecoderRun>(s.bytes, DecoderFormat{format, false}, expected, options);
}

PictureLoading::~PictureLoading() = default;

RasterView PictureLoading::View() {
    State& s = *state_;
    for (;;) {
        if (const std::optional<RasterView> pixels = s.run->WaitForPixels()) {
            s.viewGiven = true;
            return *pixels;
        }
        s.outcome = s.run->Finish();
        if (!s.DecodeAgainWithQt()) return {};
    }
}

LoadedPicture PictureLoading::Finish() {
    State& s = *state_;
    for (;;) {
        if (!s.outcome) s.outcome = s.run->Finish();
        if (!s.DecodeAgainWithQt()) break;
    }
    DecoderOutcome& outcome = *s.outcome;
    if (outcome.cancelled) throw LoadCancelled();
    // CheckSize returns for a size with a side below 1; the tests below then decide.
    if (outcome.tooLarge) CheckSize(s.shown, *outcome.tooLarge);
    if (outcome.outOfResources) throw Error(kOutOfResources);
    if (outcome.wrongFormat) FailWrongFormat(s.shown, s.format);
    if (outcome.image.isNull()) FailUnreadable(s.shown, s.format, outcome.reason);
    return {Picture(std::move(outcome.image)), s.decodedAgain};
}

}  // namespace kolvara
